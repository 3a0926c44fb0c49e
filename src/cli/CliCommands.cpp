/*
 * Runs one quillon-cli command. RunCli checks the --lang value first, then looks up the first word
 * in a map of command functions and gives each one its own copy of the remaining words. The
 * commands defined here take their options out of that copy and refuse leftover words before
 * touching the database. They then call openData, which sets up folders and settings, takes --lang
 * and opens the database. Exit codes are 0 on success, 2 on a usage error and 1 on a failure after
 * the options were accepted. TakeOption, TakeFlag, RefuseExtraArguments and OpenCliData are shared
 * with the other command files.
 */
#include "CliCommands.h"
#include "CliSupport.h"

#include "AppState.h"
#include "DemoData.h"
#include "Errors.h"
#include "Folders.h"
#include "UDataModule.h"

#include <QFileInfo>
#include <functional>
#include <map>

namespace quillon {

namespace {

// Written to err with every usage error, and to out when the first word is --help or -h.
const char* kUsage = "usage: quillon-cli <command> [options]\n"
                     "commands:\n"
                     "  init [--lang PT-BR|EN-US]   open (or create) the database and list its tables\n"
                     "  demo [--respondents N] [--days D] [--lang PT-BR|EN-US]\n"
                     "                              add a sample survey, operators and N respondents' answers\n"
                     "                              imported over D days (defaults 200 and 5)\n"
                     "  preview --survey RECID [--lang PT-BR|EN-US] [-o FILE]\n"
                     "                              write the survey's questionnaire page (Quillon.htm)\n"
                     "  upload --survey RECID [--lang PT-BR|EN-US]\n"
                     "                              send the survey to the sync service ([WebService] settings)\n"
                     "  download [--lang PT-BR|EN-US]\n"
                     "                              fetch and import the collected responses\n"
                     "  import [--lang PT-BR|EN-US]  import Responses.xml / Complements.xml of the data folder\n"
                     "  collections --survey RECID [--delete YYYY-MM-DD ...]\n"
                     "                              list (or delete) the survey's collections by import day\n"
                     "  worksheet --survey RECID (--from D --to D | --all) [--spss] [--lang PT-BR|EN-US]\n"
                     "            --format csv|xlsx|sav|dta -o FILE\n"
                     "                              write the survey's worksheet of a period of import days\n"
                     "                              (sav: SPSS, dta: Stata)\n"
                     "  report --survey RECID (--from YYYY-MM-DD --to YYYY-MM-DD | --all) [--lang PT-BR|EN-US]\n"
                     "         --format txt|rtf|csv|pdf -o FILE [--charts DIR]\n"
                     "                              write the frequency report of a period as text, RTF, CSV or\n"
                     "                              PDF (with its charts; --charts also writes them as files)\n";

// Engine::Unknown leaves the switch, and so does any value without a case; both end at "unknown".
QString engineName(Engine e)
{
    switch (e) {
    case Engine::SQLite:
        return QStringLiteral("SQLite");
    case Engine::MySql:
        return QStringLiteral("MariaDB/MySQL");
    case Engine::PostgreSql:
        return QStringLiteral("PostgreSQL");
    case Engine::SqlServer:
        return QStringLiteral("SQL Server (ODBC)");
    case Engine::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// Options shared by the commands: --lang switches the language for this run only.
bool takeLanguage(QStringList& args, QTextStream& err)
{
    // Only the first --lang is taken here; indexOf returns -1 when there is none, and the run then
    // keeps the language from the settings.
    const int i = int(args.indexOf(QStringLiteral("--lang")));
    if (i < 0)
        return true;
    // --lang as the last word, with no value after it.
    if (i + 1 >= args.size()) {
        err << "quillon-cli: --lang needs PT-BR or EN-US\n";
        return false;
    }
    const QString code = args.at(i + 1);
    if (code != QLatin1String("PT-BR") && code != QLatin1String("EN-US")) {
        err << "quillon-cli: unknown language '" << code << "' (use PT-BR or EN-US)\n";
        return false;
    }
    // This runs after ReadIniFile, so the command line's language wins over the file's for this
    // run only.
    appState().AppLanguage = code;
    // Both words are removed so that later checks for leftover words do not see them.
    args.remove(i, 2);
    return true;
}

// Settings, folders, providers and the open database: what every command starts from.
bool openData(TData& data, QStringList& args, QTextStream& err)
{
    // The order matters: folders, then the module, then the ini settings. The language comes after
    // the ini so it can override it, and the database comes last because its name is read from
    // appState.
    SetUpFolders();
    data.DataModuleCreate();
    data.ReadIniFile();
    if (!takeLanguage(args, err))
        return false;
    try {
        data.OpenDatabase();
    } catch (const QuillonError& e) {
        const QString db = appState().DbDatabase;
        // When the message already names the database it is printed as it stands; otherwise the
        // database name is added, so the name appears exactly once.
        if (e.message().contains(db))
            err << "quillon-cli: cannot open the database: " << e.message() << "\n";
        else
            err << "quillon-cli: cannot open the database " << db << ": " << e.message() << "\n";
        return false;
    }
    return true;
}

// A word the command does not take, found before anything is opened or created; --lang and its
// value are taken later, with the settings.
bool refuseExtraArguments(const QStringList& args, QTextStream& err)
{
    // Binds this file's usage text; true means a stray word was reported.
    return RefuseExtraArguments(args, kUsage, err);
}

int cmdInit(QStringList args, QTextStream& out, QTextStream& err)
{
    // This check comes before openData, so a mistyped word stops the run before any database is
    // opened or created.
    if (refuseExtraArguments(args, err))
        return 2;
    TData data;
    if (!openData(data, args, err))
        return 1;
    const AppState& s = appState();
    out << "engine: " << engineName(data.Conn.engine()) << "\n";
    out << "database: " << s.DbDatabase << "\n";
    out << "language: " << s.AppLanguage << "\n";
    for (const QString& table : schemaTables()) {
        // One COUNT(*) per table from schemaTables(), with the table name put into the SQL text.
        const qlonglong n = data.Conn.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toLongLong();
        out << table << ": " << n << "\n";
    }
    return 0;
}

// Takes "--name VALUE" as a whole number within [low, high]; false (with a message) otherwise.
bool takeCount(QStringList& args, const QString& name, int low, int high, int* value, QTextStream& err)
{
    const int i = int(args.indexOf(name));
    if (i < 0)
        return true;
    bool ok = false;
    // A missing value leaves ok false. For example, "--days x" fails to parse, and "--days 0"
    // passes parsing but is below low, which is 1; both print the range.
    const int v = i + 1 < args.size() ? args.at(i + 1).toInt(&ok) : 0;
    if (!ok || v < low || v > high) {
        err << "quillon-cli: " << name << " needs a whole number from " << low << " to " << high << "\n";
        return false;
    }
    *value = v;
    // The value and its option are removed so the leftover check does not see them.
    args.remove(i, 2);
    return true;
}

int cmdDemo(QStringList args, QTextStream& out, QTextStream& err)
{
    // These defaults match the usage text; takeCount replaces them only when the option is
    // present.
    int respondents = 200;
    int days = 5;
    // a century of days keeps every import date a real calendar date
    if (!takeCount(args, QStringLiteral("--respondents"), 0, 10000000, &respondents, err) ||
        !takeCount(args, QStringLiteral("--days"), 1, 36500, &days, err))
        return 2;
    if (refuseExtraArguments(args, err))
        return 2;
    TData data;
    if (!openData(data, args, err))
        return 1;
    try {
        // takeCount already holds days to 1..36500, so std::max(1, days) leaves it unchanged.
        const DemoSummary s = FillDemoData(data, respondents, std::max(1, days), QDate::currentDate());
        out << "survey " << s.surveyId << ": " << s.questions << " questions, " << s.choices << " choices, "
            << s.conditionals << " conditionals; " << s.operators << " operators added; " << s.responses
            << " responses and " << s.complements << " complements of " << respondents << " respondents\n";
    } catch (const QuillonError& e) {
        err << "quillon-cli: demo data could not be stored: " << e.message() << "\n";
        return 1;
    }
    return 0;
}

} // namespace

// Each name in turn has its first occurrence taken. When several names are present the later one
// wins: with {-o, --output}, "-o a --output b" gives b. An absent option leaves value untouched
// and returns true. A name without a value returns false, and args may already be partly changed.
bool TakeOption(QStringList& args, const QStringList& names, QString* value)
{
    for (const QString& name : names) {
        const int i = int(args.indexOf(name));
        if (i < 0)
            continue;
        if (i + 1 >= args.size())
            return false;
        *value = args.at(i + 1);
        args.remove(i, 2);
    }
    return true;
}

bool TakeFlag(QStringList& args, const QString& name)
{
    // Removes every occurrence, so a repeated flag counts once.
    return args.removeAll(name) > 0;
}

bool RefuseExtraArguments(const QStringList& args, const char* usage, QTextStream& err)
{
    // --lang and the word after it are skipped even when that word is invalid or missing; openData
    // reports those. Only the first stray word is reported.
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--lang")) {
            ++i;
            continue;
        }
        err << "quillon-cli: unexpected argument '" << args.at(i) << "'\n" << usage;
        return true;
    }
    return false;
}

bool OpenCliData(TData& data, QStringList& args, QTextStream& err)
{
    // Gives the other command files the same start as the commands in this file.
    return openData(data, args, err);
}

int RunCli(const QStringList& argsIn, QTextStream& out, QTextStream& err)
{
    QStringList args = argsIn;
    // No words at all is a usage error: the usage goes to err with exit 2. Help is recognised only
    // as the first word and goes to out with exit 0.
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        (args.isEmpty() ? err : out) << kUsage;
        return args.isEmpty() ? 2 : 0;
    }
    // A language the program does not have is a slip in the command line, whatever the command.
    if (const int at = int(args.indexOf(QStringLiteral("--lang"))); at >= 0) {
        // Checked here, before the command is looked up, so "init --lang FR" or "demo --lang" exit
        // with 2 even for commands that would fail before reading their settings.
        const QString code = at + 1 < args.size() ? args.at(at + 1) : QString();
        if (code != QLatin1String("PT-BR") && code != QLatin1String("EN-US")) {
            if (code.isEmpty())
                err << "quillon-cli: --lang needs PT-BR or EN-US\n";
            else
                err << "quillon-cli: unknown language '" << code << "' (use PT-BR or EN-US)\n";
            return 2;
        }
    }
    // Removes the command word so each command sees only its options.
    const QString command = args.takeFirst();
    // Every command function takes its words by value, so each one works on its own copy of args.
    const std::map<QString, std::function<int(QStringList, QTextStream&, QTextStream&)>> commands = {
        {QStringLiteral("init"), cmdInit},
        {QStringLiteral("preview"), cmdPreview},
        {QStringLiteral("demo"), cmdDemo},
        {QStringLiteral("upload"), cmdUpload},
        {QStringLiteral("download"), cmdDownload},
        {QStringLiteral("import"), cmdImport},
        {QStringLiteral("collections"), cmdCollections},
        {QStringLiteral("worksheet"), cmdWorksheet},
        {QStringLiteral("report"), cmdReport},
    };
    const auto it = commands.find(command);
    if (it == commands.end()) {
        // Unknown commands exit with 2, with the usage text after the message.
        err << "quillon-cli: unknown command '" << command << "'\n" << kUsage;
        return 2;
    }
    return it->second(args, out, err);
}

} // namespace quillon
