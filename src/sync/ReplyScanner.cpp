#include "ReplyScanner.h"

#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace quillon {

namespace {

bool isSpace(uchar c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The name characters taken: 2 may start a name (ASCII letters and "_"), 1 may follow (also digits,
// "-" and "."). A colon or a character beyond ASCII is left to Qt's reader, which knows namespaces.
constexpr std::array<uchar, 256> kName = [] {
    std::array<uchar, 256> t{};
    for (int c = 'A'; c <= 'Z'; ++c)
        t[size_t(c)] = 3;
    for (int c = 'a'; c <= 'z'; ++c)
        t[size_t(c)] = 3;
    t['_'] = 3;
    for (int c = '0'; c <= '9'; ++c)
        t[size_t(c)] = 1;
    t['-'] = 1;
    t['.'] = 1;
    return t;
}();

// The bytes of character data that need a closer look; every other one stands for itself.
constexpr std::array<bool, 256> kSpecial = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c)
        t[size_t(c)] = true;
    for (int c = 0x80; c < 0x100; ++c)
        t[size_t(c)] = true;
    t['<'] = t['&'] = t[']'] = true;
    return t;
}();

// The length of the UTF-8 sequence at p when it is a character a document may hold, else 0. The
// noncharacters are left to Qt's reader too: it refuses some of them.
int charLength(const uchar* p, const uchar* end)
{
    const uchar c = p[0];
    if (c < 0x80)
        return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' ? 1 : 0;
    const ptrdiff_t left = end - p;
    if (c >= 0xC2 && c <= 0xDF)
        return left >= 2 && (p[1] & 0xC0) == 0x80 ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80)
            return 0;
        if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0))
            return 0; // overlong, or a surrogate
        if (c == 0xEF && ((p[1] == 0xB7 && p[2] >= 0x90 && p[2] <= 0xAF) || (p[1] == 0xBF && p[2] >= 0xBE)))
            return 0; // U+FDD0..U+FDEF, U+FFFE, U+FFFF
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80)
            return 0;
        if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] >= 0x90))
            return 0;
        if ((p[1] & 0x0F) == 0x0F && p[2] == 0xBF && p[3] >= 0xBE)
            return 0; // U+xFFFE, U+xFFFF
        return 4;
    }
    return 0;
}

bool isReferableChar(char32_t v)
{
    // C0 and C1 controls by reference, and noncharacters, are left to Qt's reader
    if (v == 0x9 || v == 0xA || v == 0xD)
        return true;
    if (v < 0x20 || (v >= 0x7F && v <= 0x9F) || (v >= 0xD800 && v <= 0xDFFF) || (v >= 0xFDD0 && v <= 0xFDEF))
        return false;
    return v <= 0x10FFFF && (v & 0xFFFE) != 0xFFFE;
}

// The character of the reference at p (which is "&"), and its length in *length; 0 when it is not a
// reference the scanner takes: the five predefined entities and character references.
char32_t reference(const uchar* p, const uchar* end, int* length)
{
    const uchar* q = p + 1;
    if (q < end && *q == '#') {
        ++q;
        int base = 10;
        if (q < end && *q == 'x') {
            base = 16;
            ++q;
        }
        char32_t v = 0;
        int digits = 0;
        for (; q < end && *q != ';'; ++q) {
            int d = -1;
            if (*q >= '0' && *q <= '9')
                d = *q - '0';
            else if (base == 16 && *q >= 'a' && *q <= 'f')
                d = *q - 'a' + 10;
            else if (base == 16 && *q >= 'A' && *q <= 'F')
                d = *q - 'A' + 10;
            if (d < 0 || ++digits > 7)
                return 0;
            v = v * char32_t(base) + char32_t(d);
        }
        if (q >= end || digits == 0 || !isReferableChar(v))
            return 0;
        *length = int(q + 1 - p);
        return v;
    }
    static const struct
    {
        const char* name;
        char32_t value;
    } named[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    for (const auto& e : named) {
        const size_t n = std::strlen(e.name);
        if (size_t(end - q) >= n && std::memcmp(q, e.name, n) == 0) {
            *length = int(n + 1);
            return e.value;
        }
    }
    return 0;
}

enum class Run
{
    Text,
    Cdata,
    Attribute
};

// A text gathered from record to record without an allocation once it has grown.
class TextBuffer
{
public:
    void clear() { m_size = 0; }
    QStringView view() const { return QStringView(m_data.data(), m_size); }
    // Room for `n` more units; commit() then says how many were written.
    char16_t* reserve(qsizetype n)
    {
        if (m_size + n > qsizetype(m_data.size()))
            m_data.resize(size_t(std::max(m_size + n, qsizetype(m_data.size()) * 2)));
        return m_data.data() + m_size;
    }
    void commit(const char16_t* end) { m_size = end - m_data.data(); }

private:
    std::vector<char16_t> m_data;
    qsizetype m_size = 0;
};

// The same for a QString, which stays null until a character comes, as Qt's reader leaves it.
class StringSink
{
public:
    explicit StringSink(QString& s) : m_s(s) {}
    char16_t* reserve(qsizetype n)
    {
        m_at = m_s.size();
        m_s.resize(m_at + n);
        return reinterpret_cast<char16_t*>(m_s.data()) + m_at;
    }
    void commit(const char16_t* end) { m_s.resize(end - reinterpret_cast<const char16_t*>(m_s.constData())); }

private:
    QString& m_s;
    qsizetype m_at = 0;
};

// Appends checked bytes as the reader gives them: references resolved (not in CDATA), a line end
// ("\r\n" or "\r") as "\n", and in an attribute value every white space character as a space.
template <typename Sink> void appendDecoded(const uchar* p, const uchar* end, Run kind, Sink& out)
{
    if (p == end)
        return;
    // no character takes more UTF-16 units than it took bytes
    char16_t* d = out.reserve(end - p);
    while (p < end) {
        const uchar c = *p;
        if (c < 0x80) {
            if (c >= 0x20 && c != '&') {
                *d++ = c;
                ++p;
            } else if (c == '&' && kind != Run::Cdata) {
                int n = 0;
                const char32_t v = reference(p, end, &n);
                p += n;
                if (v > 0xFFFF) {
                    *d++ = QChar::highSurrogate(v);
                    *d++ = QChar::lowSurrogate(v);
                } else {
                    *d++ = char16_t(v);
                }
            } else if (c == '\r') {
                ++p;
                if (p < end && *p == '\n')
                    ++p;
                *d++ = kind == Run::Attribute ? u' ' : u'\n';
            } else {
                *d++ = kind == Run::Attribute && (c == '\t' || c == '\n') ? u' ' : c;
                ++p;
            }
        } else if (c < 0xE0) {
            *d++ = char16_t(((c & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
        } else if (c < 0xF0) {
            *d++ = char16_t(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
            p += 3;
        } else {
            const char32_t v = (char32_t(c & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
                               (char32_t(p[2] & 0x3F) << 6) | char32_t(p[3] & 0x3F);
            *d++ = QChar::highSurrogate(v);
            *d++ = QChar::lowSurrogate(v);
            p += 4;
        }
    }
    out.commit(d);
}

bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), size_t(a.size())) == 0;
}

class Scanner
{
public:
    enum class Token
    {
        Start,
        End,
        Text,
        Done,
        Declined
    };

    explicit Scanner(QByteArrayView bytes)
        : m_p(reinterpret_cast<const uchar*>(bytes.data())), m_end(m_p + bytes.size())
    {
    }

    // The byte order mark and the XML declaration, when there are; false to decline.
    bool prolog();
    Token next();

    // Of a Start: the element's name and attributes.
    QByteArrayView name() const { return m_name; }
    bool hasAttribute(QByteArrayView name) const { return find(name) != nullptr; }
    // Null when the element has no attribute of that name, as Qt's reader gives it.
    QString attribute(QByteArrayView name) const;

    // Of a Text: appends the text.
    template <typename Sink> void appendText(Sink& out) const { appendDecoded(m_textBegin, m_textEnd, m_textRun, out); }

    // After a Start: appends the text of the element and of its descendants, and stands on its end.
    template <typename Sink> bool elementText(Sink& out);
    bool skipElement();

private:
    struct Attribute
    {
        QByteArrayView name;
        const uchar* value;
        const uchar* valueEnd;
    };

    const Attribute* find(QByteArrayView name) const
    {
        for (const Attribute& a : m_attributes)
            if (sameName(a.name, name))
                return &a;
        return nullptr;
    }
    bool checkedRun(const uchar*& q, uchar stop) const;
    bool startTag();
    bool endTag();
    bool comment();
    bool cdata();

    const uchar* m_p;
    const uchar* const m_end;
    QVarLengthArray<QByteArrayView, 32> m_open; // the elements open, outermost first
    QVarLengthArray<Attribute, 16> m_attributes;
    QByteArrayView m_name;
    const uchar* m_textBegin = nullptr;
    const uchar* m_textEnd = nullptr;
    Run m_textRun = Run::Text;
    bool m_sawRoot = false;
    bool m_closeNext = false; // an empty element's end comes next
};

bool Scanner::prolog()
{
    if (m_end - m_p >= 3 && m_p[0] == 0xEF && m_p[1] == 0xBB && m_p[2] == 0xBF)
        m_p += 3;
    if (m_end - m_p < 6 || std::memcmp(m_p, "<?xml", 5) != 0 || !isSpace(m_p[5]))
        return true;
    const uchar* q = m_p + 5;
    const auto spaces = [&] {
        const uchar* from = q;
        while (q < m_end && isSpace(*q))
            ++q;
        return q > from;
    };
    const auto word = [&](const char* w) {
        const size_t n = std::strlen(w);
        if (size_t(m_end - q) < n || std::memcmp(q, w, n) != 0)
            return false;
        q += n;
        return true;
    };
    const auto value = [&](QByteArrayView* v) {
        spaces();
        if (!word("="))
            return false;
        spaces();
        if (q >= m_end || (*q != '"' && *q != '\''))
            return false;
        const uchar quote = *q++;
        const uchar* from = q;
        while (q < m_end && *q != quote && *q >= 0x20 && *q < 0x7F && *q != '<')
            ++q;
        if (q >= m_end || *q != quote)
            return false;
        *v = QByteArrayView(from, q - from);
        ++q;
        return true;
    };
    QByteArrayView v;
    spaces();
    if (!word("version") || !value(&v) || v != "1.0")
        return false;
    bool spaced = spaces();
    if (spaced && word("encoding")) {
        if (!value(&v) || v.compare("utf-8", Qt::CaseInsensitive) != 0)
            return false;
        spaced = spaces();
    }
    if (spaced && word("standalone")) {
        if (!value(&v) || (v != "yes" && v != "no"))
            return false;
        spaces();
    }
    if (!word("?>"))
        return false;
    m_p = q;
    return true;
}

// Checks character data up to `stop` ("<" for text, the quote for an attribute value): the
// characters, the references and no "]]>". Leaves q on the stop or at the end.
bool Scanner::checkedRun(const uchar*& q, uchar stop) const
{
    while (q < m_end) {
        const uchar c = *q;
        if (!kSpecial[c] && c != stop) {
            ++q;
            continue;
        }
        if (c == stop)
            return true;
        if (c == '<')
            return false;
        if (c == '&') {
            int n = 0;
            if (!reference(q, m_end, &n))
                return false;
            q += n;
        } else if (c == ']') {
            if (m_end - q >= 3 && q[1] == ']' && q[2] == '>')
                return false;
            ++q;
        } else {
            const int n = charLength(q, m_end);
            if (n == 0)
                return false;
            q += n;
        }
    }
    return stop == '<';
}

bool Scanner::startTag()
{
    if (m_open.isEmpty() && m_sawRoot)
        return false; // a second root
    const uchar* q = m_p + 1;
    if (!(kName[*q] & 2))
        return false;
    const uchar* from = q++;
    while (q < m_end && (kName[*q] & 1))
        ++q;
    m_name = QByteArrayView(from, q - from);
    if (!m_attributes.isEmpty())
        m_attributes.clear();
    for (;;) {
        const uchar* before = q;
        while (q < m_end && isSpace(*q))
            ++q;
        if (q >= m_end)
            return false;
        if (*q == '>') {
            ++q;
            break;
        }
        if (*q == '/') {
            if (q + 1 >= m_end || q[1] != '>')
                return false;
            q += 2;
            m_closeNext = true;
            break;
        }
        if (q == before || !(kName[*q] & 2))
            return false;
        from = q++;
        while (q < m_end && (kName[*q] & 1))
            ++q;
        const QByteArrayView name(from, q - from);
        // a namespace declaration changes what the names mean
        if (name == "xmlns" || find(name))
            return false;
        while (q < m_end && isSpace(*q))
            ++q;
        if (q >= m_end || *q != '=')
            return false;
        ++q;
        while (q < m_end && isSpace(*q))
            ++q;
        if (q >= m_end || (*q != '"' && *q != '\''))
            return false;
        const uchar quote = *q++;
        const uchar* value = q;
        if (!checkedRun(q, quote) || q >= m_end)
            return false;
        m_attributes.append({name, value, q});
        ++q;
    }
    m_p = q;
    m_open.append(m_name);
    m_sawRoot = true;
    return true;
}

bool Scanner::endTag()
{
    if (m_open.isEmpty())
        return false;
    // the name must be that of the element open, and end there
    const QByteArrayView open = m_open.last();
    const uchar* q = m_p + 2;
    if (m_end - q <= open.size() || std::memcmp(q, open.data(), size_t(open.size())) != 0)
        return false;
    q += open.size();
    while (q < m_end && isSpace(*q))
        ++q;
    if (q >= m_end || *q != '>')
        return false;
    m_p = q + 1;
    m_name = open;
    m_open.removeLast();
    return true;
}

bool Scanner::comment()
{
    const uchar* q = m_p + 4;
    while (q < m_end) {
        if (*q == '-' && m_end - q >= 2 && q[1] == '-') {
            if (m_end - q < 3 || q[2] != '>')
                return false; // "--" inside a comment
            m_p = q + 3;
            return true;
        }
        const int n = charLength(q, m_end);
        if (n == 0)
            return false;
        q += n;
    }
    return false;
}

bool Scanner::cdata()
{
    const uchar* q = m_p + 9;
    const uchar* from = q;
    while (q < m_end) {
        if (*q == ']' && m_end - q >= 3 && q[1] == ']' && q[2] == '>') {
            m_textBegin = from;
            m_textEnd = q;
            m_textRun = Run::Cdata;
            m_p = q + 3;
            return true;
        }
        const int n = charLength(q, m_end);
        if (n == 0)
            return false;
        q += n;
    }
    return false;
}

Scanner::Token Scanner::next()
{
    if (m_closeNext) {
        m_closeNext = false;
        m_open.removeLast();
        return Token::End;
    }
    for (;;) {
        if (m_p >= m_end)
            return m_open.isEmpty() && m_sawRoot ? Token::Done : Token::Declined;
        if (*m_p != '<') {
            const uchar* from = m_p;
            const uchar* q = m_p;
            if (!checkedRun(q, '<'))
                return Token::Declined;
            m_p = q;
            if (m_open.isEmpty()) {
                // outside the root only white space may stand
                for (const uchar* c = from; c < q; ++c)
                    if (!isSpace(*c))
                        return Token::Declined;
                continue;
            }
            m_textBegin = from;
            m_textEnd = q;
            m_textRun = Run::Text;
            return Token::Text;
        }
        if (m_end - m_p < 2)
            return Token::Declined;
        switch (m_p[1]) {
        case '/':
            return endTag() ? Token::End : Token::Declined;
        case '!':
            if (m_end - m_p >= 4 && std::memcmp(m_p, "<!--", 4) == 0) {
                if (!comment())
                    return Token::Declined;
                continue;
            }
            if (!m_open.isEmpty() && m_end - m_p >= 9 && std::memcmp(m_p, "<![CDATA[", 9) == 0)
                return cdata() ? Token::Text : Token::Declined;
            return Token::Declined; // a document type declaration, or a mistake
        case '?':
            return Token::Declined; // a processing instruction, or a declaration out of place
        default:
            return startTag() ? Token::Start : Token::Declined;
        }
    }
}

QString Scanner::attribute(QByteArrayView name) const
{
    const Attribute* a = find(name);
    if (!a)
        return QString();
    QString out = QStringLiteral(""); // present, if empty: not null
    StringSink sink(out);
    appendDecoded(a->value, a->valueEnd, Run::Attribute, sink);
    return out;
}

template <typename Sink> bool Scanner::elementText(Sink& out)
{
    for (int level = 1;;) {
        switch (next()) {
        case Token::Text:
            appendText(out);
            break;
        case Token::Start:
            ++level;
            break;
        case Token::End:
            if (--level == 0)
                return true;
            break;
        default:
            return false;
        }
    }
}

bool Scanner::skipElement()
{
    for (int level = 1;;) {
        switch (next()) {
        case Token::Text:
            break;
        case Token::Start:
            ++level;
            break;
        case Token::End:
            if (--level == 0)
                return true;
            break;
        default:
            return false;
        }
    }
}

// A record's number: the plain decimal form read here, anything else as RecordNumber reads it.
qint32 fieldNumber(QStringView text)
{
    const qsizetype n = text.size();
    const bool minus = n > 0 && text[0] == u'-';
    qsizetype i = minus ? 1 : 0;
    if (n - i < 1 || n - i > 9)
        return RecordNumber(text);
    qint32 v = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return RecordNumber(text);
        v = v * 10 + (c - u'0');
    }
    return minus ? -v : v;
}

// Texts reused from record to record, so that a record costs no allocation.
struct FieldBuffers
{
    TextBuffer number;
    TextBuffer answer;
};

// One record element, its start just read: the last of each field counts, other elements are
// passed over, as the reader of Qt does it.
bool readRecord(Scanner& s, RecordList& into, FieldBuffers& b)
{
    qint32 numbers[3] = {0, 0, 0}; // respondent, question, choice
    b.answer.clear();
    for (;;) {
        switch (s.next()) {
        case Scanner::Token::Text:
            break;
        case Scanner::Token::End:
            into.add(numbers[0], numbers[1], numbers[2], b.answer.view());
            return true;
        case Scanner::Token::Start: {
            const QByteArrayView name = s.name();
            int field = -1;
            if (sameName(name, "Respondent"))
                field = 0;
            else if (sameName(name, "Question"))
                field = 1;
            else if (sameName(name, "Choice"))
                field = 2;
            else if (sameName(name, "Answer"))
                field = 3;
            if (field < 0) {
                if (!s.skipElement())
                    return false;
                break;
            }
            TextBuffer& text = field == 3 ? b.answer : b.number;
            text.clear();
            if (!s.elementText(text))
                return false;
            if (field < 3)
                numbers[field] = fieldNumber(text.view());
            break;
        }
        default:
            return false;
        }
    }
}

} // namespace

bool ScanServiceReply(QByteArrayView bytes, ServiceReply* reply)
{
    Scanner s(bytes);
    if (!s.prolog())
        return false;
    FieldBuffers buffers;
    int depth = 0;
    int sessionDepth = 0;
    SessionInfo session;
    for (;;) {
        switch (s.next()) {
        case Scanner::Token::Declined:
            return false;
        case Scanner::Token::Done:
            return true;
        case Scanner::Token::Text:
            continue;
        case Scanner::Token::End:
            if (sessionDepth > 0 && depth == sessionDepth) {
                reply->sessions.append(std::move(session));
                session = SessionInfo();
                sessionDepth = 0;
            }
            --depth;
            continue;
        case Scanner::Token::Start:
            break;
        }
        ++depth;
        const QByteArrayView name = s.name();
        if (depth == 1) {
            if (s.hasAttribute("WS_VERSION"))
                reply->version = s.attribute("WS_VERSION");
            continue;
        }
        if (depth == 2) {
            std::optional<QString>* part = nullptr;
            if (name == "Error")
                part = &reply->error;
            else if (name == "DataFile")
                part = &reply->dataFile;
            else if (name == "TotalBytes")
                part = &reply->totalBytes;
            else if (name == "SyncStamp")
                part = &reply->syncStamp;
            if (part) {
                QString text;
                StringSink sink(text);
                if (!s.elementText(sink))
                    return false;
                if (!part->has_value())
                    *part = text;
                --depth;
                continue;
            }
        }
        if (sessionDepth == 0 && sameName(name, "Session")) {
            sessionDepth = depth;
            session.Id = s.attribute("Id");
            session.SerialNumber = s.attribute("SerialNumber");
            session.Manufacturer = s.attribute("Manufacturer");
            session.Device_Model = s.attribute("Device_Model");
            session.Android_Version = s.attribute("Android_Version");
            session.Android_Id = s.attribute("Android_Id");
            session.Account = s.attribute("Account");
            session.Operator = s.attribute("Operator");
            session.Location = s.attribute("Location");
            continue;
        }
        const bool responses = sameName(name, "Responses");
        if (sessionDepth > 0 && (responses || sameName(name, "Complements"))) {
            if (!readRecord(s, responses ? *session.responses : *session.complements, buffers))
                return false;
            --depth;
        }
    }
}

bool ScanRecordFile(QByteArrayView bytes, QStringView kind, RecordList* records)
{
    const QByteArray name = kind.toUtf8();
    Scanner s(bytes);
    if (!s.prolog())
        return false;
    FieldBuffers buffers;
    for (;;) {
        switch (s.next()) {
        case Scanner::Token::Declined:
            return false;
        case Scanner::Token::Done:
            return true;
        case Scanner::Token::Start:
            if (sameName(s.name(), name) && !readRecord(s, *records, buffers))
                return false;
            break;
        default:
            break;
        }
    }
}

} // namespace quillon
