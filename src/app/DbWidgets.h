#pragma once

#include "AuthoringTypes.h"

#include <QStandardItemModel>

#include "Dataset.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QValidator>
#include <array>
#include <functional>

namespace quillon {

// Cream for odd record numbers, the highlight colours for the selected row, the grid's own colour
// otherwise. Returns false when the grid's own background stays.
struct RowColours
{
    QColor background;
    QColor text;
};
RowColours DBGridDrawColorRow(int recNo, bool selected, const QPalette& palette);

// The visible fields of a dataset as columns, display labels as titles; read-only.
class DatasetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit DatasetModel(Dataset* dataset, QObject* parent = nullptr);
    Dataset* dataset() const { return m_ds; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The field shown in a column (nullptr outside).
    Field* fieldAt(int column) const;
    // Display labels changed (language switch): titles are read again.
    void refreshHeaders();

    void reset();

private:
    QVector<int> visibleColumns() const;
    void rebuild();
    Dataset* m_ds;
    QVector<int> m_columns; // field indexes of the visible fields
};

class DBGridDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Read-only grid over a dataset, whole-row selection following the current record both ways.
class DBGrid : public QTableView
{
    Q_OBJECT
public:
    DBGrid(Dataset* dataset, const QString& objectName, QWidget* parent);
    // The width a column needs to show its whole title, the header's padding included.
    int titleWidth(int column) const;
    Dataset* dataset() const { return m_model->dataset(); }
    DatasetModel* datasetModel() const { return m_model; }

    int columnCountShown() const { return m_model->columnCount(); }
    Field* columnField(int column) const { return m_model->fieldAt(column); }
    // Widths set here survive the row set being read again.
    void setColumnWidthKept(int column, int width);
    int clientWidth() const { return viewport()->width(); }
    void refreshHeaders();

signals:
    void resized();
    void cellClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyWidths();
    void followDataset();
    void userMoved(const QModelIndex& current);

    DatasetModel* m_model;
    QHash<QString, int> m_widths;
    bool m_syncing = false;
};

// The ten record buttons over one dataset. The window's editing rules take over a press through
// `Press`; without them a press runs the dataset action alone.
class DBNavigator : public QWidget
{
    Q_OBJECT
public:
    // the buttons the editing rules know, under the navigator's own name as well
    using Button = NavButton;
    using enum NavButton;
    static constexpr int ButtonCount = NavButtonCount;

    DBNavigator(Dataset* dataset, const QString& objectName, QWidget* parent);
    Dataset* dataset() const { return m_ds; }

    void setVisibleButtons(const QList<Button>& buttons);
    void setHints(const QStringList& hints);
    QStringList hints() const;
    QToolButton* button(Button b) const { return m_buttons[b]; }
    void setButtonEnabled(Button b, bool enabled) { m_buttons[b]->setEnabled(enabled && !m_blocked[b]); }
    bool isButtonEnabled(Button b) const { return m_buttons[b]->isEnabled(); }
    // Keeps a button off whatever the dataset's state, until it is released again; the editor state
    // uses it for a limit that the navigator cannot see (the choices of a form type).
    void setButtonBlocked(Button b, bool blocked);
    bool isButtonBlocked(Button b) const { return m_blocked[b]; }
    // Presses a button as a click would; nothing happens when it is disabled.
    void BtnClick(Button b);
    // The dataset action of a button and nothing else.
    void RunAction(Button b);
    // The usual enabling for the dataset's state.
    void updateButtons();

    std::function<void(Button)> Press; // the whole press: checks, action and what follows it

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutButtons();
    Dataset* m_ds;
    std::array<QToolButton*, ButtonCount> m_buttons{};
    std::array<bool, ButtonCount> m_blocked{};
};

// Base of the single-field editors: follows the dataset and knows when a value is shown by us.
class FieldLink : public QObject
{
    Q_OBJECT
public:
    FieldLink(Dataset* dataset, const QString& field, QObject* parent);
    Dataset* dataset() const { return m_ds; }
    QString fieldName() const { return m_field; }
    bool editing() const { return m_ds->active() && m_ds->isEditing(); }
    QVariant value() const;
    QString text() const;
    void write(const QVariant& value);
    bool writing() const { return m_writing; }

signals:
    void refresh();

private:
    Dataset* m_ds;
    QString m_field;
    bool m_writing = false;
};

// Keeps a one-line box to one line of text: a tab or line break typed or pasted into it becomes a
// blank, so none reaches a one-line column.
class OneLineValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

class DBEdit : public QLineEdit
{
    Q_OBJECT
public:
    DBEdit(Dataset* dataset, const QString& field, const QString& objectName, QWidget* parent);
    FieldLink* link() const { return m_link; }
    // The column's declared size; kept even when the engine does not report it.
    void setFieldSize(int size);

private:
    void showValue();
    FieldLink* m_link;
    int m_fieldSize = 0;
};

class DBMemo : public QPlainTextEdit
{
    Q_OBJECT
public:
    DBMemo(Dataset* dataset, const QString& field, const QString& objectName, QWidget* parent, int maxLength = 0);
    void setMaxLength(int n) { m_maxLength = n; }
    int maxLength() const { return m_maxLength; }

private:
    void showValue();
    void typed();
    FieldLink* m_link;
    int m_maxLength = 0;
    bool m_showing = false;
};

class DBCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    DBCheckBox(Dataset* dataset, const QString& field, const QString& objectName, QWidget* parent);

private:
    void showValue();
    FieldLink* m_link;
};

// A combo box listing the rows of a list dataset; choosing an item stores its key in the field.
class DBLookupComboBox : public QComboBox
{
    Q_OBJECT
public:
    DBLookupComboBox(Dataset* dataset, const QString& field, Dataset* list, const QString& keyField,
                     const QString& listField, const QString& objectName, QWidget* parent);
    void setListSource(Dataset* list);
    Dataset* listSource() const { return m_list; }
    // Columns shown side by side in the drop-down list (the box itself shows the list field).
    void setListColumns(const QStringList& columns);
    QStringList listColumns() const { return m_listColumns; }
    QVariant keyValue() const;

signals:
    void lookupClicked();

private:
    void fillItems();
    void fillColumns();
    void showValue();
    void chosen(int index);
    FieldLink* m_link;
    Dataset* m_list;
    QString m_keyField;
    QString m_listField;
    QStringList m_listColumns;
    QStandardItemModel* m_columnsModel = nullptr;
    QMetaObject::Connection m_listConn;
    bool m_filling = false;
};

// An editable combo box whose text is the field's value (the operator's user name).
class DBComboBox : public QComboBox
{
    Q_OBJECT
public:
    DBComboBox(Dataset* dataset, const QString& field, const QString& objectName, QWidget* parent);
    void setFieldSize(int size);
    // Puts the items into the list in the order given; the text in the box stays as it is.
    void setItemsKeepingText(const QStringList& items);
    QStringList items() const;

private:
    void showValue();
    FieldLink* m_link;
    int m_fieldSize = 0;
    bool m_showing = false;
};

class DBText : public QLabel
{
    Q_OBJECT
public:
    DBText(Dataset* dataset, const QString& field, const QString& objectName, QWidget* parent);

private:
    FieldLink* m_link;
};

} // namespace quillon
