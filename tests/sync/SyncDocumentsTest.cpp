/*
 * Checks the sync document helpers from outside: text escaping, field formatting per column kind,
 * the request documents built from credentials, and reading service replies and import files. The
 * pure helpers are driven by tables of input and expected output. The table tests use SyncTest,
 * which opens a fresh database and a loopback service. They fill the tables through datasets and
 * raw SQL, run an upload, and compare each written file with a stored reference. The reply limit
 * is process-wide state, so the test that lowers it sets it back straight after the call.
 */
#include "SyncFixture.h"

#include <QBuffer>
#include <QDateTime>
#include <QXmlStreamReader>

using namespace quillon;
using namespace quillon::test;

namespace {

// Printable ASCII passes through unchanged, and the four markup characters become named entities.
// A backtick, control characters and non-ASCII characters become decimal references to their
// UTF-16 units, so "ç" gives "&#231;". An apostrophe is dropped rather than encoded, and a null
// string gives an empty one.
TEST(SyncDocumentsText, EscapeXmlTextKeepsThePrintableSetAndEncodesTheRest)
{
    const struct
    {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("Plain 0-9 ~|}{"), QStringLiteral("Plain 0-9 ~|}{")},
        {QStringLiteral("a\"b&c<d>e"), QStringLiteral("a&quot;b&amp;c&lt;d&gt;e")},
        {QStringLiteral("It's"), QStringLiteral("Its")},
        {QStringLiteral("`\n\r\t"), QStringLiteral("&#96;&#10;&#13;&#9;")},
        {QStringLiteral("ção"), QStringLiteral("&#231;&#227;o")},
        {QString::fromUtf8("\xF0\x9F\x98\x80"), QStringLiteral("&#55357;&#56832;")}, // outside the BMP: one per half
        {QString(), QString()},
    };
    // The input is streamed on failure so the report shows which row of the table broke.
    for (const auto& c : cases)
        EXPECT_EQ(EscapeXmlText(c.in), c.out) << c.in.toStdString();
}

TEST(SyncDocumentsText, FieldToXmlTextByColumnKind)
{
    // These are nulls that still carry a type, so FieldToXmlText sees a null value but can still
    // tell which kind of column it came from.
    const QVariant nullText(QMetaType(QMetaType::QString));
    const QVariant nullInt(QMetaType(QMetaType::Int));
    const QVariant nullBool(QMetaType(QMetaType::Bool));
    const QVariant nullDate(QMetaType(QMetaType::QDateTime));
    // Strings are trimmed before escaping, so "  Sim & Não \t" gives "Sim &amp; N&#227;o", and a
    // blank or null string gives nothing. Null numbers give "0" and a null boolean gives "false".
    // Dates carry seven fractional digits and a fixed "-00:00", so 7 ms becomes ".0070000", and a
    // null date is all zeros. Memo columns give an empty text even when they hold a value.
    const struct
    {
        FieldType type;
        QVariant value;
        QString out;
    } cases[] = {
        {FieldType::String, QStringLiteral("  Sim & Não \t"), QStringLiteral("Sim &amp; N&#227;o")},
        {FieldType::String, QStringLiteral("   "), QString()},
        {FieldType::String, nullText, QString()},
        {FieldType::Integer, -42, QStringLiteral("-42")},
        {FieldType::AutoInc, 7, QStringLiteral("7")},
        {FieldType::Byte, nullInt, QStringLiteral("0")},
        {FieldType::Boolean, true, QStringLiteral("true")},
        {FieldType::Boolean, nullBool, QStringLiteral("false")},
        {FieldType::DateTime, QDateTime(QDate(2018, 2, 14), QTime(9, 5, 3, 7)),
         QStringLiteral("2018-02-14T09:05:03.0070000-00:00")},
        {FieldType::DateTime, nullDate, QStringLiteral("0000-00-00T00:00:00.0000000-00:00")},
        {FieldType::Memo, QStringLiteral("long text"), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FieldToXmlText(c.type, c.value), c.out) << c.value.toString().toStdString();
}

// The two request documents share a root element that carries the credentials as attributes; only
// the Request child differs.
TEST(SyncDocumentsText, RequestsEscapeTheCredentials)
{
    EXPECT_EQ(DownloadRequestXml(QStringLiteral("ana"), QStringLiteral("pw")),
              QStringLiteral("<?xml version=\"1.0\" standalone=\"yes\"?><Survey Username=\"ana\" Password=\"pw\">"
                             "<Request>Responses</Request></Survey>"));
    // The DataFile attribute is built as table name, underscore, id and ".xml": "Responses" with
    // "17" gives "Responses_17.xml".
    EXPECT_EQ(DeleteRequestXml(QStringLiteral("ana"), QStringLiteral("pw"), QStringLiteral("Responses"),
                               QStringLiteral("17")),
              QStringLiteral("<?xml version=\"1.0\" standalone=\"yes\"?><Survey Username=\"ana\" Password=\"pw\">"
                             "<Request DataFile=\"Responses_17.xml\">Delete</Request></Survey>"));
    // a quote, "<" and "&" in a password still give a document that reads back to the same value
    const QString user = QStringLiteral("a\"n<a");
    // The password also holds an apostrophe, which these attributes must keep, since the value
    // read back has to match.
    const QString pass = QStringLiteral("p&\"<'w");
    for (const QString& doc : {DownloadRequestXml(user, pass),
                               DeleteRequestXml(user, pass, QStringLiteral("Complements"), QStringLiteral("3"))}) {
        QXmlStreamReader xml(doc);
        ASSERT_TRUE(xml.readNextStartElement()) << doc.toStdString();
        EXPECT_EQ(xml.attributes().value(QLatin1String("Username")).toString(), user);
        EXPECT_EQ(xml.attributes().value(QLatin1String("Password")).toString(), pass);
        // Reading on to the end checks that the whole document is well formed, not only the root
        // element the attributes were taken from.
        while (!xml.atEnd())
            xml.readNext();
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    }
}

// Sessions and records are found at any depth: one session sits inside Wrap, and its Responses sit
// inside x. Elements with unknown names, such as Other and SyncStamp, are passed over.
TEST(SyncDocumentsReply, ReadsTheRootPartsAndSessionsAnywhere)
{
    const ServiceReply r = ReadServiceReply(QByteArray(
        "<?xml version=\"1.0\"?><Reply WS_VERSION=\"2.1\"><DataFile>Responses</DataFile><DataFile>second</DataFile>"
        "<TotalBytes>1229</TotalBytes><Wrap><Session Id=\"17\" Operator=\"op1\" Location=\"Lab\" SerialNumber=\"S1\">"
        "<x><Responses><Respondent> 5 </Respondent><Question>12</Question><Choice>x9</Choice>"
        "<Answer> <b>bold</b> text </Answer><Other>ignored</Other></Responses></x>"
        "<Complements><Respondent>5</Respondent><Question>12</Question><Answer>c</Answer></Complements>"
        "</Session></Wrap><Session><Responses><Question>99999999999</Question></Responses></Session>"
        "<SyncStamp>2026-01-02T03:04:05Z</SyncStamp></Reply>"));
    ASSERT_TRUE(r.failure.isEmpty()) << r.failure.toStdString();
    // Each root-level field is optional, so value_or lets a missing one compare as an empty text
    // instead of throwing.
    EXPECT_EQ(r.version.value_or(QString()), QStringLiteral("2.1"));
    EXPECT_EQ(r.dataFile.value_or(QString()), QStringLiteral("Responses")) << "the first of a name counts";
    EXPECT_EQ(r.totalBytes.value_or(QString()), QStringLiteral("1229"));
    EXPECT_FALSE(r.error.has_value());
    ASSERT_EQ(r.sessions.size(), 2);
    const SessionInfo& s = r.sessions.at(0);
    EXPECT_EQ(s.Id, QStringLiteral("17"));
    EXPECT_EQ(s.Operator, QStringLiteral("op1"));
    EXPECT_EQ(s.Location, QStringLiteral("Lab"));
    EXPECT_TRUE(s.Manufacturer.isEmpty());
    ASSERT_EQ(s.responses->size(), 1);
    const SyncRecord& rec = s.responses->at(0);
    EXPECT_EQ(rec.respondent, 5);
    EXPECT_EQ(rec.question, 12);
    EXPECT_EQ(rec.choice, 0) << "a number that is not a number reads as 0";
    // The answer keeps the text of nested markup, spaces included, while the numeric fields around
    // it are trimmed (" 5 " reads as 5).
    EXPECT_EQ(s.responses->answer(rec).toString(), QStringLiteral(" bold text "));
    ASSERT_EQ(s.complements->size(), 1);
    EXPECT_EQ(s.complements->answer(s.complements->at(0)).toString(), QStringLiteral("c"));
    // a session without attributes; an out-of-range number and missing fields read as 0
    EXPECT_TRUE(r.sessions.at(1).Id.isEmpty());
    // 99999999999 does not fit an int, so it reads as 0 like any unreadable number. The missing
    // Respondent also gives 0.
    EXPECT_EQ(r.sessions.at(1).responses->at(0).question, 0);
    EXPECT_EQ(r.sessions.at(1).responses->at(0).respondent, 0);
}

// Whatever the cause, a bad reply gives only the failure text: no sessions and no Error value,
// even where the document holds an Error element before the point where reading stopped.
TEST(SyncDocumentsReply, BadRepliesGiveAFailureAndNothingElse)
{
    const struct
    {
        const char* what;
        QByteArray reply;
        const char* expected;
    } cases[] = {
        {"empty", QByteArray(), "not a valid XML document"},
        {"not XML", QByteArray("<html><body>Bad gateway"), "not a valid XML document"},
        {"plain text", QByteArray("Service Unavailable"), "not a valid XML document"},
        {"entity bomb",
         QByteArray("<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 "
                    "\"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">]><Survey><Error>&lol2;</Error>"
                    "<Session Id=\"1\"><Responses><Question>1</Question></Responses></Session></Survey>"),
         "document type declaration"},
        {"external entity",
         QByteArray("<?xml version=\"1.0\"?><!DOCTYPE s [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                    "<Survey><Error>&x;</Error></Survey>"),
         "document type declaration"},
        {"undeclared entity", QByteArray("<Survey><Error>&x;</Error></Survey>"), "ntity"},
        {"cut off", QByteArray("<Survey><Session Id=\"1\"><Responses><Question>1</Question>"),
         "not a valid XML document"},
    };
    for (const auto& c : cases) {
        const ServiceReply r = ReadServiceReply(c.reply);
        // "ntity" matches the reader's message whether it starts with "Entity" or "entity".
        EXPECT_TRUE(r.failure.contains(QLatin1String(c.expected))) << c.what << ": " << r.failure.toStdString();
        EXPECT_TRUE(r.sessions.isEmpty()) << c.what;
        EXPECT_FALSE(r.error.has_value()) << c.what;
    }
}

TEST(SyncDocumentsReply, ALimitStopsAnOversizedReplyBeforeItIsParsed)
{
    // TEST has no TearDown, so the limit is set back right after the one call it is meant for.
    SetReplyLimit(64);
    // The input is 100 spaces plus nine bytes, 109 in all, which is over 64, so the size check
    // refuses it before any XML is read.
    const ServiceReply r = ReadServiceReply(QByteArray(100, ' ') + "<Survey/>");
    SetReplyLimit(kMaxReplyBytes);
    EXPECT_TRUE(r.failure.contains(QLatin1String("larger than 64 bytes"))) << r.failure.toStdString();
}

// ReadRecordFile collects every element with the given name at any depth and skips the others.
// Here the nested Complements and the empty <Complements/> give two records, and Responses gives
// none.
TEST(SyncDocumentsReply, ImportFilesHoldTheirRecordsAnywhere)
{
    QByteArray bytes("<anything><a><Complements><Respondent>3</Respondent><Answer>x</Answer></Complements></a>"
                     "<Responses><Respondent>3</Respondent></Responses><Complements/></anything>");
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    RecordList records;
    QString error;
    ASSERT_TRUE(ReadRecordFile(buffer, QStringLiteral("Complements"), records, &error)) << error.toStdString();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records.at(0).respondent, 3);
    EXPECT_EQ(records.answer(records.at(0)).toString(), QStringLiteral("x"));

    QByteArray broken("<Responses><Respondent>3</Respondent>");
    QBuffer b2(&broken);
    b2.open(QIODevice::ReadOnly);
    RecordList none;
    // An unfinished document makes the call return false with the reason in the error text.
    EXPECT_FALSE(ReadRecordFile(b2, QStringLiteral("Responses"), none, &error));
    EXPECT_TRUE(error.contains(QLatin1String("not a valid XML document"))) << error.toStdString();
}

// ---- table documents, compared with stored reference files

class TableDocumentsTest : public SyncTest
{
protected:
    // Compares one written document with the reference file of the same name.
    void expectReference(const QString& file)
    {
        const QString written = readFile(dataFolder() + QLatin1Char('/') + file);
        // Only the reference is trimmed, so a trailing newline in the stored file does not count,
        // but the written file must match exactly.
        const QString expected = readFile(QStringLiteral(QUILLON_TEST_DATA "/sync/") + file).trimmed();
        EXPECT_EQ(written.toStdString(), expected.toStdString()) << file.toStdString();
    }
};

// The data covers the edge cases of the writers: credentials and names with markup characters, a
// tab and accents, a blank field, a NULL column, a question with no choices, a conditional, and
// operators with both full and NULL fields.
TEST_F(TableDocumentsTest, TheFiveDocumentsMatchTheirReferences)
{
    TData& d = openSync();
    // These replace the fixture's credentials, so the root attributes in every reference show the
    // escaped quote, "<", "&" and ">".
    appState().WebUsername = QStringLiteral("u\"s<&>");
    appState().WebPassword = QStringLiteral("p&\"w");
    newSurvey(QStringLiteral("  Pesquisa \"A\" & B's "));
    d.TSurveys.edit();
    d.TSurveys.setValue(QStringLiteral("Comments"), QStringLiteral("Café\tgrátis`"));
    d.TSurveys.setValue(QStringLiteral("Closing"), QStringLiteral("   "));
    d.TSurveys.post();
    const QVariant q1 = newQuestion(QStringLiteral("Idade <anos>"));
    newChoice(QStringLiteral("Sim & Não"));
    newChoice(QStringLiteral("Talvez"));
    newQuestion(QStringLiteral("Sem opções"));
    // The raw SQL reaches past the datasets to set a NULL that the dataset edits above do not set.
    d.Conn.exec(QStringLiteral("UPDATE Questions SET Complete = NULL, Label = 'L' WHERE RecId = 2"));
    d.Conn.exec(QStringLiteral("INSERT INTO Conditionals (Survey, Question, Choice, JumpTo) VALUES (1, 1, 1, 2)"));
    d.Conn.exec(QStringLiteral("INSERT INTO Operators ([User], [Password], [Location], [Target], [LastSync], [Log]) "
                               "VALUES ('op1', 'pw1', 'Centro', 3, '2018-02-14 09:05:03.007', 'long log'), "
                               "('op2', NULL, NULL, 0, NULL, NULL)"));
    // The datasets do not see rows added by raw SQL until they are refreshed.
    for (Dataset* ds : {&d.TQuestions, &d.TConditionals, &d.TOperators})
        ds->refresh();
    // The cursors are put back on the first rows so the upload starts from a known current record.
    d.TSurveys.first();
    d.TQuestions.first();

    auto& s = syncer();
    // Each upload request is answered with an empty service reply, so the run ends normally after
    // writing the documents.
    server.handler = [](const HttpRequest&) { return HttpAnswer{200, "OK", "text/xml", ServiceReplyXml(""), 0}; };
    s.RunUpload();
    for (const char* f : {"Surveys.xml", "Questions.xml", "Choices.xml", "Conditionals.xml", "Operators.xml"})
        expectReference(QString::fromLatin1(f));
    // No message means the upload finished without an error or a warning.
    EXPECT_TRUE(messages.isEmpty());
}

// With no rows, each document is just the root element, closed at once, with the fixture's
// credentials.
TEST_F(TableDocumentsTest, EmptyTablesGiveAnEmptyRoot)
{
    openSync();
    auto& s = syncer();
    server.handler = [](const HttpRequest&) { return HttpAnswer{200, "OK", "text/xml", ServiceReplyXml(""), 0}; };
    s.RunUpload();
    const QString emptyRoot =
        QStringLiteral("<?xml version=\"1.0\" standalone=\"yes\"?><Survey Username=\"ana\" Password=\"s3cret-pw\"/>");
    for (const char* f : {"Surveys.xml", "Questions.xml", "Choices.xml", "Conditionals.xml", "Operators.xml"})
        EXPECT_EQ(readFile(dataFolder() + QLatin1Char('/') + QString::fromLatin1(f)).toStdString(),
                  emptyRoot.toStdString())
            << f;
}

// A plain file is created where the folder should be, so writing a document inside it has to fail.
TEST_F(TableDocumentsTest, AFileThatCannotBeWrittenIsReportedAndLeavesNoFile)
{
    TData& d = openSync();
    newSurvey(QStringLiteral("S"));
    const QString folder = home() + QStringLiteral("/not-a-folder");
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The name is passed as "Surveys.txt", yet the reported file is "Surveys.xml". The failure is
    // shown as exactly one error message with one beep.
    DBtoXML(nullptr, d.TSurveys, arCurrent, folder, QStringLiteral("Surveys.txt"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first().kind, mtError);
    EXPECT_TRUE(messages.first().text.contains(QLatin1String("Surveys.xml"))) << messages.first().text.toStdString();
    EXPECT_EQ(beeps, 1);
}

} // namespace
