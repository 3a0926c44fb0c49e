// The quick reader of the sync documents against Qt's reader: whatever the scanner accepts must read
// exactly as Qt's reader reads it, and whatever it declines still gets Qt's reading and messages.
#include "ReplyScanner.h"
#include "SyncDocuments.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <gtest/gtest.h>
#include <random>

using namespace quillon;

namespace {

// Null texts print as <null> and all others in double quotes, so in describe's output an empty
// text ("") and a null one never compare equal.
std::string show(const QString& s)
{
    return s.isNull() ? std::string("<null>") : '"' + s.toStdString() + '"';
}

std::string show(const std::optional<QString>& s)
{
    return s ? show(*s) : std::string("<none>");
}

// Appends one line per list: the kind label, then each record as
// [respondent,question,choice,answer]. The answer is looked up through the list with
// list.answer(r), not taken from the record itself.
void describeRecords(std::string& out, const char* kind, const RecordList& list)
{
    out += std::string("  ") + kind + ":";
    for (qsizetype i = 0; i < list.size(); ++i) {
        const SyncRecord& r = list.at(i);
        out += " [" + std::to_string(r.respondent) + "," + std::to_string(r.question) + "," + std::to_string(r.choice) +
               "," + show(list.answer(r).toString()) + "]";
    }
    out += "\n";
}

// Everything a reading gives, null texts told from empty ones, as one comparable text.
std::string describe(const ServiceReply& r)
{
    // Each scalar field gets its own line, so when two descriptions differ, the test's message
    // points at the field that differs.
    std::string out = "failure " + show(r.failure) + "\nversion " + show(r.version) + "\nerror " + show(r.error) +
                      "\ndataFile " + show(r.dataFile) + "\ntotalBytes " + show(r.totalBytes) + "\nsyncStamp " +
                      show(r.syncStamp) + "\n";
    for (const SessionInfo& s : r.sessions) {
        out += "session";
        // The nine attributes are shown in a fixed order. A null attribute shows as <null>, so an
        // attribute missing from the element is told apart from one given as "".
        for (const QString* a : {&s.Id, &s.SerialNumber, &s.Manufacturer, &s.Device_Model, &s.Android_Version,
                                 &s.Android_Id, &s.Account, &s.Operator, &s.Location})
            out += ' ' + show(*a);
        out += "\n";
        // Responses come before complements, so record order and which list a record lands in both
        // count in the comparison.
        describeRecords(out, "responses", *s.responses);
        describeRecords(out, "complements", *s.complements);
    }
    return out;
}

// Only the scanner's verdict is used here. The reading it fills into r is dropped, and readings
// are compared through ReadServiceReply instead.
bool scans(const QByteArray& bytes)
{
    ServiceReply r;
    return ScanServiceReply(bytes, &r);
}

// A reply of the service's own layout with every kind of text it may carry.
QByteArray richReply()
{
    // The asserts below expect two sessions and six responses in the first one. That holds only if
    // the Session nested inside Wrap adds its Responses to the enclosing session rather than
    // opening a third session. The Responses directly under Survey belongs to no session.
    return QByteArray(
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone='yes' ?>\r\n"
        "<!-- the service's note -->\n"
        "<Survey WS_VERSION=\"2.1\">\r\n"
        "  <DataFile>Responses</DataFile><DataFile>ignored</DataFile><TotalBytes></TotalBytes>\n"
        "  <Session Location='Rua &quot;A&quot;, 1' Id=\"17\" Operator=\"op&amp;1\" SerialNumber=\"\"\n"
        "           Manufacturer=\"Acme\tCo\r\nLtd\rX\" Account=\"ana&#9;&#10;&#13;x\" Device_Model = 'T&#x31;' >\n"
        "    <Responses><Respondent> 5 </Respondent><Question>12</Question><Choice>x9</Choice>"
        "<Answer> <b>bold</b> text &lt;&gt;&amp;&apos;&quot; ]] &#65;&#x1F600;&#13; </Answer></Responses>\n"
        "    <Responses>\n<Respondent>007</Respondent><Question>+3</Question><Choice>-0</Choice>"
        "<Answer>S\xC3\xA3o Paulo \xE2\x82\xAC \xF0\x9F\x98\x80 line\r\nbreak\rend</Answer></Responses>\n"
        "    <Responses><Respondent>2147483648</Respondent><Question>-2147483648</Question><Choice>1e3</Choice>"
        "<Answer><![CDATA[<raw> & \r\n ]] ]]></Answer><Answer>second answer wins</Answer><Other>x</Other>"
        "</Responses>\n"
        "    <Responses><Respondent/><Question>4<!-- c -->2</Question><Answer/></Responses>\n"
        "    <Responses />\n"
        "    <Wrap><Complements><Respondent>5</Respondent><Question>12</Question><Answer>c\xC2\x85\x7F</Answer>"
        "</Complements><Session Id=\"inner\"><Responses><Respondent>9</Respondent></Responses></Session></Wrap>\n"
        "  </Session >\n"
        "  <Responses><Respondent>1</Respondent></Responses>\n"
        "  <Error>busy &amp; <i>later</i></Error>\n"
        "  <Outer><Session><Complements><Answer>  </Answer></Complements></Session></Outer>\n"
        "  <SyncStamp>2026-01-02T03:04:05Z</SyncStamp>\n"
        "</Survey>\n<!-- after -->\n");
}

TEST(ReplyScanner, ReadsTheServicesLayoutAsQtsReaderDoes)
{
    // Each case must be accepted by the scanner and must read exactly as Qt's reader reads it. The
    // cases cover roots other than Survey, a Session as root, empty and CDATA-only texts, a nested
    // Session, non-ASCII digits and bare CR line ends.
    const QByteArray cases[] = {
        richReply(),
        "<Survey/>",
        "<Other><Unknown>1</Unknown></Other>",
        "<?xml version=\"1.0\"?><Session Id=\"root is no session\"><Responses><Question>1</Question></Responses>"
        "</Session>",
        "<S><DataFile/><Error></Error><SyncStamp><![CDATA[]]></SyncStamp><Session Id=\"\"><Session/></Session></S>",
        "<S WS_VERSION=\"\"><x><Session Id='1'><Responses><Answer>a</Answer></Responses></Session></x></S>",
        "<S><Session Id='1'><Complements><Question>\xD9\xA3</Question><Respondent>\xEF\xBC\x95</Respondent>"
        "<Answer>&#x10FFFD;&#x10000;&#xE000;&#xD7FF;&#160;</Answer></Complements></Session></S>",
        "<S>\r<Session\rId='a\r\n'\n>\r\n<Responses><Answer>\r\r\n\n</Answer></Responses></Session></S>",
    };
    for (const QByteArray& doc : cases) {
        // Acceptance is checked on its own: a declined document still gets Qt's reading, so the
        // comparison alone would pass without exercising the scanner.
        EXPECT_TRUE(scans(doc)) << doc.toStdString();
        EXPECT_EQ(describe(ReadServiceReply(doc)), describe(ReadServiceReplyWithQt(doc))) << doc.toStdString();
    }
    // and the rich reply reads as it should, not only as Qt's reader does
    const ServiceReply r = ReadServiceReply(richReply());
    ASSERT_EQ(r.sessions.size(), 2);
    const SessionInfo& s = r.sessions.at(0);
    EXPECT_EQ(s.Location, QStringLiteral("Rua \"A\", 1"));
    // Tab, CR LF and a lone CR inside an attribute value each become one space;
    // "Acme\tCo\r\nLtd\rX" reads "Acme Co Ltd X", with CR LF counting as a single break.
    EXPECT_EQ(s.Manufacturer, QStringLiteral("Acme Co Ltd X")) << "white space in a value reads as spaces";
    // White space written as character references (&#9;&#10;&#13;) is kept as tab, newline and CR,
    // unlike the literal white space above.
    EXPECT_EQ(s.Account, QStringLiteral("ana\t\n\rx")) << "referred white space stays";
    // Android_Id is not on the element, so it is null; SerialNumber="" is present, so it is empty
    // but not null.
    EXPECT_TRUE(s.Android_Id.isNull());
    EXPECT_FALSE(s.SerialNumber.isNull());
    ASSERT_EQ(s.responses->size(), 6);
    // In element text, CR LF and a lone CR both become LF.
    EXPECT_EQ(s.responses->answer(s.responses->at(1)).toString(),
              QString::fromUtf8("S\xC3\xA3o Paulo \xE2\x82\xAC \xF0\x9F\x98\x80 line\nbreak\nend"));
    // 2147483648 is one past the largest qint32, so the respondent reads as 0. The question on the
    // same record, -2147483648, is still in range.
    EXPECT_EQ(s.responses->at(2).respondent, 0) << "out of range";
    // "4<!-- c -->2" reads as 42: the comment is dropped and the digits on either side join.
    EXPECT_EQ(s.responses->at(3).question, 42) << "a comment splits no number";
    EXPECT_TRUE(r.totalBytes.has_value() && r.totalBytes->isNull());
    // Markup inside Error is dropped and its text kept, with &amp; decoded.
    EXPECT_EQ(r.error.value_or(QString()), QStringLiteral("busy & later"));
}

TEST(ReplyScanner, DeclinesWhatItDoesNotKnowAndQtsReaderHasTheLastWord)
{
    const struct
    {
        const char* what;
        QByteArray doc;
        const char* failure; // part of Qt's message; empty when the document is sound
    } cases[] = {
        {"empty", "", "Premature end of document"},
        {"white space only", " \n", "Premature end of document"},
        {"not XML", "Service Unavailable", "not a valid XML document"},
        {"cut off", "<Survey><Session Id=\"1\"><Responses><Question>1</Question>", "Premature end"},
        {"mismatched end", "<a><b></a></b>", "not a valid XML document"},
        {"second root", "<a/><b/>", "Extra content"},
        {"text after the root", "<a/>x", "Extra content"},
        {"text before the root", "x<a/>", "not a valid XML document"},
        {"bad UTF-8", "<S><Session Id='1'><Responses><Answer>a\xC3(</Answer></Responses></Session></S>",
         "incorrectly encoded"},
        {"overlong UTF-8", "<S><Error>\xC0\xAF</Error></S>", "incorrectly encoded"},
        {"surrogate in UTF-8", "<S><Error>\xED\xA0\x80</Error></S>", "incorrectly encoded"},
        {"control character", "<S><Error>a\x01</Error></S>", "not a valid XML document"},
        {"U+FFFE", "<S><Error>\xEF\xBF\xBE</Error></S>", "not a valid XML document"},
        {"]]> in text", "<S><Error>a]]>b</Error></S>", "]]>"},
        {"undeclared entity", "<S><Error>&x;</Error></S>", "ntity"},
        {"entity without ;", "<S><Error>&amp</Error></S>", "not a valid XML document"},
        {"reference to 0", "<S><Error>&#0;</Error></S>", "Invalid character reference"},
        {"reference out of range", "<S><Error>&#x110000;</Error></S>", "Invalid character reference"},
        {"reference with a capital X", "<S><Error>&#X41;</Error></S>", "not a valid XML document"},
        {"document type", "<!DOCTYPE s [<!ENTITY a \"b\">]><S><Error>&a;</Error></S>", "document type declaration"},
        {"duplicate attribute", "<S><Session Id='1' Id='2'/></S>", "redefined"},
        {"attributes run together", "<S><Session Id='1'Operator='2'/></S>", "not a valid XML document"},
        {"< in an attribute", "<S><Session Id='<'/></S>", "not a valid XML document"},
        {"unquoted attribute", "<S><Session Id=1/></S>", "not a valid XML document"},
        {"-- in a comment", "<S><!-- a -- b --></S>", "not a valid XML document"},
        {"declaration late", " <?xml version=\"1.0\"?><S/>", "XML declaration not at start"},
        {"version 1.1", "<?xml version=\"1.1\"?><S/>", "Unsupported XML version"},
        {"standalone maybe", "<?xml version=\"1.0\" standalone=\"maybe\"?><S/>", "Standalone"},
        {"undeclared prefix", "<S><x:Session Id='1'/></S>", "Namespace prefix"},
        {"CDATA outside the root", "<![CDATA[x]]><S/>", "not a valid XML document"},
        // sound documents the scanner leaves to Qt's reader
        {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><S><Error>\xE9</Error></S>", ""},
        {"a namespace",
         "<S xmlns=\"urn:x\" xmlns:q=\"urn:q\"><q:Session Id='1'><Responses><q:Answer>a</q:Answer>"
         "</Responses></q:Session></S>",
         ""},
        {"a processing instruction", "<S><?pi data?><Error>e</Error></S>", ""},
        {"a name beyond ASCII", "<S><Sess\xC3\xA3o/><Error>e</Error></S>", ""},
        {"a reference to a C1 control", "<S><Error>&#x85;</Error></S>", ""},
        {"a cut UTF-8 character after the root", "<S/>\xE2\x82", ""},
    };
    for (const auto& c : cases) {
        // Every case here, broken or sound, is declined by the scanner, so the reading that is
        // compared comes from Qt's reader.
        EXPECT_FALSE(scans(c.doc)) << c.what;
        const ServiceReply r = ReadServiceReply(c.doc);
        EXPECT_EQ(describe(r), describe(ReadServiceReplyWithQt(c.doc))) << c.what;
        // A non-empty fragment marks a broken document: the failure must contain it and no session
        // may be kept. An empty fragment means the document is sound and no failure may be
        // reported.
        if (*c.failure) {
            EXPECT_TRUE(r.failure.contains(QLatin1String(c.failure))) << c.what << ": " << r.failure.toStdString();
            EXPECT_TRUE(r.sessions.isEmpty()) << c.what;
        } else {
            EXPECT_TRUE(r.failure.isEmpty()) << c.what << ": " << r.failure.toStdString();
        }
    }
}

// Broken copies of a reply, byte by byte: what the scanner accepts still reads as Qt's reader reads
// it, and what it refuses fails as Qt's reader fails.
TEST(ReplyScanner, DamagedRepliesReadAsQtsReaderReadsThem)
{
    const QByteArray base = richReply();
    // One-byte and multi-byte fragments that touch markup, references, line ends and encoding.
    const char pieces[][8] = {"<",  ">",  "&",    ";",   "]",   "]]>",  "\r",    "\n",
                              "\"", "'",  "/",    "=",   " ",   "\xC3", "\xA3",  "\x01",
                              "x",  "&#", "<!--", "-->", "<a>", "</a>", "&amp;", "\xEF\xBF\xBF"};
    // A fixed seed makes every run apply the same edits, so a failing edit number repeats.
    std::mt19937 random(20260102);
    int accepted = 0;
    for (int i = 0; i < 3000; ++i) {
        QByteArray doc = base;
        // One to three edits per copy. At most 3 × 4 = 12 bytes are removed, so the long base
        // never becomes empty and the modulo on the next line never divides by zero.
        for (int edits = 1 + int(random() % 3); edits > 0; --edits) {
            const qsizetype at = qsizetype(random() % quint32(doc.size()));
            // Each edit either removes 1–4 bytes, inserts a whole fragment, or overwrites one byte
            // with a fragment's first byte.
            switch (random() % 3) {
            case 0:
                doc.remove(at, 1 + qsizetype(random() % 4));
                break;
            case 1:
                doc.insert(at, pieces[random() % (sizeof pieces / sizeof *pieces)]);
                break;
            default:
                // Only the first byte is written, so a multi-byte fragment leaves a lone byte
                // behind.
                doc[at] = pieces[random() % (sizeof pieces / sizeof *pieces)][0];
            }
        }
        // Every copy is compared, whether the scanner accepts it or not.
        if (scans(doc))
            ++accepted;
        const std::string fast = describe(ReadServiceReply(doc));
        const std::string qt = describe(ReadServiceReplyWithQt(doc));
        // ASSERT stops at the first mismatch and prints the edit number and the whole document.
        ASSERT_EQ(fast, qt) << "edit " << i << ":\n" << doc.toStdString();
    }
    // many copies stay sound (an edit inside a text), so the scanner's own reading is compared too
    EXPECT_GT(accepted, 150);
}

// The fuzzers' stored inputs, sound and broken replies gathered over time.
TEST(ReplyScanner, TheFuzzersInputsReadAsQtsReaderReadsThem)
{
    // QUILLON_TEST_DATA is pasted into the literal, so it must expand to a string literal.
    const QDir folder(QStringLiteral(QUILLON_TEST_DATA "/../fuzz/service_reply"));
    const QStringList names = folder.entryList(QDir::Files);
    // An empty or missing folder fails the test instead of passing with nothing checked.
    ASSERT_FALSE(names.isEmpty()) << folder.path().toStdString();
    for (const QString& name : names) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray doc = file.readAll();
        // No verdict from the scanner is required for these inputs; only the two readings must
        // agree.
        EXPECT_EQ(describe(ReadServiceReply(doc)), describe(ReadServiceReplyWithQt(doc))) << name.toStdString();
    }
}

// A device read a block at a time and never sought, so ReadRecordFile reads it with Qt's reader alone.
class SequentialBytes : public QIODevice
{
public:
    // The device opens itself, so it is ready to read as soon as it is built.
    explicit SequentialBytes(const QByteArray& bytes) : m_bytes(bytes) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    // The bytes not yet handed out, plus whatever QIODevice has already buffered.
    qint64 bytesAvailable() const override { return m_bytes.size() - m_at + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        // Copies at most max bytes from m_at onward; once m_at reaches the end, it returns 0.
        const qint64 n = std::min(max, qint64(m_bytes.size() - m_at));
        std::memcpy(data, m_bytes.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    // Writing is refused with -1.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qsizetype m_at = 0;
};

TEST(ReplyScanner, ImportFilesReadAsQtsReaderReadsThem)
{
    // Describes one read as ok or failed, the error text (null kept apart from empty), and the
    // records, so two reads can be compared as text.
    const auto read = [](QIODevice& device, const char* kind) {
        RecordList records;
        QString error;
        const bool ok = ReadRecordFile(device, QString::fromLatin1(kind), records, &error);
        std::string out = (ok ? "read " : "failed ") + show(error) + "\n";
        describeRecords(out, kind, records);
        return out;
    };
    // A mix of sound files, Responses nested at several depths, a cut-off file, a document type
    // and bad encoding. Each is read as both kinds.
    const QByteArray docs[] = {
        richReply(),
        "<x><Responses><Respondent>2</Respondent><Question>1</Question><Answer>a&amp;b</Answer></Responses>"
        "<y><Responses><Respondent>2</Respondent><Question>2</Question></Responses></y>"
        "<Responses><Respondent>8</Respondent><Question>1</Question></Responses></x>",
        "<Complements><Respondent>8</Respondent><Question>3</Question><Answer>c</Answer></Complements>",
        "<Responses><Respondent>1</Respondent>",
        "<!DOCTYPE x><Responses/>",
        "<Responses><Answer>\xC3(</Answer></Responses>",
    };
    for (const QByteArray& doc : docs) {
        for (const char* kind : {"Responses", "Complements"}) {
            // QBuffer needs a non-const QByteArray, so it gets a copy; the seekable buffer and the
            // sequential stream then read the same bytes.
            QByteArray copy = doc;
            QBuffer whole(&copy);
            whole.open(QIODevice::ReadOnly);
            SequentialBytes stream(doc);
            EXPECT_EQ(read(whole, kind), read(stream, kind)) << kind << ": " << doc.toStdString();
        }
    }
    // and the record file fuzzer's stored inputs
    const QDir corpus(QStringLiteral(QUILLON_TEST_DATA "/../fuzz/record_file"));
    // Unlike the reply corpus above, an empty folder here just checks nothing.
    for (const QString& name : corpus.entryList(QDir::Files)) {
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray doc = file.readAll();
        for (const char* kind : {"Responses", "Complements"}) {
            // The read for the previous kind left the file at its end, so it is rewound before the
            // next read.
            file.seek(0);
            SequentialBytes stream(doc);
            EXPECT_EQ(read(file, kind), read(stream, kind)) << name.toStdString() << " " << kind;
        }
    }
    RecordList records;
    // docs[1] holds three Responses, one nested inside y, and all three must be collected: the
    // nesting hides none of them.
    EXPECT_TRUE(ScanRecordFile(docs[1], u"Responses", &records));
    EXPECT_EQ(records.size(), 3);
}

} // namespace
