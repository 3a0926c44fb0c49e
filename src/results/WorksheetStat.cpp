/*
 * Writes a survey's worksheet answers as an SPSS (.sav) or Stata (.dta) data file through
 * ReadStat. WorksheetStatLayout builds the variables: the respondent, the import time, then one
 * per question sequence, or one per choice for form types 2, 4 and 5, each with a unique legal
 * name and a label cut to the format's limits. WriteWorksheetStat routes each answer of
 * ForEachWorksheetRespondent to its variable, parsing numbers, dates and times from the typed
 * text, and stores each case in a temporary file, because ReadStat needs the number of cases
 * before the first one. Once the pass ends, the cases are copied through a buffered sink into a
 * QSaveFile, so the file appears only when complete; a stop or an error cancels it.
 */
#include "WorksheetStat.h"

#include "AppState.h"
#include "Database.h"
#include "Errors.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QVariant>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <readstat.h>
#include <string>
#include <vector>

namespace quillon {

namespace {

bool Portuguese(const WorksheetRequest& r)
{
    // An explicit language is compared with "PT-BR" exactly; any other non-empty value gives
    // English labels.
    return r.language.isEmpty() ? isPortuguese() : r.language == QLatin1String("PT-BR");
}

// Answers are VARCHAR (50): fifty characters of UTF-8 take at most this many bytes.
constexpr int kTextBytes = 50 * 4;

// The longest texts the formats keep: Stata's variable labels count characters, SPSS's labels
// bytes (a value label longer than 120 bytes is cut by SPSS itself).
constexpr int kStataLabelChars = 80;
constexpr int kSpssLabelBytes = 255;
constexpr int kSpssValueLabelBytes = 120;
constexpr int kSpssFileLabelBytes = 64;

// The UTF-8 of `text` cut to at most `bytes` bytes at a character's boundary.
QByteArray Utf8Within(const QString& text, int bytes)
{
    // Counts bytes, not characters, because the SPSS limits are byte limits.
    QByteArray u = text.toUtf8();
    if (u.size() <= bytes)
        return u;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut lands on a character's lead
    // byte. With a limit of 5 and a two-byte character in bytes 4 and 5, byte 5 is a continuation
    // byte, so the result keeps 4 bytes and drops the whole character.
    int end = bytes;
    while (end > 0 && (uchar(u[end]) & 0xC0) == 0x80)
        --end;
    u.truncate(end);
    return u;
}

QByteArray LabelBytes(const QString& text, StatFormat format, bool valueLabel = false)
{
    // Stata is cut by characters first. The byte bound of four per character then only guards the
    // cut with whole characters.
    if (format == StatFormat::Stata)
        return Utf8Within(text.left(kStataLabelChars), 4 * kStataLabelChars);
    return Utf8Within(text, valueLabel ? kSpssValueLabelBytes : kSpssLabelBytes);
}

// The words either package keeps for itself, in capitals: a name may not be one of them.
const QSet<QByteArray>& ReservedNames()
{
    static const QSet<QByteArray> words = {// SPSS
                                           "ALL", "AND", "BY", "EQ", "GE", "GT", "LE", "LT", "NE", "NOT", "OR", "TO",
                                           "WITH",
                                           // Stata
                                           "BYTE", "DOUBLE", "FLOAT", "IF", "IN", "INT", "LONG", "STRL", "USING"};
    return words;
}

bool Taken(const QByteArray& name, const QSet<QByteArray>& taken)
{
    // Names are compared in capitals, and `taken` stores them in capitals, so "age" and "AGE"
    // collide as both packages require.
    const QByteArray upper = name.toUpper();
    if (taken.contains(upper) || ReservedNames().contains(upper))
        return true;
    // Stata's str1 ... str2045
    static const QRegularExpression str(QStringLiteral("^STR[0-9]+$"));
    // Rejects names such as "str5" and "STR2045", which Stata reads as string types.
    return str.match(QString::fromLatin1(upper)).hasMatch();
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
qint64 DaysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // Counts years from March so that a leap day is the last day of its year. An era is 400 years
    // of 146097 days, and the final offset moves day zero to 1970-01-01. Traced for 1970-01-01: y
    // becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4*146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

bool ValidDate(int y, int m, int d)
{
    // QDate supplies the month's length, so leap years decide whether 29/02 is accepted.
    return y >= 1 && m >= 1 && m <= 12 && d >= 1 && d <= QDate(y, m, 1).daysInMonth();
}

// SPSS counts seconds from 14 October 1582, Stata days (dates) or milliseconds (times) from 1960.
const qint64 kSpssEpochDays = DaysFromCivil(1582, 10, 14);
// Both epochs are negative day counts before 1970, and conversions subtract them. For 01/01/1970,
// Stata stores 0 - (-3653) = 3653 days.
const qint64 kStataEpochDays = DaysFromCivil(1960, 1, 1);

QByteArray Trimmed(const QByteArray& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && uchar(s[b]) <= ' ')
        ++b;
    while (e > b && uchar(s[e - 1]) <= ' ')
        --e;
    // The view shares `s`'s bytes without copying, so it is valid only while `s` is.
    return QByteArray::fromRawData(s.constData() + b, e - b);
}

// A number as typed on the device: digits with "." or "," before the decimals.
bool ParseNumber(const QByteArray& text, double* out)
{
    const QByteArray t = Trimmed(text);
    if (t.isEmpty() || t.size() > 40)
        return false;
    char buf[48];
    int n = 0;
    int points = 0;
    // A "," or a "." becomes ".", so "3,5" and "3.5" both give 3.5. Any letter other than e/E
    // rejects the text, and so do two separators, as in "1.2.3". The 40-byte limit above keeps
    // `buf` from overflowing.
    for (const char ch : t) {
        if (ch == ',' || ch == '.') {
            buf[n++] = '.';
            ++points;
        } else if ((ch >= '0' && ch <= '9') || ch == '-' || ch == '+' || ch == 'e' || ch == 'E') {
            buf[n++] = ch;
        } else {
            return false;
        }
    }
    if (points > 1)
        return false;
    // std::from_chars does not accept a leading "+", so it is skipped. Text that is only a sign or
    // an exponent fails the parse, and so does a leftover character.
    const char* begin = buf[0] == '+' ? buf + 1 : buf;
    double v = 0;
    const auto r = std::from_chars(begin, buf + n, v);
    if (r.ec != std::errc() || r.ptr != buf + n || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

// Reads digits at `at` up to `sep` (or the end), 1 to `most` of them.
bool Digits(const QByteArray& t, qsizetype& at, char sep, int most, int* out)
{
    int v = 0, n = 0;
    // Stops at `sep` without consuming it, so the caller checks and steps over the separator
    // itself. More than `most` digits, or a non-digit, fails.
    while (at < t.size() && t[at] != sep) {
        if (t[at] < '0' || t[at] > '9' || ++n > most)
            return false;
        v = v * 10 + (t[at] - '0');
        ++at;
    }
    if (n == 0)
        return false;
    *out = v;
    return true;
}

// dd/mm/yyyy: days from 1970-01-01.
bool ParseDate(const QByteArray& text, qint64* days)
{
    const QByteArray t = Trimmed(text);
    qsizetype at = 0;
    int d = 0, m = 0, y = 0;
    // Single-digit day and month are accepted ("1/1/1970"), but trailing text or an impossible
    // date such as 31/04 rejects the whole cell.
    if (!Digits(t, at, '/', 2, &d) || at >= t.size() || t[at++] != '/' || !Digits(t, at, '/', 2, &m) ||
        at >= t.size() || t[at++] != '/' || !Digits(t, at, '/', 4, &y) || at != t.size() || !ValidDate(y, m, d))
        return false;
    *days = DaysFromCivil(y, unsigned(m), unsigned(d));
    return true;
}

// hh:mm (or hh:mm:ss): seconds from midnight.
bool ParseTime(const QByteArray& text, int* seconds)
{
    const QByteArray t = Trimmed(text);
    qsizetype at = 0;
    int h = 0, m = 0, s = 0;
    if (!Digits(t, at, ':', 2, &h) || at >= t.size() || t[at++] != ':' || !Digits(t, at, ':', 2, &m))
        return false;
    // The seconds part is optional. Once a second ":" is present, digits must follow and end the
    // text, so "9:05:" fails, while "9:05" gives 9*3600 + 5*60 = 32700.
    if (at < t.size() && (t[at++] != ':' || !Digits(t, at, ':', 2, &s) || at != t.size()))
        return false;
    if (h > 23 || m > 59 || s > 59)
        return false;
    *seconds = h * 3600 + m * 60 + s;
    return true;
}

// The stored import time ("2026-03-01 10:00:00.000"): seconds from 1970-01-01, as written.
bool ParseStored(const QByteArray& s, double* seconds)
{
    // Only the separators at fixed positions are checked here. Each number field is checked digit
    // by digit below, where `num` returns -1 on a non-digit.
    if (s.size() < 19 || s[4] != '-' || s[7] != '-' || s[13] != ':' || s[16] != ':')
        return false;
    auto num = [&s](int at, int len) {
        int v = 0;
        for (int i = at; i < at + len; ++i) {
            if (s[i] < '0' || s[i] > '9')
                return -1;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    const int y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2), se = num(17, 2);
    if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || se < 0 || !ValidDate(y, mo, d))
        return false;
    // Milliseconds count only when a "." follows the seconds, and unreadable ones count as 0.
    // ".250" adds 0.25 seconds.
    const int ms = s.size() >= 23 && s[19] == '.' ? std::max(0, num(20, 3)) : 0;
    *seconds = double(DaysFromCivil(y, unsigned(mo), unsigned(d)) * 86400 + h * 3600 + mi * 60 + se) + ms / 1000.0;
    return true;
}

// The record id and question text of the first question found for a sequence, which is the one the
// worksheet shows.
struct QuestionInfo
{
    qint64 id = 0;
    QString text;
};

// Where the answers of one question go.
struct QuestionSlots
{
    int formType = 0;
    // `byChoice` holds -1 for a choice sequence with no variable. It is filled from the layout in
    // WriteWorksheetStat.
    int first = -1;                // its only variable, or its first one
    std::array<int, 256> byChoice; // items and choices: the variable of each choice sequence
};

// Form types with no case of their own, including unknown ones, are written as text.
StatVariable::Kind KindOf(int formType)
{
    switch (formType) {
    case 1:
    case 3:
        return StatVariable::Kind::Choice;
    case 2:
        return StatVariable::Kind::Chosen;
    case 4:
    case 5:
    case 8:
        return StatVariable::Kind::Number;
    case 9:
        return StatVariable::Kind::Date;
    case 10:
        return StatVariable::Kind::Time;
    default:
        return StatVariable::Kind::Text;
    }
}

QString ErrorText(const QString& path, const QString& why)
{
    return tr2(QStringLiteral("O arquivo %1 não pôde ser escrito: %2"), QStringLiteral("File %1 cannot be written: %2"))
        .arg(path, why);
}

QString ReadStatText(readstat_error_t e)
{
    return QString::fromUtf8(readstat_error_message(e));
}

// The bytes ReadStat writes go to the file through a buffer of their own.
struct Sink
{
    QSaveFile* file = nullptr;
    QByteArray buffer;
    bool failed = false;

    // Keeps `failed` once set, so a later flush cannot hide an earlier write error.
    bool flush()
    {
        if (!buffer.isEmpty() && file->write(buffer) != buffer.size())
            failed = true;
        buffer.clear();
        return !failed;
    }
    // Callback handed to ReadStat. Bytes gather until a megabyte is buffered. Returning -1 makes
    // ReadStat report a write error, and `failed` lets `check` name the file's own error instead.
    static ssize_t write(const void* data, size_t len, void* ctx)
    {
        auto* s = static_cast<Sink*>(ctx);
        s->buffer.append(static_cast<const char*>(data), qsizetype(len));
        if (s->buffer.size() >= (1 << 20) && !s->flush())
            return -1;
        return ssize_t(len);
    }
};

// Reads back what was spilled, a megabyte at a time.
struct SpillReader
{
    QIODevice* device;
    QByteArray buffer;
    qsizetype at = 0;
    bool failed = false;

    // The pointer is valid only until the next call, because the buffer is compacted and grown in
    // place.
    const char* bytes(qsizetype n)
    {
        if (buffer.size() - at < n) {
            buffer.remove(0, at);
            at = 0;
            while (buffer.size() < n) {
                const QByteArray more = device->read(1 << 20);
                if (more.isEmpty()) {
                    failed = true;
                    // On a short read the missing bytes are zero-filled so the copy can go on. The
                    // caller checks `failed` once at the end.
                    buffer.resize(n, '\0');
                    break;
                }
                buffer += more;
            }
        }
        const char* p = buffer.constData() + at;
        at += n;
        return p;
    }
    // memcpy, because values in the spill file follow one another without alignment.
    template <typename T> T take()
    {
        T v;
        std::memcpy(&v, bytes(sizeof(T)), sizeof(T));
        return v;
    }
};

// Lets a unique_ptr free the ReadStat writer on every exit, including a thrown error.
struct WriterDeleter
{
    void operator()(readstat_writer_t* w) const { readstat_writer_free(w); }
};

} // namespace

// Stata names hold at most 32 bytes and SPSS names 64.
int StatNameLimit(StatFormat format)
{
    return format == StatFormat::Stata ? 32 : 64;
}

QByteArray StatVariableName(const QString& text, const QString& fallback, int limit, QSet<QByteArray>* taken)
{
    QByteArray base;
    bool gap = false;
    // Decomposition splits an accented letter into its base and its mark, and the mark is dropped,
    // so "ção" becomes "cao".
    for (const QChar ch : text.normalized(QString::NormalizationForm_D)) {
        if (ch.category() == QChar::Mark_NonSpacing)
            continue; // the accent of a decomposed letter
        const char16_t u = ch.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')) {
            if (gap && !base.isEmpty())
                base += '_';
            gap = false;
            base += char(u);
        } else {
            gap = true; // blanks, punctuation, "_" and letters beyond ASCII part the words
        }
    }
    // A name must start with a letter. An empty base takes the fallback alone, and a base starting
    // with a digit gets the fallback in front: "1st visit" with "Q3" gives "Q3_1st_visit".
    const QByteArray front = fallback.toLatin1();
    if (base.isEmpty())
        base = front;
    else if (!((base[0] >= 'a' && base[0] <= 'z') || (base[0] >= 'A' && base[0] <= 'Z')))
        base = front + '_' + base;
    // Trailing "_" left by the cut is removed, so "Idade (anos)" yields "Idade_anos" and not
    // "Idade_anos_".
    base.truncate(limit);
    while (base.endsWith('_'))
        base.chop(1);
    QByteArray name = base;
    // On a clash, "_2", "_3" and so on are tried, with the head cut so that base and suffix fit
    // the limit. A 32-byte Stata name keeps 30 bytes before "_2".
    for (int n = 2; Taken(name, *taken); ++n) {
        const QByteArray suffix = '_' + QByteArray::number(n);
        QByteArray head = base.left(limit - suffix.size());
        while (head.endsWith('_'))
            head.chop(1);
        name = head + suffix;
    }
    taken->insert(name.toUpper());
    return name;
}

QList<StatVariable> WorksheetStatLayout(const Database& db, const WorksheetRequest& request,
                                        const QList<WorksheetQuestion>& questions, StatFormat format)
{
    // Labels follow the request's language, while the names are fixed ASCII words, so both
    // languages produce the same variable names.
    const bool pt = Portuguese(request);
    const int limit = StatNameLimit(format);
    // the question texts and choices of each sequence, as the worksheet takes the first question
    // of a sequence
    QHash<int, QuestionInfo> bySequence;
    {
        // Several questions may share a sequence, and only the first one the query returns is kept
        // for it.
        QSqlQuery q = db.query(db.dialect().text(Sql::QuestionsOfSurvey), {{QStringLiteral("Survey"), request.survey}});
        while (q.next()) {
            const int seq = q.value(QStringLiteral("Sequence")).toInt();
            if (!bySequence.contains(seq))
                bySequence.insert(seq, {q.value(QStringLiteral("RecId")).toLongLong(),
                                        q.value(QStringLiteral("Question")).toString()});
        }
    }
    QHash<qint64, QList<QPair<int, QString>>> choices; // question -> (sequence, text) in sequence order
    {
        QSqlQuery q = db.query(db.dialect().text(Sql::ChoicesOfSurvey), {{QStringLiteral("Survey"), request.survey}});
        while (q.next()) {
            QList<QPair<int, QString>>& list = choices[q.value(QStringLiteral("Question")).toLongLong()];
            const int seq = q.value(QStringLiteral("Sequence")).toInt();
            const bool seen = std::any_of(list.begin(), list.end(), [seq](const auto& c) { return c.first == seq; });
            // Keeps the first text of each choice sequence per question, and only sequences 0 to
            // 255, the range that QuestionSlots::byChoice can index.
            if (!seen && seq >= 0 && seq < 256)
                list.append({seq, q.value(QStringLiteral("Choice")).toString()});
        }
    }

    QList<StatVariable> vars;
    QSet<QByteArray> taken;
    // The respondent and import-time variables are named first, so they keep their plain names and
    // question names that would clash with them get a suffix.
    StatVariable respondent;
    respondent.kind = StatVariable::Kind::Respondent;
    respondent.name = StatVariableName(QStringLiteral("Respondent"), QString(), limit, &taken);
    respondent.label = pt ? QStringLiteral("Entrevistado") : QStringLiteral("Respondent");
    vars << respondent;
    StatVariable sync;
    sync.kind = StatVariable::Kind::Sync;
    sync.name = StatVariableName(QStringLiteral("SyncDate"), QString(), limit, &taken);
    sync.label = pt ? QStringLiteral("Sincronização") : QStringLiteral("SyncDate");
    vars << sync;

    // Duplicate sequences in `questions` are skipped after the first, matching the
    // one-column-per-sequence worksheet.
    QSet<int> placed;
    for (const WorksheetQuestion& wq : questions) {
        if (placed.contains(wq.sequence))
            continue; // the worksheet shows one column per sequence
        placed.insert(wq.sequence);
        const QuestionInfo info = bySequence.value(wq.sequence);
        const QString label = info.text.trimmed().isEmpty() ? wq.summary : info.text;
        const QString fallback = QStringLiteral("Q%1").arg(wq.sequence);
        const StatVariable::Kind kind = KindOf(wq.formType);
        const QList<QPair<int, QString>> own = choices.value(info.id);
        // These form types can hold several answers per respondent, so each choice gets its own
        // variable. Form type 2 gives a 0/1 "chosen" flag, and types 4 and 5 give a number per
        // choice.
        const bool perChoice = wq.formType == 2 || wq.formType == 4 || wq.formType == 5;
        if (perChoice) {
            // one variable per choice, named after the question and the choice's sequence
            QSet<QByteArray> none;
            // The stem is made against an empty set, so it reserves nothing. Four bytes are left
            // for "_" and the choice sequence. Only the full names go into `taken`.
            const QByteArray stem = StatVariableName(wq.summary, fallback, limit - 4, &none);
            for (const auto& [seq, text] : own) {
                StatVariable v;
                v.kind = kind;
                v.sequence = wq.sequence;
                v.choiceSequence = seq;
                v.name = StatVariableName(QString::fromLatin1(stem) + QLatin1Char('_') + QString::number(seq), fallback,
                                          limit, &taken);
                v.label = text;
                vars << v;
            }
            continue;
        }
        StatVariable v;
        v.kind = kind;
        v.sequence = wq.sequence;
        v.name = StatVariableName(wq.summary, fallback, limit, &taken);
        v.label = label;
        // Only single-choice questions carry value labels. Their codes are the choice sequences
        // written as the variable's values.
        if (kind == StatVariable::Kind::Choice)
            v.valueLabels = own;
        if (kind == StatVariable::Kind::Text)
            v.width = kTextBytes;
        vars << v;
    }
    return vars;
}

WorksheetOutcome WriteWorksheetStat(const Database& db, const WorksheetRequest& request,
                                    const QList<WorksheetQuestion>& questions, StatFormat format, const QString& path,
                                    const WorksheetFeedback& feedback)
{
    const bool stata = format == StatFormat::Stata;
    const QList<StatVariable> layout = WorksheetStatLayout(db, request, questions, format);
    const int n = int(layout.size());

    // where each answer goes: the variables of each question sequence
    std::vector<QuestionSlots> places;
    // Maps a question sequence (0 to 255) to its entry in `places`, or -1 when no variable holds
    // it, so answers to such sequences are dropped.
    std::array<int, 256> slotOf;
    slotOf.fill(-1);
    for (int i = 0; i < n; ++i) {
        const StatVariable& v = layout.at(i);
        // Variables whose sequence lies outside 0 to 255 get no slot, and no answer is routed to
        // them.
        if (v.sequence < 0 || v.sequence > 255)
            continue;
        if (slotOf[v.sequence] < 0) {
            slotOf[v.sequence] = int(places.size());
            QuestionSlots s;
            s.byChoice.fill(-1);
            s.first = i;
            // The form type is taken from the first worksheet question with this sequence, the
            // same one the layout used.
            const auto q = std::find_if(questions.begin(), questions.end(),
                                        [&v](const WorksheetQuestion& w) { return w.sequence == v.sequence; });
            s.formType = q == questions.end() ? 0 : q->formType;
            places.push_back(s);
        }
        // Choice variables record their index, so an answer's choice sequence leads straight to
        // its variable.
        if (v.choiceSequence >= 0 && v.choiceSequence < 256)
            places[size_t(slotOf[v.sequence])].byChoice[size_t(v.choiceSequence)] = i;
    }

    // The number of cases goes into the file's header, before them, and counting the respondents
    // of a period costs the engine more than reading their answers: the cases are first written,
    // as they are made, to a file of their own, and copied into the data file once counted.
    QSaveFile target(path);
    if (!target.open(QIODevice::WriteOnly))
        throw QuillonError(
            tr2(QStringLiteral("O arquivo %1 não pôde ser criado: %2"), QStringLiteral("File %1 cannot be created: %2"))
                .arg(path, target.errorString()));
    // ReadStat's sink and the error checks go through this pointer to the one QSaveFile that is
    // committed or cancelled at the end.
    QSaveFile* file = &target;
    std::unique_ptr<QTemporaryFile> spill;
    QByteArray spilled;
    // The temporary file is written a megabyte at a time. `force` writes whatever is left, which
    // `copy` needs before reading it back.
    auto spillOut = [&](bool force) {
        if ((force || spilled.size() >= (1 << 20)) && spill->write(spilled) != spilled.size())
            throw QuillonError(ErrorText(path, spill->errorString()));
        if (force || spilled.size() >= (1 << 20))
            spilled.clear();
    };
    std::unique_ptr<readstat_writer_t, WriterDeleter> writer;
    std::vector<readstat_variable_t*> vars(static_cast<size_t>(n), nullptr);
    Sink sink;
    // A failed file write is reported first, with the file's own error, because ReadStat only
    // knows that its write callback failed.
    auto check = [&](readstat_error_t e) {
        if (sink.failed)
            throw QuillonError(ErrorText(path, file->errorString()));
        if (e != READSTAT_OK)
            throw QuillonError(ErrorText(path, ReadStatText(e)));
    };
    // the survey's name as the file's label: 80 characters in Stata, 64 bytes in SPSS
    const QByteArray fileLabel =
        stata ? LabelBytes(request.surveyName, format) : Utf8Within(request.surveyName, kSpssFileLabelBytes);

    // sets up the data file and its variables for `cases` cases
    auto openWriter = [&](qint64 cases) {
        // The sink is reset before the writer starts, so bytes from an earlier setup cannot leak
        // into this file.
        sink = Sink{file, {}, false};
        sink.buffer.reserve(1 << 20);
        writer.reset(readstat_writer_init());
        readstat_set_data_writer(writer.get(), &Sink::write);
        readstat_writer_set_file_label(writer.get(), fileLabel.constData());
        // Stata format 118 stores UTF-8 text. SPSS row compression shrinks the 200-byte text
        // variables and the small whole numbers.
        if (stata)
            readstat_writer_set_file_format_version(writer.get(), 118);
        else // blank padding of the texts and small whole numbers take a byte each
            readstat_writer_set_compression(writer.get(), READSTAT_COMPRESS_ROWS);
        for (int i = 0; i < n; ++i) {
            const StatVariable& v = layout.at(i);
            readstat_type_t type = READSTAT_TYPE_DOUBLE;
            const char* display = nullptr;
            switch (v.kind) {
            case StatVariable::Kind::Respondent:
                type = READSTAT_TYPE_INT32;
                break;
            case StatVariable::Kind::Sync:
                display = stata ? "%tcDD/NN/CCYY_HH:MM:SS" : "DATETIME20";
                break;
            case StatVariable::Kind::Choice:
                type = READSTAT_TYPE_INT16;
                break;
            case StatVariable::Kind::Chosen:
                type = READSTAT_TYPE_INT8;
                break;
            case StatVariable::Kind::Number:
                break;
            case StatVariable::Kind::Date:
                display = stata ? "%tdDD/NN/CCYY" : "EDATE10";
                break;
            case StatVariable::Kind::Time:
                display = stata ? "%tcHH:MM" : "TIME5";
                break;
            case StatVariable::Kind::Text:
                type = READSTAT_TYPE_STRING;
                break;
            }
            // `width` is non-zero only for text variables. Numeric ones pass 0 and take their
            // type's own size.
            readstat_variable_t* rv =
                readstat_add_variable(writer.get(), v.name.constData(), type, size_t(std::max(v.width, 0)));
            const QByteArray label = LabelBytes(v.label, format);
            readstat_variable_set_label(rv, label.constData());
            if (display)
                readstat_variable_set_format(rv, display);
            if (v.kind == StatVariable::Kind::Choice || v.kind == StatVariable::Kind::Chosen)
                readstat_variable_set_measure(rv, READSTAT_MEASURE_NOMINAL);
            else if (v.kind == StatVariable::Kind::Number || v.kind == StatVariable::Kind::Sync ||
                     v.kind == StatVariable::Kind::Date || v.kind == StatVariable::Kind::Time)
                readstat_variable_set_measure(rv, READSTAT_MEASURE_SCALE);
            if (v.kind == StatVariable::Kind::Choice && !v.valueLabels.isEmpty()) {
                // The label set is named after its variable, which keeps set names unique because
                // variable names are.
                readstat_label_set_t* set =
                    readstat_add_label_set(writer.get(), READSTAT_TYPE_INT32, v.name.constData());
                for (const auto& [value, text] : v.valueLabels)
                    readstat_label_int32_value(set, value, LabelBytes(text, format, true).constData());
                readstat_variable_set_label_set(rv, set);
            }
            vars[size_t(i)] = rv;
        }
        // The header carries the number of cases, which is why `openWriter` runs only after the
        // pass has counted them.
        check(stata ? readstat_begin_writing_dta(writer.get(), &sink, long(cases))
                    : readstat_begin_writing_sav(writer.get(), &sink, long(cases)));
        // Metadata and each variable are validated before any row, so a bad name or label fails
        // before data is written.
        check(readstat_validate_metadata(writer.get()));
        for (readstat_variable_t* rv : vars)
            check(readstat_validate_variable(writer.get(), rv));
    };

    // the values of one case
    std::vector<double> numbers(static_cast<size_t>(n));
    std::vector<QByteArray> texts(static_cast<size_t>(n));
    std::vector<char> filled(static_cast<size_t>(n));
    // `answered` is kept per question, not per variable, so that a question with several choice
    // variables can tell "not reached" from "reached, choice not taken".
    std::vector<char> answered(places.size());
    std::string cell;
    qint64 written = 0;
    auto row = [&](const WorksheetRespondent& r) {
        // Both flags are cleared for each respondent, but `numbers` and `texts` are not: the flags
        // alone decide whether a value from an earlier respondent is read.
        std::fill(filled.begin(), filled.end(), 0);
        std::fill(answered.begin(), answered.end(), 0);
        for (qsizetype k = 0; k < r.count; ++k) {
            const WorksheetAnswer& a = r.answers[k];
            // An answer to a sequence outside 0 to 255, or one with no variable, is ignored.
            const int s = a.sequence >= 0 && a.sequence < 256 ? slotOf[size_t(a.sequence)] : -1;
            if (s < 0)
                continue;
            const QuestionSlots& q = places[size_t(s)];
            answered[size_t(s)] = 1;
            const StatVariable::Kind kind = layout.at(q.first).kind;
            const int item =
                a.choiceSequence >= 0 && a.choiceSequence < 256 ? q.byChoice[size_t(a.choiceSequence)] : -1;
            switch (kind) {
            case StatVariable::Kind::Choice:
                // the first choice chosen; a free text beside it has no number
                if (!filled[size_t(q.first)] && a.choiceSequence >= 0) {
                    // The choice's sequence is the coded value, matching the value labels set for
                    // the variable.
                    numbers[size_t(q.first)] = a.choiceSequence;
                    filled[size_t(q.first)] = 1;
                }
                break;
            case StatVariable::Kind::Chosen:
                if (item >= 0) {
                    numbers[size_t(item)] = 1;
                    filled[size_t(item)] = 1;
                }
                break;
            case StatVariable::Kind::Number: {
                // For form types 4 and 5 the number goes to the choice's own variable. A choice
                // with no variable gives -1, and the answer is dropped.
                const int at = q.formType == 4 || q.formType == 5 ? item : q.first;
                double v = 0;
                if (at >= 0 && !filled[size_t(at)] && ParseNumber(a.answer, &v)) {
                    numbers[size_t(at)] = v;
                    filled[size_t(at)] = 1;
                }
                break;
            }
            case StatVariable::Kind::Date: {
                qint64 days = 0;
                if (!filled[size_t(q.first)] && ParseDate(a.answer, &days)) {
                    // Stata stores days since 1960 and SPSS seconds since 1582. A cell of
                    // 01/01/1970 becomes 3653 in Stata.
                    numbers[size_t(q.first)] =
                        stata ? double(days - kStataEpochDays) : double(days - kSpssEpochDays) * 86400.0;
                    filled[size_t(q.first)] = 1;
                }
                break;
            }
            case StatVariable::Kind::Time: {
                int secs = 0;
                if (!filled[size_t(q.first)] && ParseTime(a.answer, &secs)) {
                    // Stata's %tc format counts milliseconds, so 9:05 becomes 32700000, while SPSS
                    // keeps 32700 seconds.
                    numbers[size_t(q.first)] = stata ? secs * 1000.0 : double(secs);
                    filled[size_t(q.first)] = 1;
                }
                break;
            }
            case StatVariable::Kind::Text: {
                // what the worksheet's cell shows: the choice's text where there is a choice
                const QByteArray& v = a.choiceSequence >= 0 || !a.choiceText.isNull() ? a.choiceText : a.answer;
                // The first non-null answer wins. A later answer to the same question does not
                // replace it.
                if (!filled[size_t(q.first)] && !v.isNull()) {
                    texts[size_t(q.first)] = v;
                    filled[size_t(q.first)] = 1;
                }
                break;
            }
            case StatVariable::Kind::Respondent:
            case StatVariable::Kind::Sync:
                break;
            }
        }
        // the case as it goes into the data file: the respondent, then per variable a number (NaN
        // for missing) or a text (its length, 0xFFFF for missing, and its bytes)
        const qint32 number = qint32(r.number);
        // Each case in the temporary file is the respondent as a raw int32, then for each further
        // variable in layout order either a double or a text record. The reading loop in `copy`
        // follows the same order.
        spilled.append(reinterpret_cast<const char*>(&number), sizeof number);
        for (int i = 1; i < n; ++i) {
            const StatVariable& v = layout.at(i);
            double value = std::numeric_limits<double>::quiet_NaN();
            switch (v.kind) {
            case StatVariable::Kind::Respondent:
                break;
            case StatVariable::Kind::Sync: {
                double secs = 0;
                bool ok = false;
                // A stored local time is parsed from its text. A server's date-time is converted
                // from its date and time parts, both into seconds since 1970.
                if (!r.syncStored.isNull()) {
                    ok = ParseStored(r.syncStored, &secs);
                } else if (r.sync.isValid()) {
                    const QDate d = r.sync.date();
                    const QTime t = r.sync.time();
                    secs = double(DaysFromCivil(d.year(), unsigned(d.month()), unsigned(d.day())) * 86400 +
                                  t.msecsSinceStartOfDay() / 1000) +
                           (t.msec()) / 1000.0;
                    ok = true;
                }
                // The import time is shifted to each format's epoch: milliseconds since 1960 for
                // Stata, seconds since 1582 for SPSS. A time that cannot be read stays missing.
                if (ok)
                    value = stata ? (secs - double(kStataEpochDays) * 86400.0) * 1000.0
                                  : secs - double(kSpssEpochDays) * 86400.0;
                break;
            }
            case StatVariable::Kind::Chosen:
                // a question the respondent did not reach is missing; one answered, 0 or 1 per choice
                if (filled[size_t(i)])
                    value = 1;
                else if (answered[size_t(slotOf[size_t(v.sequence)])])
                    value = 0;
                // A "chosen" variable is missing when its question was not reached, and 0 when the
                // question was answered with other choices.
                break;
            case StatVariable::Kind::Choice:
            case StatVariable::Kind::Number:
            case StatVariable::Kind::Date:
            case StatVariable::Kind::Time:
                if (filled[size_t(i)])
                    value = numbers[size_t(i)];
                break;
            case StatVariable::Kind::Text: {
                quint16 len = 0xFFFF;
                if (filled[size_t(i)]) {
                    const QByteArray& t = texts[size_t(i)];
                    // The text is cut to the variable's width at a character boundary, so at most
                    // 200 bytes are kept. The length therefore never reaches 0xFFFF, which can
                    // safely mark a missing text.
                    qsizetype cut = std::min<qsizetype>(t.size(), v.width);
                    while (cut < t.size() && cut > 0 && (uchar(t[cut]) & 0xC0) == 0x80)
                        --cut;
                    // a NUL would end the text early anyway
                    const char* nul = static_cast<const char*>(std::memchr(t.constData(), 0, size_t(cut)));
                    // The length ends at the first NUL inside the kept bytes. Bytes past it are
                    // not spilled.
                    len = quint16(nul ? nul - t.constData() : cut);
                    spilled.append(reinterpret_cast<const char*>(&len), sizeof len);
                    spilled.append(t.constData(), len);
                    // Releases the respondent's text now, so memory does not grow with the number
                    // of respondents.
                    texts[size_t(i)] = QByteArray();
                } else {
                    spilled.append(reinterpret_cast<const char*>(&len), sizeof len);
                }
                // A text writes its own record and skips the double that is appended for every
                // other variable.
                continue;
            }
            }
            spilled.append(reinterpret_cast<const char*>(&value), sizeof value);
        }
        // Writes to the temporary file only once a megabyte has gathered. The rest waits for
        // `copy`.
        spillOut(false);
        ++written;
        return true;
    };

    // copies the counted cases into the data file
    auto copy = [&](qint64 cases) {
        // `cases` is the number of cases spilled, so the header matches the rows that follow.
        openWriter(cases);
        spillOut(true);
        // The spill is read back from its start after the last buffered bytes have been forced
        // out.
        if (!spill->seek(0))
            throw QuillonError(ErrorText(path, spill->errorString()));
        SpillReader in{spill.get(), {}, 0, false};
        readstat_writer_t* w = writer.get();
        for (qint64 c = 0; c < cases; ++c) {
            check(readstat_begin_row(w));
            // The first variable is always the respondent, which the layout places first.
            check(readstat_insert_int32_value(w, vars[0], in.take<qint32>()));
            for (int i = 1; i < n; ++i) {
                readstat_variable_t* rv = vars[size_t(i)];
                const StatVariable::Kind kind = layout.at(i).kind;
                if (kind == StatVariable::Kind::Text) {
                    const quint16 len = in.take<quint16>();
                    // 0xFFFF marks a missing text, and no text bytes follow it.
                    if (len == 0xFFFF) {
                        check(readstat_insert_missing_value(w, rv));
                    } else {
                        cell.assign(in.bytes(len), len);
                        check(readstat_insert_string_value(w, rv, cell.c_str()));
                    }
                    continue;
                }
                const double value = in.take<double>();
                // NaN marks a missing number. Choice and chosen values go back to the integer
                // types their variables were declared with.
                if (std::isnan(value))
                    check(readstat_insert_missing_value(w, rv));
                else if (kind == StatVariable::Kind::Choice)
                    check(readstat_insert_int16_value(w, rv, qint16(value)));
                else if (kind == StatVariable::Kind::Chosen)
                    check(readstat_insert_int8_value(w, rv, qint8(value)));
                else
                    check(readstat_insert_double_value(w, rv, value));
            }
            check(readstat_end_row(w));
        }
        if (in.failed)
            throw QuillonError(ErrorText(path, spill->errorString()));
    };

    WorksheetOutcome outcome;
    try {
        // Only one file is opened for output. The cases go to the temporary file during the pass,
        // and the data file is written afterwards.
        outcome = ForEachWorksheetRespondent(
            db, request,
            [&] {
                // again from the start when the answers are read again in respondent order
                written = 0;
                spilled.clear();
                // The pass may call `begin` again when it rereads in respondent order. Replacing
                // the temporary file drops the cases already spilled, and `written` restarts from
                // zero.
                spill = std::make_unique<QTemporaryFile>(
                    QDir(QDir::tempPath()).filePath(QStringLiteral("quillon-cases.XXXXXX")));
                if (!spill->open())
                    throw QuillonError(ErrorText(path, spill->errorString()));
            },
            row, feedback);
        // After a stop no data file is written: what was prepared is cancelled and the counts so
        // far are returned.
        if (outcome.stopped) {
            file->cancelWriting();
            return outcome;
        }
        // The count of cases actually spilled is used, so the header and the rows agree.
        copy(written);
        // The temporary file is removed once its cases are in the data file.
        spill.reset();
        // ReadStat's final bytes may still be in the sink's buffer, so they are flushed before the
        // commit.
        check(readstat_end_writing(writer.get()));
        if (!sink.flush())
            throw QuillonError(ErrorText(path, file->errorString()));
        if (!file->commit())
            throw QuillonError(ErrorText(path, file->errorString()));
    } catch (...) {
        // Any error cancels the QSaveFile, so no partial file replaces an existing one, and the
        // error is rethrown to the caller.
        file->cancelWriting();
        throw;
    }
    return outcome;
}

QString StatDoneText(qint64 respondents)
{
    // Counts respondents, not rows, because the file holds one case per respondent.
    return tr2(QStringLiteral("Pronto! %1 entrevistados exportados."), QStringLiteral("Done! %1 respondents exported."))
        .arg(respondents);
}

} // namespace quillon
