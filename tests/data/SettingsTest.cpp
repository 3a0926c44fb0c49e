/*
 * Tests how TData reads and writes the settings INI file named by appState().IniFileName: defaults
 * on a first run, key order and round trip of a write, owner-only permissions, parsing of stored
 * flags, refusal of a read-only file and survival of keys it does not own. ReadIniFile fills the
 * shared appState() supplied by the DataTest fixture, and WriteIniFile stores that state back. The
 * writeIni and readIni helpers bypass TData to prepare or inspect the raw file. A parameterised
 * suite feeds several stored texts through the same read checks.
 */
#include "DataFixture.h"
#include "Errors.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

using namespace quillon;
using namespace quillon::test;

namespace {

class SettingsTest : public DataTest
{
protected:
    // Truncates so that a shorter text never keeps trailing bytes of an earlier file; an ASSERT
    // failure here only returns from this helper, not from the calling test.
    void writeIni(const QString& text)
    {
        QFile f(appState().IniFileName);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    // Uses EXPECT because ASSERT cannot return from a function with a value; when the open fails,
    // readAll yields an empty text and the caller's comparison fails too.
    QString readIni()
    {
        QFile f(appState().IniFileName);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll());
    }
    // The object under test; its reads and writes go to the shared appState(), not to members of
    // its own.
    TData d;
};

// Depends on the fixture starting each test without an INI file; every value checked here is a
// built-in default.
TEST_F(SettingsTest, FirstRunTakesTheDefaults)
{
    ASSERT_FALSE(QFileInfo::exists(appState().IniFileName));
    d.ReadIniFile();
    const AppState& s = appState();
    EXPECT_EQ(s.DbDriver, QStringLiteral("ACCESS"));
    EXPECT_TRUE(s.IsAccess);
    EXPECT_FALSE(s.IsSqlServer);
    EXPECT_FALSE(s.IsMySql);
    EXPECT_EQ(s.DbDatabase, home() + QStringLiteral("/Documents/Quillon/Quillon.db"));
    EXPECT_EQ(s.AppLanguage, QStringLiteral("PT-BR"));
    EXPECT_TRUE(s.WebUsername.isEmpty());
    EXPECT_TRUE(s.WebPassword.isEmpty());
    EXPECT_FALSE(s.DbWinSecurity);
    EXPECT_EQ(s.WebEndpoint, QStringLiteral("http://localhost:8080/Quillon/websync.asp"));
    EXPECT_EQ(probeHost(), QStringLiteral("localhost"));
    EXPECT_EQ(s.SettingsFolder, home() + QStringLiteral("/.config/Norvane/Quillon"));
    // reading never creates the file
    EXPECT_FALSE(QFileInfo::exists(s.IniFileName));
}

// Sets values with characters that could upset an INI parser, then checks the raw text and a
// reread from a cleared state.
TEST_F(SettingsTest, WriteStoresEveryKeyInOrderAndReadsBack)
{
    d.ReadIniFile();
    AppState& s = appState();
    s.DbServer = QStringLiteral("srv");
    s.DbWinSecurity = true;
    s.DbUsername = QStringLiteral("sa");
    // The '=' and ';' must come back literally, as the expected "Password=p=w;d" line shows.
    s.DbPassword = QStringLiteral("p=w;d");
    s.AppLanguage = QStringLiteral("EN-US");
    // Unlike the sync password, the user name is stored as plain UTF-8 text.
    s.WebUsername = QStringLiteral("joão");
    // longer than 57 bytes: the encoded value must still sit on one line
    s.WebPassword = QStringLiteral("ção-") + QString(70, QLatin1Char('x'));
    d.WriteIniFile();

    const QString text = readIni();
    const QStringList expectedOrder = {
        "[MainData]", "Driver=ACCESS",  "Server=srv",   "WinSecurity=1", "Username=sa", "Password=p=w;d", "Database=",
        "[Options]",  "Language=EN-US", "[WebService]", "Username=joão", "Password=",   "Endpoint="};
    // Each piece is searched from one past the previous match, so a missing piece (-1) or one
    // found only earlier fails ASSERT_GE; the second "Password=" cannot match the [MainData] one.
    int at = 0;
    for (const QString& piece : expectedOrder) {
        const int next = int(text.indexOf(piece, at));
        ASSERT_GE(next, at) << piece.toStdString() << " out of order in\n" << text.toStdString();
        at = next + 1;
    }
    // The whole line must equal the key plus base64 of the UTF-8 bytes, so a wrapped or partial
    // encoding is not accepted.
    bool encodedOnOneLine = false;
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line == QStringLiteral("Password=") + QString::fromLatin1(s.WebPassword.toUtf8().toBase64()))
            encodedOnOneLine = true;
    EXPECT_TRUE(encodedOnOneLine) << text.toStdString();
    EXPECT_FALSE(text.contains(s.WebPassword)) << "the sync password is stored encoded";

    // A copy is taken because resetAppState clears the shared state that s refers to; SetUpFolders
    // runs again before the reread, as after a new start.
    const AppState written = s;
    resetAppState();
    SetUpFolders();
    d.ReadIniFile();
    EXPECT_EQ(appState().DbServer, written.DbServer);
    EXPECT_EQ(appState().DbWinSecurity, true);
    EXPECT_EQ(appState().DbUsername, written.DbUsername);
    EXPECT_EQ(appState().DbPassword, written.DbPassword);
    // No database path was set, so this compares the default path through the round trip.
    EXPECT_EQ(appState().DbDatabase, written.DbDatabase);
    EXPECT_EQ(appState().AppLanguage, QStringLiteral("EN-US"));
    EXPECT_EQ(appState().WebUsername, written.WebUsername);
    EXPECT_EQ(appState().WebPassword, written.WebPassword);
}

// The file may carry no group or other read and write bits, and the folder no group or other read
// and execute bits.
TEST_F(SettingsTest, FileAndFolderAreTheOwnersOnly)
{
    d.ReadIniFile();
    d.WriteIniFile();
    const auto filePerms = QFileInfo(appState().IniFileName).permissions();
    EXPECT_EQ(filePerms & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_TRUE(filePerms & QFile::WriteOwner);
    const auto dirPerms = QFileInfo(appState().SettingsFolder).permissions();
    EXPECT_EQ(dirPerms & (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther), 0);
}

// One stored INI text with the values expected after reading it; an empty database means the
// default path under home().
struct ParseCase
{
    const char* ini;
    const char* driver;
    bool isAccess, isSqlServer, isMySql;
    bool winSecurity;
    const char* language;
    const char* database; // empty: the default path
};

// Joins the settings fixture with gtest's parameter interface so each ParseCase gets a fresh
// fixture.
class SettingsParseTest : public SettingsTest, public ::testing::WithParamInterface<ParseCase>
{
};

TEST_P(SettingsParseTest, ReadsFlagsAndValuesAsStored)
{
    const ParseCase& c = GetParam();
    writeIni(QString::fromUtf8(c.ini));
    d.ReadIniFile();
    const AppState& s = appState();
    EXPECT_EQ(s.DbDriver, QString::fromLatin1(c.driver));
    EXPECT_EQ(s.IsAccess, c.isAccess);
    EXPECT_EQ(s.IsSqlServer, c.isSqlServer);
    EXPECT_EQ(s.IsMySql, c.isMySql);
    EXPECT_EQ(s.DbWinSecurity, c.winSecurity);
    EXPECT_EQ(s.AppLanguage, QString::fromLatin1(c.language));
    const QString db = QString::fromUtf8(c.database);
    EXPECT_EQ(s.DbDatabase, db.isEmpty() ? home() + QStringLiteral("/Documents/Quillon/Quillon.db") : db);
}

// Traced cases: "access" in lower case is kept but sets no engine flag; WinSecurity "yes" and "0"
// read false, "2" reads true; "pt-br" is kept as written; a missing Driver gives ACCESS.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsParseTest,
                         ::testing::Values(ParseCase{"[MainData]\nDriver=access\n", "access", false, false, false,
                                                     false, "PT-BR", "Quillon"},
                                           ParseCase{"[MainData]\nDriver=SQLSERVER\nWinSecurity=yes\n", "SQLSERVER",
                                                     false, true, false, false, "PT-BR", "Quillon"},
                                           ParseCase{"[MainData]\nDriver=MYSQL\nWinSecurity=2\nDatabase=survey\n",
                                                     "MYSQL", false, false, true, true, "PT-BR", "survey"},
                                           ParseCase{"[MainData]\nWinSecurity=0\n[Options]\nLanguage=pt-br\n", "ACCESS",
                                                     true, false, false, false, "pt-br", ""},
                                           ParseCase{"[Options]\nLanguage=EN-US\n", "ACCESS", true, false, false, false,
                                                     "EN-US", ""},
                                           ParseCase{"[MainData]\nDatabase=/data/x.db\n", "ACCESS", true, false, false,
                                                     false, "PT-BR", "/data/x.db"}));

// Only owner read is left, so WriteIniFile must throw a QuillonError whose message names the file,
// and the file must still hold its original bytes.
TEST_F(SettingsTest, AReadOnlyFileIsRefusedAndLeftAsItWas)
{
    writeIni(QStringLiteral("[Options]\nLanguage=EN-US\n"));
    QFile::setPermissions(appState().IniFileName, QFile::ReadOwner);
    d.ReadIniFile();
    appState().AppLanguage = QStringLiteral("PT-BR");
    try {
        d.WriteIniFile();
        FAIL() << "writing a read-only settings file must fail";
    } catch (const QuillonError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Unable to write to ") + appState().IniFileName);
    }
    // Write permission is restored before the raw text is compared.
    QFile::setPermissions(appState().IniFileName, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(readIni(), QStringLiteral("[Options]\nLanguage=EN-US\n"));
}

// Both a foreign section ([Extra]) and an unknown key inside a section TData writes ([Options]
// Theme) must be kept by a read-then-write.
TEST_F(SettingsTest, KeysOfOtherProgramsSurviveAWrite)
{
    writeIni(QStringLiteral("[Extra]\nKeep=me\n[Options]\nLanguage=EN-US\nTheme=dark\n"));
    d.ReadIniFile();
    d.WriteIniFile();
    const QString text = readIni();
    EXPECT_TRUE(text.contains(QStringLiteral("Keep=me")));
    EXPECT_TRUE(text.contains(QStringLiteral("Theme=dark")));
    EXPECT_TRUE(text.contains(QStringLiteral("Language=EN-US")));
}

} // namespace
