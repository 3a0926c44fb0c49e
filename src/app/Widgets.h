#pragma once

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QResizeEvent>

namespace quillon {

// A label or picture that reacts to a click (copyright line, logo, flags).
class ClickLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ClickLabel(const QString& objectName, QWidget* parent) : QLabel(parent)
    {
        setObjectName(objectName);
        setCursor(Qt::PointingHandCursor);
    }
signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            emit clicked();
        QLabel::mouseReleaseEvent(event);
    }
};

// A flat panel whose children are placed by the window's layout rules; a navigator, when it has
// one, fills its bottom edge.
class Panel : public QFrame
{
    Q_OBJECT
public:
    explicit Panel(const QString& objectName, QWidget* parent) : QFrame(parent)
    {
        setObjectName(objectName);
        setFrameShape(QFrame::NoFrame);
    }
    void setBottomWidget(QWidget* w) { m_bottom = w; }

signals:
    void resized();

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QFrame::resizeEvent(event);
        if (m_bottom)
            m_bottom->setGeometry(0, height() - m_bottom->height(), width(), m_bottom->height());
        emit resized();
    }

private:
    QWidget* m_bottom = nullptr;
};

} // namespace quillon
