/*
 * Builds and runs the program's data module. TData owns one connection, its helper queries and the
 * table datasets, and wires them as masters and details with lookups and hooks. It opens and
 * closes them in a fixed order. Opening reads the ini settings, builds a connection string from
 * the detected drivers, and runs schema checks (legacy upgrade, missing tables, column widths,
 * indexes) before any dataset opens. The current survey's per-day answer counts can be read on a
 * worker thread with its own connection; a generation counter and the survey Id drop results that
 * arrive after a close or a move. Free helpers give form type names, choice limits and driver
 * detection.
 */
#include "UDataModule.h"

#include "AppState.h"
#include "CollectionCounts.h"
#include "Errors.h"
#include "Folders.h"
#include "IniFile.h"
#include "MessageDialog.h"
#include "UiHooks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>

namespace quillon {

namespace {
// The instance that Data() returns. The first TData constructed claims it, and a destructor clears
// it only while it still points at that object.
TData* g_data = nullptr;

// Form type names for codes 1 to 10 in order, so entry code - 1 names a code; the English table
// keeps the same order.
const char* const kPortugueseTypes[] = {"Seleção Única (Botão de Rádio)",
                                        "Múltipla Seleção (Caixa de Checagem)",
                                        "Seleção Única (Lista)",
                                        "Múltiplas Questões (Pontuação)",
                                        "Múltiplas Questões (Númerico Livre)",
                                        "Código de Barras",
                                        "Livre - Alfanumérico",
                                        "Livre - Numérico",
                                        "Livre - Data",
                                        "Livre - Hora"};
const char* const kEnglishTypes[] = {"Select One (Radio Button)",
                                     "Select Many (Check Box)",
                                     "Select One (List Box)",
                                     "Multiple Questions Per Form (Ratings)",
                                     "Multiple Questions Per Form (Numeric Free Form)",
                                     "Barcode",
                                     "Free Form - Alphanumeric",
                                     "Free Form - Numeric",
                                     "Free Form - Date",
                                     "Free Form - Time"};
} // namespace

// Null before the first TData exists and after it is destroyed; setData replaces the instance
// outright.
TData* Data()
{
    return g_data;
}

void setData(TData* data)
{
    g_data = data;
}

// Returns an empty string outside 1..10, so 0 or 11 give no name; any language code other than
// PT-BR gets the English table. For example, code 3 with PT-BR gives the third Portuguese entry.
QString FormTypeName(int code, const QString& languageCode)
{
    if (code < 1 || code > 10)
        return QString();
    return QString::fromUtf8(languageCode == QLatin1String("PT-BR") ? kPortugueseTypes[code - 1]
                                                                    : kEnglishTypes[code - 1]);
}

// The largest number of choices a form type takes: 10 for codes 1 and 2, 99 for 3, 5 for 4 and 5,
// and 0 for any other code.
int ChoiceLimit(int formType)
{
    switch (formType) {
    case 1:
    case 2:
        return 10;
    case 3:
        return 99;
    case 4:
    case 5:
        return 5;
    default:
        return 0;
    }
}

ProviderState DetectProviders(const QStringList& qtDrivers, const QStringList& odbcDrivers)
{
    ProviderState p;
    // The local file engine stands in for the file provider that can also create new files.
    if (qtDrivers.contains(QStringLiteral("QSQLITE"))) {
        p.JetAvailable = true;
        p.AccessProvider = QStringLiteral("QSQLITE");
    }
    if (qtDrivers.contains(QStringLiteral("QMYSQL")))
        p.MySqlDriver = QStringLiteral("QMYSQL");
    if (qtDrivers.contains(QStringLiteral("QPSQL")))
        p.PostgreSqlDriver = QStringLiteral("QPSQL");
    // ODBC names only fill slots still empty, and the first matching name wins; a native QMYSQL
    // driver found above is kept over any ODBC MySQL driver.
    if (qtDrivers.contains(QStringLiteral("QODBC"))) {
        for (const QString& name : odbcDrivers) {
            if (p.SqlServerProvider.isEmpty() &&
                (name.contains(QLatin1String("SQL Server")) || name.contains(QLatin1String("FreeTDS"))))
                p.SqlServerProvider = name;
            if (p.MySqlDriver.isEmpty() && name.contains(QLatin1String("MySQL")))
                p.MySqlDriver = name;
        }
    }
    return p;
}

QStringList InstalledOdbcDrivers()
{
    QStringList names;
    QStringList files;
    const QString sysIni = qEnvironmentVariable("ODBCSYSINI");
    if (!sysIni.isEmpty())
        files << IncludeTrailingPathDelimiter(sysIni) + QStringLiteral("odbcinst.ini");
    files << QStringLiteral("/etc/odbcinst.ini");
    // Only the first file that opens is read, because the break after the inner loop stops there;
    // when ODBCSYSINI names a readable file, the system file is not read at all.
    for (const QString& path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        for (const QByteArray& raw : f.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            // Every bracketed section header counts as a driver name, except the ODBC and ODBC
            // Drivers sections; a name that repeats is kept once.
            if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
                const QString name = line.mid(1, line.size() - 2).trimmed();
                if (name != QLatin1String("ODBC") && name != QLatin1String("ODBC Drivers") && !names.contains(name))
                    names << name;
            }
        }
        break;
    }
    return names;
}

QString CreateStringConnection(const ProviderState& providers, const QString& driver, const QString& server,
                               bool winSecurity, const QString& username, const QString& password,
                               const QString& database)
{
    // The driver key picks the detected provider; an unknown key leaves the provider empty, which
    // then yields a string with an empty Provider entry.
    QString provider;
    if (driver == QLatin1String("ACCESS"))
        provider = providers.AccessProvider;
    else if (driver == QLatin1String("SQLSERVER"))
        provider = providers.SqlServerProvider;
    else if (driver == QLatin1String("MYSQL"))
        provider = providers.MySqlDriver;
    else if (driver == QLatin1String("POSTGRESQL"))
        provider = providers.PostgreSqlDriver;

    QString s;
    // A provider name with a space is taken as an ODBC driver and gets DRIVER, SERVER and DATABASE
    // keys, with UID and PWD only without integrated security. For example, server srv and
    // database db give DRIVER={name};SERVER=srv;DATABASE=db;.
    if (provider.contains(QLatin1Char(' '))) {
        s += QStringLiteral("DRIVER={") + provider + QStringLiteral("};");
        if (!server.isEmpty())
            s += QStringLiteral("SERVER=") + server + QLatin1Char(';');
        if (!database.isEmpty())
            s += QStringLiteral("DATABASE=") + database + QLatin1Char(';');
        if (!winSecurity) {
            if (!username.isEmpty())
                s += QStringLiteral("UID=") + username + QLatin1Char(';');
            if (!password.isEmpty())
                s += QStringLiteral("PWD=") + password + QLatin1Char(';');
        }
        return s;
    }
    // Any other provider gets provider-style keys. With a server, the database becomes the Initial
    // Catalog; without one, it is the Data Source itself. For example, QSQLITE with /d/a.db and no
    // server gives Provider=QSQLITE;Data Source=/d/a.db;.
    s += QStringLiteral("Provider=") + provider + QLatin1Char(';');
    if (!server.isEmpty()) {
        s += QStringLiteral("Data Source=") + server + QLatin1Char(';');
        if (!database.isEmpty())
            s += QStringLiteral("Initial Catalog=") + database + QLatin1Char(';');
    } else if (!database.isEmpty()) {
        s += QStringLiteral("Data Source=") + database + QLatin1Char(';');
    }
    if (winSecurity) {
        s += QStringLiteral("Integrated Security=SSPI;");
    } else {
        if (!username.isEmpty())
            s += QStringLiteral("User ID=") + username + QLatin1Char(';');
        if (!password.isEmpty())
            s += QStringLiteral("Password=") + password + QStringLiteral(";Persist Security Info=True;");
    }
    // The database file's extension adds extended properties. One containing DBF asks for dBASE
    // IV; one containing XLS asks for Excel with a version from the provider flags. For example,
    // .xlsx with AceAvailable gives Excel 12.0 Xml, and with neither flag set any XLS extension
    // gives Excel 8.0.
    const QString suffix = QFileInfo(database).suffix();
    const QString ext = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    if (ext.toUpper().contains(QLatin1String("DBF")))
        s += QStringLiteral("Extended Properties=\"dBASE IV;\";");
    if (ext.toUpper().contains(QLatin1String("XLS"))) {
        s += QStringLiteral("Extended Properties=\"Excel ");
        if (providers.Access10Available || providers.AceAvailable) {
            s += providers.AceAvailable ? QStringLiteral("12.0") : QStringLiteral("10.0");
            if (ext.toLower() == QLatin1String(".xlsx"))
                s += QStringLiteral(" Xml");
            else if (ext.toLower() == QLatin1String(".xlsm"))
                s += QStringLiteral(" Macro");
            s += QLatin1Char(';');
        } else {
            s += QStringLiteral("8.0;");
        }
        s += QStringLiteral("\";");
    }
    return s;
}

// Binds every helper query and dataset to the shared Conn and wires them before anything can open;
// the first instance becomes the global Data().
TData::TData(QObject* parent)
    : QObject(parent), SQLCmd(&Conn), SQLTmp(&Conn), SQLDup(&Conn), TSurveys(QStringLiteral("TSurveys"), &Conn),
      TQuestions(QStringLiteral("TQuestions"), &Conn), TTypes(QStringLiteral("TTypes"), &Conn),
      TChoices(QStringLiteral("TChoices"), &Conn), TConditionals(QStringLiteral("TConditionals"), &Conn),
      TOperators(QStringLiteral("TOperators"), &Conn), TJumpTo(QStringLiteral("TJumpTo"), &Conn),
      TBase(QStringLiteral("TBase"), &Conn), TOptions(QStringLiteral("TOptions"), &Conn), TWorksheet(&Conn),
      QResponses(QStringLiteral("QResponses"), &Conn)
{
    wireDatasets();
    if (!g_data)
        g_data = this;
}

TData::~TData()
{
    // Closing can throw, and an exception must not leave a destructor, so every error is swallowed
    // here.
    try {
        CloseDatabase();
    } catch (...) {
    }
    if (g_data == this)
        g_data = nullptr;
}

void TData::wireDatasets()
{
    TSurveys.setTableName(QStringLiteral("Surveys"));
    TSurveys.setIndexFieldNames({QStringLiteral("Name")});

    TQuestions.setTableName(QStringLiteral("Questions"));
    TQuestions.setIndexFieldNames({QStringLiteral("Survey"), QStringLiteral("Sequence")});
    // TQuestions follows the current survey through its Survey column, and TChoices in turn
    // follows the current question.
    TQuestions.setMaster(&TSurveys, QStringLiteral("Survey"));

    TTypes.setTableName(QStringLiteral("Types"));
    TTypes.setIndexFieldNames({QStringLiteral("Code")});

    TChoices.setTableName(QStringLiteral("Choices"));
    TChoices.setIndexFieldNames({QStringLiteral("Question"), QStringLiteral("Sequence")});
    TChoices.setMaster(&TQuestions, QStringLiteral("Question"));

    TConditionals.setTableName(QStringLiteral("Conditionals"));
    TConditionals.setIndexFieldNames({QStringLiteral("Survey"), QStringLiteral("Question"), QStringLiteral("Choice")});
    TConditionals.setMaster(&TSurveys, QStringLiteral("Survey"));
    // Lookup fields show question summaries and choice texts in place of the hidden Ids.
    TConditionals.addLookupField(QStringLiteral("QuestionBase"), QStringLiteral("Question"), &TQuestions,
                                 QStringLiteral("RecId"), QStringLiteral("Summary"), 50, 30);
    TConditionals.addLookupField(QStringLiteral("WhenChoices"), QStringLiteral("Choice"), &TChoices,
                                 QStringLiteral("RecId"), QStringLiteral("Choice"), 50, 30);
    // TChoices holds only the current question's choices; a rule of another question would show no
    // choice at all and look broken.
    TConditionals.setLookupFallback(
        QStringLiteral("WhenChoices"),
        [this](const Dataset& ds, int row, const QVariant& choice) { return choiceTextInSurvey(ds, row, choice); });
    // Any change to choices or rules, or to their datasets' state, empties the survey-wide
    // choice-text cache, so a renamed or deleted choice is looked up again.
    for (Dataset* ds : {&TChoices, &TConditionals}) {
        connect(ds, &Dataset::rowsChanged, this, [this] { m_choiceTexts.clear(); });
        connect(ds, &Dataset::stateChanged, this, [this] { m_choiceTexts.clear(); });
    }
    TConditionals.addLookupField(QStringLiteral("JumpToQuestion"), QStringLiteral("JumpTo"), &TQuestions,
                                 QStringLiteral("RecId"), QStringLiteral("Summary"), 50, 30);

    TOperators.setTableName(QStringLiteral("Operators"));

    // TJumpTo and TBase are further views of Questions under the same survey. TOptions lists the
    // choices of TBase's current question, so these views have masters of their own, apart from
    // TQuestions and TChoices.
    TJumpTo.setTableName(QStringLiteral("Questions"));
    TJumpTo.setIndexFieldNames({QStringLiteral("Survey"), QStringLiteral("Sequence")});
    TJumpTo.setMaster(&TSurveys, QStringLiteral("Survey"));

    TBase.setTableName(QStringLiteral("Questions"));
    TBase.setIndexFieldNames({QStringLiteral("Survey"), QStringLiteral("Sequence")});
    TBase.setMaster(&TSurveys, QStringLiteral("Survey"));

    TOptions.setTableName(QStringLiteral("Choices"));
    TOptions.setIndexFieldNames({QStringLiteral("Question"), QStringLiteral("Sequence")});
    TOptions.setMaster(&TBase, QStringLiteral("Question"));

    auto afterOpen = [this](Dataset& ds) { AnyTableAfterOpen(ds); };
    auto clearNulls = [this](Dataset& ds) { ClearNullsBeforePost(ds); };
    // QResponses is left out here; it gets its own open hooks below.
    for (Dataset* ds :
         {&TSurveys, &TQuestions, &TTypes, &TChoices, &TConditionals, &TOperators, &TJumpTo, &TOptions, &TBase})
        ds->AfterOpen = afterOpen;
    // Only the six datasets over their own tables clear nulls before a post; the extra views of
    // Questions and Choices do not.
    for (Dataset* ds : {&TSurveys, &TQuestions, &TTypes, &TChoices, &TConditionals, &TOperators})
        ds->BeforePost = clearNulls;
    TQuestions.AfterInsert = [this](Dataset& ds) { TQuestionsAfterInsert(ds); };
    TChoices.AfterInsert = [this](Dataset& ds) { TChoicesAfterInsert(ds); };
    TSurveys.AfterScroll = [this](Dataset& ds) { TSurveysAfterScroll(ds); };
    QResponses.BeforeOpen = [this](Dataset& ds) { QResponsesBeforeOpen(ds); };
    QResponses.AfterOpen = [this](Dataset& ds) { QResponsesAfterOpen(ds); };
}

// Detects drivers from Qt's list and the installed ODBC drivers, then copies the result into the
// application state.
void TData::DataModuleCreate()
{
    DataModuleCreate(QSqlDatabase::drivers(), InstalledOdbcDrivers());
}

void TData::DataModuleCreate(const QStringList& qtDrivers, const QStringList& odbcDrivers)
{
    const ProviderState p = DetectProviders(qtDrivers, odbcDrivers);
    AppState& s = appState();
    s.JetAvailable = p.JetAvailable;
    s.Access10Available = p.Access10Available;
    s.AceAvailable = p.AceAvailable;
    s.AccessProvider = p.AccessProvider;
    s.SqlServerProvider = p.SqlServerProvider;
    s.MySqlDriver = p.MySqlDriver;
    s.PostgreSqlDriver = p.PostgreSqlDriver;
}

// The connection fields are reset before reading, so a key missing from the file falls back to a
// default rather than a previous value. For the ACCESS driver, the default database is
// DefaultDbName.db in the data folder.
void TData::ReadIniFile()
{
    AppState& s = appState();
    IniFile ini(s.IniFileName);
    ini.load();
    const QString main = QStringLiteral("MainData");
    s.DbDriver = ini.readString(main, QStringLiteral("Driver"), QStringLiteral("ACCESS"));
    s.DbServer.clear();
    s.DbUsername.clear();
    s.DbPassword.clear();
    s.DbWinSecurity = false;
    s.DbDatabase = s.DefaultDbName;
    s.IsAccess = s.DbDriver == QLatin1String("ACCESS");
    s.IsSqlServer = s.DbDriver == QLatin1String("SQLSERVER");
    s.IsMySql = s.DbDriver == QLatin1String("MYSQL");
    s.IsPostgreSql = s.DbDriver == QLatin1String("POSTGRESQL");
    if (s.IsAccess)
        s.DbDatabase = IncludeTrailingPathDelimiter(s.DataFolder) + s.DefaultDbName + QStringLiteral(".db");
    s.DbServer = ini.readString(main, QStringLiteral("Server"), s.DbServer);
    s.DbWinSecurity = ini.readBool(main, QStringLiteral("WinSecurity"), s.DbWinSecurity);
    s.DbUsername = ini.readString(main, QStringLiteral("Username"), s.DbUsername);
    s.DbPassword = ini.readString(main, QStringLiteral("Password"), s.DbPassword);
    s.DbDatabase = ini.readString(main, QStringLiteral("Database"), s.DbDatabase);
    s.AppLanguage = ini.readString(QStringLiteral("Options"), QStringLiteral("Language"), QStringLiteral("PT-BR"));
    const QString web = QStringLiteral("WebService");
    s.WebUsername = ini.readString(web, QStringLiteral("Username"), QString());
    // The web password is stored Base64-encoded, and WriteIniFile encodes it the same way, so the
    // pair round-trips.
    s.WebPassword = QString::fromUtf8(
        QByteArray::fromBase64(ini.readString(web, QStringLiteral("Password"), QString()).toLatin1()));
    s.WebEndpoint =
        ini.readString(web, QStringLiteral("Endpoint"), QStringLiteral("http://localhost:8080/Quillon/websync.asp"));
}

void TData::WriteIniFile()
{
    const AppState& s = appState();
    IniFile ini(s.IniFileName);
    // The file is loaded before writing, so the save starts from its current contents.
    ini.load();
    const QString main = QStringLiteral("MainData");
    ini.writeString(main, QStringLiteral("Driver"), s.DbDriver);
    ini.writeString(main, QStringLiteral("Server"), s.DbServer);
    ini.writeBool(main, QStringLiteral("WinSecurity"), s.DbWinSecurity);
    ini.writeString(main, QStringLiteral("Username"), s.DbUsername);
    ini.writeString(main, QStringLiteral("Password"), s.DbPassword);
    ini.writeString(main, QStringLiteral("Database"), s.DbDatabase);
    ini.writeString(QStringLiteral("Options"), QStringLiteral("Language"), s.AppLanguage);
    const QString web = QStringLiteral("WebService");
    ini.writeString(web, QStringLiteral("Username"), s.WebUsername);
    ini.writeString(web, QStringLiteral("Password"), QString::fromLatin1(s.WebPassword.toUtf8().toBase64()));
    ini.writeString(web, QStringLiteral("Endpoint"), s.WebEndpoint);
    ini.save();
}

// Copies the provider flags from the application state and builds the string with the free
// function of the same name.
QString TData::CreateStringConnection(const QString& driver, const QString& server, bool winSecurity,
                                      const QString& username, const QString& password, const QString& database) const
{
    const AppState& s = appState();
    ProviderState p;
    p.JetAvailable = s.JetAvailable;
    p.Access10Available = s.Access10Available;
    p.AceAvailable = s.AceAvailable;
    p.AccessProvider = s.AccessProvider;
    p.SqlServerProvider = s.SqlServerProvider;
    p.MySqlDriver = s.MySqlDriver;
    p.PostgreSqlDriver = s.PostgreSqlDriver;
    return quillon::CreateStringConnection(p, driver, server, winSecurity, username, password, database);
}

// Masters come before their details: TSurveys before TQuestions, TBase and TJumpTo, and TBase
// before TOptions. TConditionals follows its lookup sources TQuestions and TChoices.
QList<Dataset*> TData::openOrder()
{
    // The collections list counts every answer of the survey: it is read when the Responses tab
    // shows it, never on opening.
    return {&TSurveys, &TQuestions, &TBase, &TJumpTo, &TTypes, &TChoices, &TOptions, &TConditionals, &TOperators};
}

// Gives the fallback text for a rule's choice that TChoices, holding only the current question's
// choices, cannot show. Results, null ones included, are cached under survey/choice (for example
// 7/42) until a change to choices or rules, or OpenDatabase, clears the cache. When disconnected,
// it returns an empty value without caching.
QVariant TData::choiceTextInSurvey(const Dataset& conditionals, int row, const QVariant& choice) const
{
    if (!Conn.isConnected())
        return QVariant();
    const QVariant survey = conditionals.valueAt(row, QStringLiteral("Survey"));
    const QString key = survey.toString() + QLatin1Char('/') + choice.toString();
    const auto it = m_choiceTexts.constFind(key);
    if (it != m_choiceTexts.cend())
        return *it;
    QVariant text;
    try {
        text = Conn.scalar(sql(Sql::ChoiceTextInSurvey),
                           {{QStringLiteral("Choice"), choice}, {QStringLiteral("Survey"), survey}});
    } catch (const QuillonError&) {
        // a cell being painted is no place to report an error; the column stays blank
        return QVariant();
    }
    m_choiceTexts.insert(key, text);
    return text;
}

// The order matters. An open connection is closed first and the driver key is checked. The
// connection string is built and must name a Qt driver, and a missing local file is created. Only
// after connecting and checking the schema are the datasets opened, masters first.
void TData::OpenDatabase()
{
    const AppState& s = appState();
    if (Conn.isConnected())
        CloseDatabase();
    m_choiceTexts.clear();
    static const QStringList drivers = {QStringLiteral("ACCESS"), QStringLiteral("MYSQL"), QStringLiteral("POSTGRESQL"),
                                        QStringLiteral("SQLSERVER")};
    // An unknown key fails with a message that names the ini file and the accepted values.
    if (!drivers.contains(s.DbDriver))
        throw QuillonError(QStringLiteral("Unknown database driver '%1' in %2 (section MainData, key Driver); the "
                                          "accepted values are %3.")
                               .arg(s.DbDriver, s.IniFileName, drivers.join(QStringLiteral(", "))));
    Conn.setConnectionString(
        CreateStringConnection(s.DbDriver, s.DbServer, s.DbWinSecurity, s.DbUsername, s.DbPassword, s.DbDatabase));
    if (ParseConnectionString(Conn.connectionString()).qtDriver.isEmpty())
        throw QuillonError(
            QStringLiteral(
                "Provider cannot be found. It may not be properly installed (no provider for the driver %1).")
                .arg(s.DbDriver));
    // A new file is made only when the local file engine was detected and no file exists at the
    // configured path yet.
    if (s.JetAvailable && s.DbDriver == QLatin1String("ACCESS") && !QFileInfo::exists(s.DbDatabase))
        CreateAccessDatabase(s.DbDatabase);
    Conn.connect();
    CheckDatabases();
    for (Dataset* ds : openOrder())
        if (!ds->active())
            ds->open();
}

// Joins a running background read first; the bumped generation then marks any result it already
// queued as stale, so collectionsArrived drops it.
void TData::CloseDatabase()
{
    // a read of the collections in the background ends on its own connection; its rows are not shown
    waitForCollections();
    ++m_generation;
    SQLDup.close();
    SQLTmp.close();
    TWorksheet.close();
    // Details close before their masters, the reverse of the opening order, with the collections
    // list first.
    for (Dataset* ds : {&QResponses, &TOperators, &TConditionals, &TOptions, &TChoices, &TTypes, &TJumpTo, &TBase,
                        &TQuestions, &TSurveys})
        ds->close();
    if (Conn.isConnected())
        Conn.disconnect();
}

void TData::CreateAccessDatabase(const QString& path)
{
    Database::createDatabaseFileIfMissing(path);
}

// Compacts the file into QuillonTp.db beside it, deletes the original and its -shm file, then
// renames the copy into place. Each failure is beeped and shown in a dialog, not thrown to the
// caller.
void TData::CompactMDB(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        Beep();
        MessageDialog(QStringLiteral("Error: ") + path + QStringLiteral(" not found."), mtError, mbOK, 0);
        return;
    }
    const QString temp = IncludeTrailingPathDelimiter(ExtractFileDir(path)) + QStringLiteral("QuillonTp.db");
    // A temporary file left from an earlier run is removed, so compaction writes a fresh one.
    if (QFileInfo::exists(temp))
        QFile::remove(temp);
    try {
        Database::compactDatabaseFile(path, temp);
        if (!QFile::remove(path)) {
            Beep();
            MessageDialog(QStringLiteral("Error: ") + path + QStringLiteral(" could not be deleted."), mtError, mbOK,
                          0);
            return;
        }
        QFile::remove(path + QStringLiteral("-shm"));
        if (!QFile::rename(temp, path)) {
            Beep();
            MessageDialog(QStringLiteral("Error: ") + path + QStringLiteral(" could not be renamed."), mtError, mbOK,
                          0);
        }
    } catch (const QuillonError& e) {
        Beep();
        MessageDialog(e.message(), mtError, mbOK, e.helpContext());
    }
}

void TData::CompactAndReopen()
{
    // Applies only to the local file, which must be closed while it is replaced and is opened
    // again afterwards.
    if (!appState().IsAccess)
        return;
    CursorGuard cursor(CursorShape::Hourglass);
    CloseDatabase();
    CompactMDB(appState().DbDatabase);
    OpenDatabase();
}

void TData::CheckDatabases()
{
    AppState& s = appState();
    // DataFolder is taken from the database path; for example, /d/q/a.db gives /d/q.
    s.DataFolder = ExcludeTrailingPathDelimiter(ExtractFileDir(s.DbDatabase));
    lastSchemaStatements.clear();
    // The old ImportedSessions layout is upgraded before missing tables are created, and each
    // schema change made below is recorded in lastSchemaStatements.
    upgradeImportedSessions();
    createMissingTables();
    // Of the schema's tables, only Operators gets a column check: its Serial must be text of 15
    // characters, and it is widened otherwise.
    for (const QString& table : schemaTables()) {
        if (table == QLatin1String("Operators")) {
            if (!CheckFields(QStringLiteral("Operators"), QStringLiteral("Serial"), FieldType::String, 15)) {
                Conn.alterColumnVarchar(QStringLiteral("Operators"), QStringLiteral("Serial"), 15);
                lastSchemaStatements << Conn.dialect().text(Sql::WidenOperatorsSerial);
            }
        }
    }
    // Where the dialect can query for an index, an index already present is skipped. The pattern
    // takes the index and table names from statements of the form CREATE INDEX name ON table.
    // SQLite's statements read CREATE INDEX IF NOT EXISTS, which the pattern does not match, so
    // each one runs and its IF NOT EXISTS leaves an existing index alone.
    const QString present = Conn.dialect().indexPresent();
    static const QRegularExpression created(QStringLiteral("^CREATE INDEX (\\w+) ON (\\w+)"));
    for (const QString& stmt : Conn.dialect().indexStatements()) {
        const QRegularExpressionMatch m = created.match(stmt);
        if (!present.isEmpty() && m.hasMatch() &&
            Conn.scalar(present, {{QStringLiteral("Index"), m.captured(1)}, {QStringLiteral("Table"), m.captured(2)}})
                    .toLongLong() > 0)
            continue;
        Conn.exec(stmt);
    }
}

void TData::createMissingTables()
{
    // Table names are compared upper-cased, so a table the server reports in another case still
    // counts as present.
    auto missing = [this] {
        QStringList present;
        for (const QString& t : Conn.userTables())
            present << t.toUpper();
        QStringList out;
        for (const QString& table : schemaTables())
            if (!present.contains(table.toUpper()))
                out << table;
        return out;
    };
    // The missing tables are listed once without the lock, the usual case of nothing to do, and
    // again under it.
    if (missing().isEmpty())
        return;
    // Another program may be creating them right now (two copies started on a new database): the
    // lock waits for it, and what it made is not made again.
    Conn.lockSchema();
    // Each creation runs through SQLCmd and is recorded. Any failure releases the lock with a
    // rollback and rethrows.
    try {
        for (const QString& table : missing()) {
            const QString stmt = Conn.dialect().createTable(table);
            SQLCmd.setText(stmt);
            SQLCmd.execute();
            lastSchemaStatements << stmt;
        }
        Conn.unlockSchema(true);
    } catch (...) {
        Conn.unlockSchema(false);
        throw;
    }
}

// The first layout knew an imported session by its Id and kind alone, which took a second web
// account's session 1 for the first one's. The table is set aside, made again in the present
// layout and given its rows back. A program stopped half-way leaves the set-aside table, which the
// next opening finishes with.
void TData::upgradeImportedSessions()
{
    // Table names compare case-insensitively.
    const auto has = [this](const QString& table) {
        for (const QString& t : Conn.userTables())
            if (t.compare(table, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    // The first layout is an ImportedSessions table without a Digest column.
    const auto firstLayout = [&] {
        if (!has(QStringLiteral("ImportedSessions")))
            return false;
        for (const ColumnInfo& c : Conn.tableColumns(QStringLiteral("ImportedSessions")))
            if (c.name.compare(QLatin1String("Digest"), Qt::CaseInsensitive) == 0)
                return false;
        return true;
    };
    const QString legacy = QStringLiteral("ImportedSessions_Legacy");
    // With a current table and no set-aside table there is nothing to do; this first check runs
    // without the lock.
    if (!firstLayout() && !has(legacy))
        return;
    Conn.lockSchema();
    try {
        // Both conditions are read again under the lock. A set-aside table, new or left by a
        // stopped run, is then finished: the table is created if missing, the rows are copied, and
        // the set-aside table is dropped.
        if (firstLayout() && !has(legacy))
            Conn.exec(Conn.dialect().text(Sql::SetAsideLegacyImportedSessions));
        if (has(legacy)) {
            if (!has(QStringLiteral("ImportedSessions")))
                Conn.exec(Conn.dialect().createTable(QStringLiteral("ImportedSessions")));
            Conn.exec(Conn.dialect().text(Sql::CopyLegacyImportedSessions));
            Conn.exec(Conn.dialect().text(Sql::DropLegacyImportedSessions));
        }
        Conn.unlockSchema(true);
    } catch (...) {
        Conn.unlockSchema(false);
        throw;
    }
}

// Returns whether the column exists with a matching type; for a text type, any text type matches.
// A text column of another declared length is altered to the given length and recorded. A table
// that cannot be read, or lacks the column, gives false.
bool TData::CheckFields(const QString& table, const QString& column, FieldType type, int length)
{
    SQLTmp.close();
    // Opening a first-row select shows whether the table can be read before its columns are
    // listed.
    SQLTmp.setText(Conn.dialect().selectFirstRow(table));
    try {
        SQLTmp.open();
    } catch (const QuillonError&) {
        return false;
    }
    bool match = false;
    for (const ColumnInfo& c : Conn.tableColumns(table)) {
        if (c.name.compare(column, Qt::CaseInsensitive) != 0)
            continue;
        match = isTextType(type) ? isTextType(c.type) : c.type == type;
        if (match && isTextType(type) && length > 0 && c.size != length) {
            Conn.alterColumnVarchar(table, column, length);
            lastSchemaStatements
                << QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 VARCHAR(%3)").arg(table, column).arg(length);
        }
        break;
    }
    SQLTmp.close();
    return match;
}

// Hides RecId in every dataset this serves, plus each table's key columns; for TTypes, it fills
// the form type names instead.
void TData::AnyTableAfterOpen(Dataset& ds)
{
    for (Field& f : ds.fields())
        if (f.name.toUpper() == QLatin1String("RECID"))
            f.visible = false;
    auto hide = [&ds](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (Field* f = ds.findField(QString::fromLatin1(n)))
                f->visible = false;
    };
    if (&ds == &TQuestions)
        hide({"Survey"});
    else if (&ds == &TTypes)
        FillFormTypes(ds);
    else if (&ds == &TChoices)
        hide({"Question"});
    else if (&ds == &TConditionals)
        hide({"Survey", "Question", "Choice", "JumpTo"});
    else if (&ds == &TOperators)
        hide({"Password", "Serial", "LastSync", "Log"});
}

void TData::FillFormTypes(Dataset& ds)
{
    // Makes TTypes hold codes 1 to 10 with names in the current language, rewriting only names
    // that differ.
    if (&ds != &TTypes || !ds.active())
        return;
    const QString lang = appState().AppLanguage;
    for (int code = 1; code <= 10; ++code) {
        if (ds.locate(QStringLiteral("Code"), code)) {
            // a name already in the language is left as it is: every start of the program and of
            // every command opens the database, and each post would be a write of its own
            if (ds.value(QStringLiteral("FormType")).toString() != FormTypeName(code, lang)) {
                ds.edit();
                ds.setValue(QStringLiteral("FormType"), FormTypeName(code, lang));
                ds.post();
            }
        } else {
            ds.append();
            ds.setValue(QStringLiteral("Code"), code);
            ds.setValue(QStringLiteral("FormType"), FormTypeName(code, lang));
            try {
                ds.post();
            } catch (const QuillonError&) {
                // Another program opening the same new database may have stored the code first:
                // then it is there to be renamed, and only a code still missing is a real failure.
                ds.cancel();
                ds.refresh();
                if (!ds.locate(QStringLiteral("Code"), code))
                    throw;
                ds.edit();
                ds.setValue(QStringLiteral("FormType"), FormTypeName(code, lang));
                ds.post();
            }
        }
        // Returns to the first row after each code, which also leaves TTypes on its first row when
        // done.
        ds.first();
    }
}

void TData::ClearNullsBeforePost(Dataset& ds)
{
    // Runs before a post on stored fields only. An empty string or memo becomes NULL, a null
    // number 0, and a null boolean false; for example, a blank Name is stored as NULL. Other types
    // are left alone.
    for (const Field& f : ds.fields()) {
        if (!f.stored)
            continue;
        const QVariant v = ds.value(f.name);
        switch (f.type) {
        case FieldType::String:
        case FieldType::Memo:
            if (!v.isNull() && v.toString().isEmpty())
                ds.setValue(f.name, QVariant());
            break;
        case FieldType::Integer:
        case FieldType::Byte:
        case FieldType::Float:
            if (v.isNull())
                ds.setValue(f.name, 0);
            break;
        case FieldType::Boolean:
            if (v.isNull())
                ds.setValue(f.name, false);
            break;
        default:
            break;
        }
    }
}

void TData::TQuestionsAfterInsert(Dataset& ds)
{
    // A new question's Sequence is one past the survey's largest; for example, 4 gives 5.
    SQLTmp.close();
    SQLTmp.setText(sql(Sql::MaxQuestionSequence));
    SQLTmp.setParam(QStringLiteral("Survey"), ds.value(QStringLiteral("Survey")));
    SQLTmp.open();
    // SQLTmp is closed only after a row was read; with no row, Sequence is left as it is.
    if (SQLTmp.active() && !SQLTmp.eof()) {
        ds.setValue(QStringLiteral("Sequence"), SQLTmp.value(QStringLiteral("MaxSequence")).toInt() + 1);
        SQLTmp.close();
    }
    if (!TTypes.active())
        TTypes.open();
    // The default form type is the first row of TTypes, which is sorted by Code.
    TTypes.first();
    ds.setValue(QStringLiteral("FormType"), TTypes.value(QStringLiteral("Code")));
    ds.setValue(QStringLiteral("Complete"), false);
    ds.setValue(QStringLiteral("Required"), true);
}

void TData::TChoicesAfterInsert(Dataset& ds)
{
    // Numbers a new choice one past the largest Sequence within its question; without a result
    // row, Sequence is left untouched.
    SQLTmp.close();
    SQLTmp.setText(sql(Sql::MaxChoiceSequence));
    SQLTmp.setParam(QStringLiteral("Question"), ds.value(QStringLiteral("Question")));
    SQLTmp.open();
    if (!SQLTmp.active())
        return;
    if (!SQLTmp.eof()) {
        ds.setValue(QStringLiteral("Sequence"), SQLTmp.value(QStringLiteral("MaxSequence")).toInt() + 1);
        SQLTmp.close();
    }
}

void TData::TSurveysAfterScroll(Dataset&)
{
    // Reading the list here would scan every answer of the survey on each move through the
    // surveys; it is read again when the Responses tab shows it.
    QResponses.close();
}

qlonglong TData::CurrentSurveyId() const
{
    // Returns 0 when no survey is open or the list is empty.
    return TSurveys.active() && !TSurveys.isEmpty() ? TSurveys.value(QStringLiteral("RecId")).toLongLong() : 0;
}

bool TData::SurveyHasCollections() const
{
    // Answers from the open collections list when there is one; otherwise it asks the database
    // directly, and gives false when disconnected.
    if (QResponses.active())
        return !QResponses.isEmpty();
    if (!Conn.isConnected())
        return false;
    return Conn.scalar(sql(Sql::SurveyHasResponses), {{QStringLiteral("Survey"), CurrentSurveyId()}}).toInt() != 0;
}

void TData::OpenCollections()
{
    // Opens the list on the calling thread, where RowSource counts on Conn, unless it is already
    // open.
    if (Conn.isConnected() && !QResponses.active())
        QResponses.open();
}

void TData::ReadCollectionsInBackground()
{
    if (!Conn.isConnected())
        return;
    // At most one worker runs. A request during a read only sets m_collectionsAgain, and
    // collectionsArrived starts the next read.
    if (m_collectionsThread.joinable()) {
        m_collectionsAgain = true;
        return;
    }
    const qlonglong survey = CurrentSurveyId();
    const QString connection = Conn.connectionString();
    const int generation = m_generation;
    // The worker takes the survey, connection string and generation by value, so later moves or
    // closes do not change what it reads or how its result is judged.
    m_collectionsThread = std::thread([this, survey, connection, generation] {
        QList<QVariantList> rows;
        QString error;
        try {
            // The worker opens a connection of its own, named after this object's address in hex.
            Database db(QStringLiteral("collections-%1").arg(quintptr(this), 0, 16));
            db.setConnectionString(connection);
            db.connect();
            for (const DayCount& c : CountCollections(db, survey))
                rows << QVariantList{c.day, c.records};
        } catch (const QuillonError& e) {
            error = e.message();
        }
        // Rows or the error message are queued to this object's thread; only QuillonError is
        // caught here.
        QMetaObject::invokeMethod(
            this, [this, rows, survey, generation, error] { collectionsArrived(rows, survey, generation, error); },
            Qt::QueuedConnection);
    });
}

void TData::collectionsArrived(const QList<QVariantList>& rows, qlonglong survey, int generation, const QString& error)
{
    // Runs on the owner's thread after the worker queued its result; joining here waits only for
    // the worker's function to return.
    waitForCollections();
    // rows of another survey or of a database since closed are not shown
    const bool current = generation == m_generation && Conn.isConnected() && survey == CurrentSurveyId();
    // The rows are handed to RowSource through m_collectionRows for this one open, so the open
    // does not count again on Conn; the reset covers an open that did not take them.
    if (current && error.isEmpty()) {
        QResponses.close();
        m_collectionRows = rows;
        QResponses.open();
        m_collectionRows.reset();
    }
    // A request that came during the read starts a new read, and the signal waits for that read to
    // finish.
    if (m_collectionsAgain) {
        m_collectionsAgain = false;
        ReadCollectionsInBackground();
        return;
    }
    // the window's busy state ends either way
    emit collectionsRead(current ? error : QString());
}

void TData::waitForCollections()
{
    // Blocks until a running worker ends; does nothing when none was started or it was already
    // joined.
    if (m_collectionsThread.joinable())
        m_collectionsThread.join();
}

void TData::QResponsesBeforeOpen(Dataset& ds)
{
    // Sets the query text and field types for the collections list, with Survey set to 0 when no
    // survey is current.
    ds.setQuery(sql(Sql::CollectionsBySurvey),
                {{QStringLiteral("Collection"), FieldType::Date}, {QStringLiteral("Records"), FieldType::Integer}});
    const QVariant id = TSurveys.active() && !TSurveys.isEmpty() ? TSurveys.value(QStringLiteral("RecId")) : QVariant();
    ds.setParam(QStringLiteral("Survey"), id.isNull() ? QVariant(0) : id);
    const qlonglong survey = id.isNull() ? 0 : id.toLongLong();
    // Serves rows handed over by collectionsArrived once and then drops them; otherwise it counts
    // the collections on Conn during the open itself.
    ds.RowSource = [this, survey] {
        if (m_collectionRows) {
            QList<QVariantList> given = std::move(*m_collectionRows);
            m_collectionRows.reset();
            return given;
        }
        QList<QVariantList> rows;
        for (const DayCount& c : CountCollections(Conn, survey))
            rows << QVariantList{c.day, c.records};
        return rows;
    };
}

void TData::QResponsesAfterOpen(Dataset& ds)
{
    const bool pt = isPortuguese();
    if (Field* f = ds.findField(QStringLiteral("Collection")))
        f->displayLabel = pt ? QStringLiteral("Coleta") : QStringLiteral("Collection");
    if (Field* f = ds.findField(QStringLiteral("Records")))
        f->displayLabel = pt ? QStringLiteral("Registros") : QStringLiteral("Records");
}

} // namespace quillon
