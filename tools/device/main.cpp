// quillon-device: files device sessions for the survey a web user uploaded to quillon-syncd, so a
// download has answers to import without a phone at hand.
#include "DeviceSimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

using namespace quillon::tools;

namespace {

// Writes the problem and then the whole help text to stderr; exit status 2 marks a wrong command
// line, apart from 1 for a filing that failed.
int Usage(const QCommandLineParser& parser, const QString& problem)
{
    std::fprintf(stderr, "quillon-device: %s\n%s", qPrintable(problem), qPrintable(parser.helpText()));
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillon-device"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Files simulated device sessions for quillon-syncd"));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("data"), QStringLiteral("The service's data folder"), QStringLiteral("DIR")});
    parser.addOption(
        {QStringLiteral("user"), QStringLiteral("Web user whose upload is collected"), QStringLiteral("NAME")});
    parser.addOption(
        {QStringLiteral("sessions"), QStringLiteral("Sessions to file"), QStringLiteral("N"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("respondents"), QStringLiteral("Respondents per session"), QStringLiteral("N"),
                      QStringLiteral("10")});
    parser.addOption(
        {QStringLiteral("seed"), QStringLiteral("Seed of the answers"), QStringLiteral("S"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("operator"), QStringLiteral("Operator of every session"), QStringLiteral("USER")});
    // parse() rather than process() lets a bad option come back through Usage with status 2
    // instead of ending the program inside the parser.
    if (!parser.parse(app.arguments()))
        return Usage(parser, parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return Usage(parser, QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));
    // Help is looked at only after the positional check, so "--help extra" still reports the
    // unexpected argument.
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }

    DeviceOptions options;
    options.dataDir = parser.value(QStringLiteral("data"));
    options.user = parser.value(QStringLiteral("user"));
    options.operatorUser = parser.value(QStringLiteral("operator"));
    if (options.dataDir.isEmpty() || options.user.isEmpty())
        return Usage(parser, QStringLiteral("--data and --user are required"));
    bool ok = false;
    // The default "1" comes from the option's declared default; toInt's flag turns text such as
    // "ten" into the range message as well.
    options.sessions = parser.value(QStringLiteral("sessions")).toInt(&ok);
    if (!ok || options.sessions < 1 || options.sessions > 10000)
        return Usage(parser, QStringLiteral("--sessions must be a number from 1 to 10000"));
    options.respondents = parser.value(QStringLiteral("respondents")).toInt(&ok);
    if (!ok || options.respondents < 1 || options.respondents > 1000000)
        return Usage(parser, QStringLiteral("--respondents must be a number from 1 to 1000000"));
    // toUInt takes the whole unsigned 32-bit range, so 0 is an accepted seed; only text that is
    // not such a number fails.
    options.seed = parser.value(QStringLiteral("seed")).toUInt(&ok);
    if (!ok)
        return Usage(parser, QStringLiteral("--seed must be a number from 0 to 4294967295"));

    QStringList summaries;
    QStringList warnings;
    QString error;
    const bool filed = FileSessions(options, &summaries, &warnings, &error);
    // Warnings and summaries are printed even when FileSessions fails, so whatever it gathered
    // before the failure still shows.
    for (const QString& w : warnings)
        std::fprintf(stderr, "quillon-device: %s\n", qPrintable(w));
    for (const QString& line : summaries)
        std::printf("%s\n", line.toUtf8().constData());
    if (!filed) {
        // The error goes out in the local 8-bit encoding while summary lines are written as UTF-8.
        std::fprintf(stderr, "quillon-device: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
