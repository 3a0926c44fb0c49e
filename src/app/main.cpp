#include "AppHooks.h"
#include "AppState.h"
#include "Reachability.h"
#include "Screenshots.h"
#include "SingleInstance.h"
#include "UAbout.h"
#include "UDataModule.h"
#include "UMainProg.h"

#include <QApplication>
#include <QTimer>

using namespace quillon;

int main(int argc, char** argv)
{
    // The preview browser shares its drawing context with the window's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The program's base name is fixed whatever the binary is called.
    QCoreApplication::setApplicationName(QStringLiteral("Quillon"));
    // The toolkit's own texts (dialogs, standard buttons) follow the program's language, not the
    // desktop's: the window loads them with its captions (see UseToolkitLanguage).

    // Not an option for users: the documentation's pictures are taken with it.
    QString screenshotFolder;
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--screenshots"));
    if (at >= 0 && at + 1 < args.size())
        screenshotFolder = args.at(at + 1);

    SingleInstance guard(appState().InstanceName);
    if (guard.InstanceExists()) {
        guard.ActivateInstance();
        return 0;
    }

    InstallApplicationHooks();
    TData data;
    setData(&data);
    data.DataModuleCreate();
    TMainProg window;
    TAbout about(&window);
    window.setAbout(&about);
    QObject::connect(&guard, &SingleInstance::activateRequested, &window, &TMainProg::ActivateFromOtherCopy);

    window.show();
    if (!screenshotFolder.isEmpty()) {
        QTimer::singleShot(0, &window, [&window, screenshotFolder] {
            window.FormActivate();
            if (window.probe())
                window.probe()->waitForIdle();
            const int n = SaveTabScreenshots(window, screenshotFolder);
            QCoreApplication::exit(n > 0 ? 0 : 1);
        });
    }
    return app.exec();
}
