#include "CliCommands.h"
#include "CliSupport.h"
#include "ReportChartRender.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace quillon;

int main(int argc, char** argv)
{
    // only a run that draws the report's charts pays for a QApplication
    const std::unique_ptr<QCoreApplication> app = CliDrawsCharts(argc, argv)
                                                      ? NewOffscreenApplication(argc, argv)
                                                      : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillon"));
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    QTextStream out(stdout);
    QTextStream err(stderr);
    return RunCli(args, out, err);
}
