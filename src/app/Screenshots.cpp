#include "Screenshots.h"

#include "AppState.h"
#include "UMainProg.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QSignalBlocker>
#include <QTimer>
#include <QWebEngineView>

namespace quillon {

namespace {
void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}
} // namespace

int SaveTabScreenshots(TMainProg& window, const QString& folder)
{
    QDir().mkpath(folder);
    int written = 0;
    const QSize normal = window.size();
    for (int pass = 0; pass < 4; ++pass) {
        const QString lang =
            appState().AppLanguage == QLatin1String("EN-US") ? QStringLiteral("en") : QStringLiteral("pt");
        // each language at the window's size, then at its minimum size, where crowding shows first
        const bool smallest = pass % 2 == 1;
        window.resize(smallest ? window.minimumSize() : normal);
        settle();
        const QString prefix = smallest ? lang + QStringLiteral("-min") : lang;
        // the walk itself must not run the tab-change handlers, which would hide tabs again
        QSignalBlocker blocker(window.PageControl1);
        window.PageControl1Changing();
        // a tab hidden for lack of data is still worth a picture
        for (int i = 0; i < window.PageControl1->count(); ++i)
            window.PageControl1->setTabVisible(i, true);
        window.FormResize();
        for (int i = 0; i < window.PageControl1->count(); ++i) {
            window.PageControl1->setCurrentIndex(i);
            if (window.PageControl1->widget(i) == window.TabBrowse) {
                // the page is written and rendered by a helper process: give it time to appear
                window.BuildHtmlPreview();
                if (window.WebBrowser1) {
                    QEventLoop wait;
                    QObject::connect(window.WebBrowser1, &QWebEngineView::loadFinished, &wait, &QEventLoop::quit);
                    QTimer::singleShot(10000, &wait, &QEventLoop::quit);
                    wait.exec();
                    QTimer::singleShot(1500, &wait, &QEventLoop::quit);
                    wait.exec();
                }
            }
            settle();
            const QString name = QStringLiteral("%1/%2-%3-%4.png")
                                     .arg(folder, prefix)
                                     .arg(i, 2, 10, QLatin1Char('0'))
                                     .arg(window.PageControl1->widget(i)->objectName());
            if (window.grab().save(name))
                ++written;
        }
        window.PageControl1->setCurrentIndex(0);
        blocker.unblock();
        if (smallest)
            window.F10HotKey();
        settle();
    }
    return written;
}

} // namespace quillon
