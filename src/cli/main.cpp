#include "CliCommands.h"
#include "CliDrawing.h"
#include "CliSupport.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace quillon;

int main(int argc, char** argv)
{
    // only a run that draws the report's charts pays for a QApplication, and for loading the
    // libraries it needs
    std::unique_ptr<QCoreApplication> app;
    if (CliDrawsCharts(argc, argv)) {
        QString why;
        const CliDrawing* drawing = LoadCliDrawing(&why);
        if (!drawing) {
            QTextStream(stderr) << "quillon-cli: " << why << "\n";
            return 1;
        }
        app = drawing->newApplication(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("Quillon"));
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    QTextStream out(stdout);
    QTextStream err(stderr);
    return RunCli(args, out, err);
}
