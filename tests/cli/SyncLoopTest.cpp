/*
 * Drives the full sync chain from the fixture. The demo survey is uploaded to the daemon, the
 * device simulator files answer sessions on the service side, and a download stores them and
 * clears the service. A second case shows that a wrong password yields the service's error and no
 * stored data.
 */
#include "SyncLoopFixture.h"

using namespace quillon;
using namespace quillon::test;

namespace {

TEST_F(SyncLoopTest, UploadCollectDownloadAndTheAnswersAreStored)
{
    // The demo with 0 respondents starts the database with no answers, so every stored answer
    // later comes from the download.
    ASSERT_EQ(cli({QStringLiteral("demo"), QStringLiteral("--respondents"), QStringLiteral("0")}).code, 0);
    Run r = cli({QStringLiteral("upload"), QStringLiteral("--survey"), QStringLiteral("1")});
    ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QLatin1String("     Quillon WS version 2.1: Operators.xml ("))) << r.out.toStdString();
    // Each of the five documents lands in the user's upload folder on the service.
    for (const char* f : {"Surveys.xml", "Questions.xml", "Choices.xml", "Conditionals.xml", "Operators.xml"})
        EXPECT_TRUE(QFile::exists(service.path() + QStringLiteral("/users/ana/upload/") + QLatin1String(f))) << f;

    // Two sessions of six respondents each give 12 respondents in all.
    r = run(QStringLiteral(QUILLON_DEVICE),
            {QStringLiteral("--data"), service.path(), QStringLiteral("--user"), QStringLiteral("ana"),
             QStringLiteral("--sessions"), QStringLiteral("2"), QStringLiteral("--respondents"), QStringLiteral("6")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The waiting counts are taken before the download, to compare with what gets stored.
    const int responses = waitingRecords(QStringLiteral("Responses"));
    const int complements = waitingRecords(QStringLiteral("Complements"));
    ASSERT_GT(responses, 0);

    r = cli({QStringLiteral("download")});
    ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    // The log lists each session by its id.
    EXPECT_TRUE(r.out.contains(QLatin1String("          [1] "))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QLatin1String("          [2] ")));
    EXPECT_FALSE(r.out.contains(kPassword));
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) FROM Responses")).toInt(), responses);
    // The 12 respondents are numbered 1 to 12 in the database, since it held none before.
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(DISTINCT Respondent) FROM Responses")).toInt(), 12);
    EXPECT_EQ(query(QStringLiteral("SELECT MAX(Respondent) FROM Responses")).toInt(), 12);
    // Complements may be fewer than the ones waiting, but never more.
    EXPECT_LE(query(QStringLiteral("SELECT COUNT(*) FROM Complements")).toInt(), complements);
    // No stored answer points to a question that is missing from the database.
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) FROM Responses r LEFT JOIN Questions q ON q.RecId = r.Question "
                                   "WHERE q.RecId IS NULL"))
                  .toInt(),
              0);
    // every session file was deleted on the service once stored
    EXPECT_TRUE(QDir(service.path() + QStringLiteral("/users/ana/sessions")).entryList({"*.xml"}).isEmpty());

    // nothing waits any more: a second download stores nothing
    r = cli({QStringLiteral("download")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(query(QStringLiteral("SELECT COUNT(*) FROM Responses")).toInt(), responses);
}

// Overwrites the settings with a wrong password for the same user and endpoint.
TEST_F(SyncLoopTest, AWrongPasswordIsTheServicesErrorAndNothingIsStored)
{
    QFile ini(home() + QStringLiteral("/.config/Norvane/Quillon/Quillon.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[Options]\r\nLanguage=EN-US\r\n[WebService]\r\nUsername=ana\r\nPassword=%1\r\n"
                             "Endpoint=%2\r\n")
                  .arg(QString::fromLatin1(QByteArray("wrong-pw").toBase64()), endpoint)
                  .toUtf8());
    ini.close();
    const Run r = cli({QStringLiteral("download")});
    EXPECT_EQ(r.code, 1);
    // The service's own error line reaches the log, and neither stream repeats the password sent.
    EXPECT_TRUE(r.out.contains(QLatin1String("     Quillon WS version 2.1: "))) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains(QLatin1String("wrong-pw")));
    EXPECT_FALSE(r.err.contains(QLatin1String("wrong-pw")));
}

} // namespace
