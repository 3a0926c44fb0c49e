#include "CliCommands.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace quillon;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillon"));
    QStringList args = app.arguments();
    args.removeFirst();
    QTextStream out(stdout);
    QTextStream err(stderr);
    return RunCli(args, out, err);
}
