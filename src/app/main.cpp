#include "AppHooks.h"
#include "AppState.h"
#include "Reachability.h"
#include "Screenshots.h"
#include "SingleInstance.h"
#include "UAbout.h"
#include "UDataModule.h"
#include "UMainProg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <memory>

using namespace quillon;

int main(int argc, char** argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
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
    // Nor this: the start benchmark reads how long the window takes to show and how long its event
    // loop stalls afterwards.
    const bool measureStart = args.contains(QStringLiteral("--measure-start"));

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
    if (measureStart) {
        QTimer::singleShot(0, &window, [&window, &sinceStart] {
            const qint64 shown = sinceStart.elapsed();
            // what the first activation does: the settings, the database, the captions
            window.FormActivate();
            auto* ticker = new QTimer(&window);
            auto* last = new QElapsedTimer;
            last->start();
            auto longest = std::make_shared<qint64>(sinceStart.elapsed() - shown);
            QObject::connect(ticker, &QTimer::timeout, &window,
                             [last, longest] { *longest = std::max(*longest, last->restart()); });
            ticker->start(5);
            QTimer::singleShot(5000, &window, [shown, longest, last] {
                std::printf("window shown after %lld ms; longest stall of its event loop in the next 5 s: %lld ms\n",
                            static_cast<long long>(shown), static_cast<long long>(*longest));
                std::fflush(stdout);
                delete last;
                QCoreApplication::exit(0);
            });
        });
    }
    return app.exec();
}
