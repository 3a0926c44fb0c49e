#include "Report.h"

#include "Database.h"
#include "IdTable.h"
#include "LanguageFormats.h"
#include "RowReader.h"
#include "SnapshotReaders.h"
#include "SurveySpan.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace quillon {

namespace {

bool portuguese(const QString& language)
{
    return language == QLatin1String("PT-BR");
}

QString byLanguage(const QString& language, const char* pt, const char* en)
{
    return portuguese(language) ? QString::fromUtf8(pt) : QString::fromUtf8(en);
}

// Runs work(i) for every i in [0, n) once, on this thread and one more: the questions of a big
// survey are put in order and laid out independently of each other, and a free-text question
// alone may hold a hundred thousand rows.
template <typename Work> void forEachOnBothCores(qsizetype n, Work&& work)
{
    if (n < 2) {
        for (qsizetype i = 0; i < n; ++i)
            work(i);
        return;
    }
    std::atomic<qsizetype> next{0};
    std::mutex failed;
    std::exception_ptr error;
    auto loop = [&] {
        try {
            for (qsizetype i; (i = next++) < n;)
                work(i);
        } catch (...) {
            std::lock_guard lock(failed);
            if (!error)
                error = std::current_exception();
            next = n;
        }
    };
    std::thread other(loop);
    loop();
    other.join();
    if (error)
        std::rethrow_exception(error);
}

SqlParams periodParams(qint64 surveyId, const Period& period)
{
    return {{QStringLiteral("Survey"), surveyId},
            {QStringLiteral("Min_Date"), period.from},
            {QStringLiteral("Max_Date"), period.to}};
}

// A set of respondent numbers: a bit each for the numbers the program gives (from 1 upwards), a
// hash set for any number far outside them.
class RespondentBits
{
public:
    // true when the number was not in the set yet
    bool insert(qint64 r)
    {
        if (r >= 0 && r < kDenseLimit) {
            const auto word = size_t(r >> 6);
            if (word >= m_bits.size())
                m_bits.resize(std::max(word + 1, m_bits.size() * 2), 0);
            const quint64 bit = quint64(1) << (r & 63);
            const bool fresh = !(m_bits[word] & bit);
            m_bits[word] |= bit;
            return fresh;
        }
        if (m_sparse.contains(r))
            return false;
        m_sparse.insert(r, true);
        return true;
    }
    bool contains(qint64 r) const
    {
        if (r >= 0 && r < kDenseLimit) {
            const auto word = size_t(r >> 6);
            return word < m_bits.size() && (m_bits[word] & (quint64(1) << (r & 63)));
        }
        return m_sparse.contains(r);
    }
    bool empty() const { return m_bits.empty() && m_sparse.isEmpty(); }
    qint64 count() const
    {
        qint64 n = m_sparse.size();
        for (quint64 word : m_bits)
            n += std::popcount(word);
        return n;
    }
    void merge(const RespondentBits& other)
    {
        if (m_bits.size() < other.m_bits.size())
            m_bits.resize(other.m_bits.size(), 0);
        for (size_t i = 0; i < other.m_bits.size(); ++i)
            m_bits[i] |= other.m_bits[i];
        for (auto it = other.m_sparse.constBegin(); it != other.m_sparse.constEnd(); ++it)
            m_sparse.insert(it.key(), true);
    }

private:
    static constexpr qint64 kDenseLimit = qint64(1) << 27;
    std::vector<quint64> m_bits;
    QHash<qint64, bool> m_sparse;
};

// Counts of distinct answer texts, compared byte for byte as SQLite groups text. Millions of
// answers pass through here, a free-form question may hold a hundred thousand distinct texts, and
// a general hash table of byte arrays spent more time than reading the answers: this one keeps the
// texts in one arena and the slots in one array probed in a line.
class TextCounter
{
public:
    void add(const char* text, qsizetype length) { add(text, length, hashOf(text, length)); }
    // The slot a text will be looked for in, asked for from memory ahead of time: the pass hands
    // texts over in small batches so that these loads overlap instead of waiting one by one.
    void prefetch(quint64 h) const
    {
        if (!m_slots.empty())
            __builtin_prefetch(&m_slots[slotOf(h)]);
    }
    void add(const char* text, qsizetype length, quint64 h, quint32 times = 1)
    {
        if (m_used * 2 >= m_slots.size())
            grow();
        const auto tag = quint32(h);
        for (size_t i = slotOf(h);; i = (i + 1) & (m_slots.size() - 1)) {
            Slot& s = m_slots[i];
            if (s.count == 0) {
                s = {tag, quint32(m_arena.size()), times, quint32(length)};
                m_arena.append(text, length);
                ++m_used;
                return;
            }
            if (s.tag == tag && s.length == quint32(length) &&
                std::memcmp(m_arena.constData() + s.offset, text, size_t(length)) == 0) {
                s.count += times;
                return;
            }
        }
    }
    static quint64 hash(const char* text, qsizetype length) { return hashOf(text, length); }
    // Adds the texts counted by another counter with their counts.
    void merge(const TextCounter& other)
    {
        for (const Slot& s : other.m_slots)
            if (s.count != 0)
                add(other.m_arena.constData() + s.offset, qsizetype(s.length), other.rehash(s), s.count);
    }
    // The texts with their counts in byte order.
    QList<QPair<QByteArray, qint64>> sorted() const
    {
        // a free-form question can hold a hundred thousand texts: comparing their first eight bytes
        // as one number leaves few comparisons for memcmp
        struct Key
        {
            quint64 prefix;
            const Slot* slot;
        };
        const char* base = m_arena.constData();
        std::vector<Key> keys;
        keys.reserve(m_used);
        for (const Slot& s : m_slots) {
            if (s.count == 0)
                continue;
            quint64 prefix = 0;
            const quint32 n = std::min<quint32>(s.length, 8);
            for (quint32 i = 0; i < 8; ++i)
                prefix = (prefix << 8) | (i < n ? quint8(base[s.offset + i]) : 0);
            keys.push_back({prefix, &s});
        }
        std::sort(keys.begin(), keys.end(), [base](const Key& a, const Key& b) {
            if (a.prefix != b.prefix)
                return a.prefix < b.prefix;
            const int c =
                std::memcmp(base + a.slot->offset, base + b.slot->offset, std::min(a.slot->length, b.slot->length));
            return c != 0 ? c < 0 : a.slot->length < b.slot->length;
        });
        QList<QPair<QByteArray, qint64>> out;
        out.reserve(qsizetype(keys.size()));
        for (const Key& k : keys)
            out.append(
                {QByteArray::fromRawData(base + k.slot->offset, qsizetype(k.slot->length)), qint64(k.slot->count)});
        return out;
    }

private:
    // small, so that a large table of distinct texts stays within reach of the caches
    struct Slot
    {
        quint32 tag = 0; // the low half of the hash; the high half chose the slot
        quint32 offset = 0;
        quint32 count = 0;
        quint32 length = 0;
    };
    static quint64 hashOf(const char* text, qsizetype length)
    {
        quint64 h = 14695981039346656037ull; // FNV-1a, then mixed so the high bits serve as the index
        for (qsizetype i = 0; i < length; ++i)
            h = (h ^ quint8(text[i])) * 1099511628211ull;
        return h * 0x9E3779B97F4A7C15ull;
    }
    size_t slotOf(quint64 h) const { return size_t(h >> m_shift); }
    quint64 rehash(const Slot& s) const { return hashOf(m_arena.constData() + s.offset, qsizetype(s.length)); }
    void grow()
    {
        std::vector<Slot> old;
        old.swap(m_slots);
        const size_t size = old.empty() ? 16 : old.size() * 2;
        m_slots.assign(size, Slot());
        m_shift = 64 - std::countr_zero(size);
        for (const Slot& s : old) {
            if (s.count == 0)
                continue;
            size_t i = slotOf(rehash(s));
            while (m_slots[i].count != 0)
                i = (i + 1) & (size - 1);
            m_slots[i] = s;
        }
    }

    std::vector<Slot> m_slots;
    size_t m_used = 0;
    int m_shift = 64;
    QByteArray m_arena;
};

// The counts of one question while the answers stream by: per choice, the answers without text
// and per distinct text.
struct ChoiceCounts
{
    qint64 nullCount = 0;
    TextCounter answers;
};
// node-based, so a bucket stays where it is while other choices are added
using QuestionCounts = std::unordered_map<qint64, ChoiceCounts>;

// Turns the counts of one question into rows in the order SQLite's GROUP BY Choice, Answer
// delivers them: by choice, then the missing answer first and texts in byte order.
QList<ReportAnswerRow> orderedRows(const QuestionCounts& counts)
{
    std::vector<qint64> choices;
    for (const auto& entry : counts)
        choices.push_back(entry.first);
    std::sort(choices.begin(), choices.end());
    QList<ReportAnswerRow> rows;
    for (qint64 choice : choices) {
        const ChoiceCounts& c = counts.at(choice);
        if (c.nullCount > 0)
            rows.append({choice, true, QString(), c.nullCount});
        for (const auto& [text, count] : c.answers.sorted())
            rows.append({choice, false, QString::fromUtf8(text), count});
    }
    return rows;
}

void readQuestions(const Database& db, qint64 surveyId, ReportFigures& f)
{
    const SqlParams survey{{QStringLiteral("Survey"), surveyId}};
    {
        RowReader r(db, db.dialect().text(Sql::ReportQuestions), survey);
        while (r.next())
            f.questions.append(
                {r.toInt64(0), int(r.toInt64(1)), r.toString(2), int(r.toInt64(3)), r.toString(4), {}, {}, {}});
    }
    QHash<qint64, int> index;
    for (int i = 0; i < f.questions.size(); ++i)
        index.insert(f.questions[i].id, i);
    RowReader r(db, db.dialect().text(Sql::ReportChoices), survey);
    while (r.next()) {
        const auto it = index.constFind(r.toInt64(0));
        if (it != index.constEnd())
            f.questions[*it].choices.append({r.toInt64(1), r.toString(2)});
    }
}

// Question RecIds -> their place in the report.
class QuestionSlots
{
public:
    explicit QuestionSlots(const QList<ReportQuestion>& questions)
    {
        for (int i = 0; i < questions.size(); ++i)
            m_places.add(questions[i].id, i);
        m_places.seal();
    }
    // -1 for another survey's question
    int of(qint64 question) const
    {
        const int* place = m_places.find(question);
        return place ? *place : -1;
    }

private:
    IdTable<int> m_places;
};

// What one pass over answers counts; two passes over the halves of the answers add up.
struct AnswerTally
{
    struct Question
    {
        QuestionCounts counts;
        // the last choice seen: a respondent's answers to one item come together
        qint64 choice = 0;
        ChoiceCounts* bucket = nullptr;
        // those respondents with complements to the question who answered it in the period
        RespondentBits answered;
    };
    std::vector<Question> perQuestion;
    RespondentBits respondents;

    // A free-form question brings tens of thousands of distinct texts from each pass: the questions
    // are merged on both cores.
    void merge(AnswerTally& other)
    {
        respondents.merge(other.respondents);
        forEachOnBothCores(qsizetype(perQuestion.size()), [&](qsizetype i) {
            Question& into = perQuestion[size_t(i)];
            Question& from = other.perQuestion[size_t(i)];
            into.answered.merge(from.answered);
            for (auto& [choice, counts] : from.counts) {
                ChoiceCounts& c = into.counts[choice];
                c.nullCount += counts.nullCount;
                c.answers.merge(counts.answers);
            }
            into.bucket = nullptr;
        });
    }
};

// Counts answer rows (Question, Choice, Answer, Respondent) as they come: from a RowReader, or from
// within the engine's own loop over the rows (ValueRow). `rowsRead` is told how many rows have been
// read every 64k rows and at finish().
class AnswerCounter
{
public:
    AnswerCounter(const QuestionSlots& places, const std::vector<RespondentBits>& complemented, AnswerTally& t,
                  const std::function<void(qint64)>& rowsRead)
        : m_places(places), m_complemented(complemented), m_tally(t), m_rowsRead(rowsRead)
    {
        m_pending.reserve(kBatch);
    }

    template <class Row> void add(const Row& r)
    {
        if ((++m_rows & 0xFFFF) == 0 && m_rowsRead)
            m_rowsRead(m_rows);
        const int slot = m_places.of(r.toInt64(0));
        if (slot < 0)
            return; // another survey's answer
        AnswerTally::Question& s = m_tally.perQuestion[size_t(slot)];
        const qint64 choice = r.toInt64(1);
        if (!s.bucket || s.choice != choice) {
            s.bucket = &s.counts[choice];
            s.choice = choice;
        }
        ChoiceCounts* bucket = s.bucket;
        if (r.isNull(2)) {
            ++bucket->nullCount;
        } else {
            const QByteArray text = r.utf8(2);
            if (m_pending.size() == kBatch)
                flush();
            const quint64 h = TextCounter::hash(text.constData(), text.size());
            bucket->answers.prefetch(h);
            m_pending.push_back({&bucket->answers, h, qsizetype(m_batchText.size()), text.size()});
            m_batchText.append(text);
        }
        const qint64 respondent = r.toInt64(3);
        m_tally.respondents.insert(respondent);
        const RespondentBits& withComplements = m_complemented[size_t(slot)];
        if (!withComplements.empty() && withComplements.contains(respondent))
            s.answered.insert(respondent);
    }

    void finish()
    {
        flush();
        if (m_rowsRead)
            m_rowsRead(m_rows);
    }

private:
    // texts wait in a small batch while their slots are fetched (see TextCounter::prefetch)
    struct PendingText
    {
        TextCounter* counter;
        quint64 hash;
        qsizetype offset;
        qsizetype length;
    };
    static constexpr size_t kBatch = 32;

    void flush()
    {
        for (const PendingText& p : m_pending)
            p.counter->add(m_batchText.constData() + p.offset, p.length, p.hash);
        m_pending.clear();
        m_batchText.clear();
    }

    const QuestionSlots& m_places;
    const std::vector<RespondentBits>& m_complemented;
    AnswerTally& m_tally;
    const std::function<void(qint64)>& m_rowsRead;
    std::vector<PendingText> m_pending;
    QByteArray m_batchText;
    qint64 m_rows = 0;
};

void tallyAnswers(RowReader& r, const QuestionSlots& places, const std::vector<RespondentBits>& complemented,
                  AnswerTally& t, const std::function<void(qint64)>& rowsRead)
{
    AnswerCounter counter(places, complemented, t, rowsRead);
    while (r.next())
        counter.add(r);
    counter.finish();
}

// The first and last row of the answers in storage order, as AnswerRowRange gives them; the last
// before the first when there are none.
std::pair<qint64, qint64> storedRows(RowReader& range)
{
    if (range.next() && !range.isNull(0))
        return {range.toInt64(0), range.toInt64(1)};
    return {0, -1};
}

// The local file's pass: stretches of at least kLocalStretchMinRows rows, about kLocalStretches of
// them over the rows read; a test sets the length itself (zero: these).
constexpr qint64 kLocalStretches = 64;
constexpr qint64 kLocalStretchMinRows = 4096;
std::atomic<qint64> g_localStretchRows{0};

// Reads the answers of the period on two connections at once, each on a core of its own, and adds
// up the two tallies: the rows of the whole table, or those of `span` (its first and last row)
// where one is given. False when the file offers no such connections.
bool tallyOnBothCores(const Database& db, const SqlParams& params, const QuestionSlots& places,
                      const std::vector<RespondentBits>& complemented, AnswerTally& t, const ReportProgress& progress,
                      std::optional<std::pair<qint64, qint64>> span = std::nullopt)
{
    QString rangeSql = db.dialect().text(Sql::ReportAnswersOfRange);
    if (rangeSql.isEmpty())
        return false;
    SnapshotReaders readers(db, 2);
    if (readers.count() < 2)
        return false;
    {
        // asked in the pass's own snapshot, so an import meanwhile cannot slip past the period
        const QString datedSql = db.dialect().text(Sql::ReportDatedAnswersOfRange);
        if (!datedSql.isEmpty()) {
            RowReader holds(db, readers, 0, db.dialect().text(Sql::ReportPeriodHoldsAll), params);
            if (holds.next() && holds.toInt64(0) == 1) {
                rangeSql = datedSql;
                // and where no answer lacks a time, not even the look at the time is left per row
                const QString everySql = db.dialect().text(Sql::ReportEveryAnswerOfRange);
                RowReader undated(db, readers, 0, db.dialect().text(Sql::ReportSurveyUndated), params);
                if (!everySql.isEmpty() && undated.next() && undated.toInt64(0) == 0)
                    rangeSql = everySql;
            }
        }
    }
    if (!span) {
        RowReader range(db, readers, 0, db.dialect().text(Sql::AnswerRowRange));
        span = storedRows(range);
    }
    const auto [first, last] = *span;
    auto rangeParams = [&params](qint64 lo, qint64 hi) {
        SqlParams p = params;
        p << qMakePair(QStringLiteral("Lo"), QVariant(lo)) << qMakePair(QStringLiteral("Hi"), QVariant(hi));
        return p;
    };
    // The rows are handed out a stretch at a time to whichever core is free: counting a stretch
    // full of distinct free texts takes longer than one of choices, and two fixed halves left one
    // core idle for a tenth of the pass.
    const qint64 stretch = g_localStretchRows.load() > 0
                               ? g_localStretchRows.load()
                               : std::max<qint64>(kLocalStretchMinRows, (last - first + 1) / kLocalStretches);
    std::atomic<qint64> next{first};
    std::atomic<qint64> counted[2] = {0, 0};
    // counted inside the engine's own loop over the rows where it offers that
    const QString tallySql = db.dialect().text(Sql::ReportTallyOf);
    auto pass = [&](int reader, AnswerTally& tally) {
        for (qint64 lo; (lo = next.fetch_add(stretch)) <= last;) {
            const SqlParams stretchParams = rangeParams(lo, std::min(last, lo + stretch - 1));
            const qint64 before = counted[reader].load();
            const std::function<void(qint64)> told = [&](qint64 rows) {
                counted[reader] = before + rows;
                if (reader == 0 && progress)
                    progress(counted[0].load() + counted[1].load());
            };
            if (tallySql.isEmpty()) {
                RowReader r(db, readers, reader, rangeSql, stretchParams);
                tallyAnswers(r, places, complemented, tally, told);
                continue;
            }
            AnswerCounter counter(places, complemented, tally, told);
            ForEachRowWithin(db, readers, reader, tallySql.arg(rangeSql), stretchParams,
                             [&counter](const ValueRow& row) { counter.add(row); });
            counter.finish();
        }
    };

    AnswerTally other;
    other.perQuestion.resize(t.perQuestion.size());
    std::exception_ptr otherError;
    std::thread worker([&] {
        try {
            pass(1, other);
        } catch (...) {
            otherError = std::current_exception();
            next = last + 1;
        }
    });
    std::exception_ptr ownError;
    try {
        pass(0, t);
    } catch (...) {
        ownError = std::current_exception();
        next = last + 1;
    }
    worker.join();
    if (ownError)
        std::rethrow_exception(ownError);
    if (otherError)
        std::rethrow_exception(otherError);
    t.merge(other);
    if (progress)
        progress(counted[0].load() + counted[1].load());
    return true;
}

QList<qint64> questionIds(const QList<ReportQuestion>& questions)
{
    QList<qint64> ids;
    ids.reserve(questions.size());
    for (const ReportQuestion& q : questions)
        ids.append(q.id);
    return ids;
}

// A server's client library holds a whole result before it hands over the first row, so a range of
// the table is read there a stretch of rows at a time, which keeps that memory small whatever the
// table's size; the local file streams the range in one statement.
constexpr qint64 kServerStretchRows = 100000;
std::atomic<qint64> g_serverStretchRows{kServerStretchRows};

void tallyRowRange(const Database& db, const SqlParams& params, qint64 first, qint64 last,
                   const QList<ReportQuestion>& questions, const QuestionSlots& places,
                   const std::vector<RespondentBits>& complemented, AnswerTally& t, const ReportProgress& progress)
{
    const qint64 step =
        db.engine() == Engine::SQLite ? std::max<qint64>(1, last - first + 1) : g_serverStretchRows.load();
    SqlParams listed = params;
    const QString sql = SurveyAnswersStatement(db, Sql::ReportAnswersOfRange, questionIds(questions), listed);
    qint64 before = 0;
    for (qint64 from = first; from <= last; from += step) {
        SqlParams range = listed;
        range << qMakePair(QStringLiteral("Lo"), QVariant(from))
              << qMakePair(QStringLiteral("Hi"), QVariant(std::min(last, from + step - 1)));
        RowReader r(db, sql, range);
        qint64 rows = 0;
        tallyAnswers(r, places, complemented, t, [&](qint64 n) {
            rows = n;
            if (progress)
                progress(before + n);
        });
        before += rows;
    }
}

// Every answer of the period read once and counted here.
void countAnswersInMemory(const Database& db, const SqlParams& params, ReportFigures& f, const ReportProgress& progress)
{
    const QuestionSlots places(f.questions);

    // The complements are few: read them first, so that the pass notes which of their respondents
    // answered the question in the period instead of a lookup per complement afterwards.
    struct ComplementRow
    {
        int slot;
        qint64 respondent;
        bool null;
        QByteArray text;
    };
    std::vector<ComplementRow> complementRows;
    std::vector<RespondentBits> complemented(size_t(f.questions.size()));
    {
        RowReader c(db, db.dialect().text(Sql::ReportComplementRows), params);
        while (c.next()) {
            const int slot = places.of(c.toInt64(0));
            if (slot < 0)
                continue;
            const bool null = c.isNull(2);
            const QByteArray text = null ? QByteArray() : c.utf8(2);
            complementRows.push_back({slot, c.toInt64(1), null, QByteArray(text.constData(), text.size())});
            complemented[size_t(slot)].insert(c.toInt64(1));
        }
    }

    AnswerTally t;
    t.perQuestion.resize(size_t(f.questions.size()));
    const SurveySpan span = db.dialect().text(Sql::ReportAnswersOfSurvey).isEmpty()
                                ? SurveySpan()
                                : FindSurveySpan(db, nullptr, f.surveyId, questionIds(f.questions));
    if (span.small) {
        // Read in storage order, the survey's own stretch costs far less than a row lookup per
        // answer through the index. Other answers in it are dropped as in the full pass.
        const qint64 stretch = span.last - span.first + 1;
        if (span.answers > 0 && stretch <= 2 * span.answers) {
            if (db.engine() != Engine::SQLite ||
                !tallyOnBothCores(db, params, places, complemented, t, progress, std::pair(span.first, span.last)))
                tallyRowRange(db, params, span.first, span.last, f.questions, places, complemented, t, progress);
        } else {
            RowReader r(db, db.dialect().text(Sql::ReportAnswersOfSurvey), params);
            tallyAnswers(r, places, complemented, t, progress);
        }
    } else if (db.engine() != Engine::SQLite && !db.dialect().text(Sql::ReportAnswersOfRange).isEmpty()) {
        RowReader range(db, db.dialect().text(Sql::AnswerRowRange));
        const auto [first, last] = storedRows(range);
        tallyRowRange(db, params, first, last, f.questions, places, complemented, t, progress);
    } else if (!tallyOnBothCores(db, params, places, complemented, t, progress)) {
        RowReader r(db, db.dialect().text(Sql::ReportAnswers), params);
        tallyAnswers(r, places, complemented, t, progress);
    }
    f.respondents = t.respondents.count();
    // detached here, once: the two threads then write to their own questions only
    ReportQuestion* questions = f.questions.data();
    forEachOnBothCores(qsizetype(t.perQuestion.size()),
                       [&](qsizetype i) { questions[i].rows = orderedRows(t.perQuestion[size_t(i)].counts); });

    // complements grouped by answer as SQLite groups them: the missing answer first, texts in
    // byte order
    std::vector<ChoiceCounts> complementCounts(t.perQuestion.size());
    for (const ComplementRow& c : complementRows) {
        if (!t.perQuestion[size_t(c.slot)].answered.contains(c.respondent))
            continue;
        ChoiceCounts& counts = complementCounts[size_t(c.slot)];
        if (c.null)
            ++counts.nullCount;
        else
            counts.answers.add(c.text.constData(), c.text.size());
    }
    for (size_t i = 0; i < complementCounts.size(); ++i) {
        const ChoiceCounts& counts = complementCounts[i];
        QList<ReportComplementRow>& out = f.questions[int(i)].complements;
        if (counts.nullCount > 0)
            out.append({QString(), counts.nullCount});
        for (const auto& [text, count] : counts.answers.sorted())
            out.append({QString::fromUtf8(text), count});
    }
}

// A server that groups the answers and finds the respondents in one pass: the groups come in no
// order and are put in the report's here, by choice and then by the bytes of the answer's UTF-8
// text, the missing answer first, as the other engines order them.
bool readGroupsAndRespondents(const Database& db, const SqlParams& params, ReportFigures& f,
                              const ReportProgress& progress)
{
    const QString sql = db.dialect().text(Sql::ReportAnswersAndRespondents);
    if (sql.isEmpty())
        return false;
    QHash<qint64, int> index;
    for (int i = 0; i < f.questions.size(); ++i)
        index.insert(f.questions[i].id, i);
    struct Group
    {
        qint64 choice;
        bool null;
        QByteArray answer;
        qint64 count;
    };
    std::vector<std::vector<Group>> groups(size_t(f.questions.size()));
    qint64 respondents = 0;
    qint64 rows = 0;
    {
        RowReader r(db, sql, params);
        while (r.next()) {
            if (r.toInt64(4) == 0) {
                ++respondents;
            } else if (const auto it = index.constFind(r.toInt64(0)); it != index.constEnd()) {
                const QByteArray text = r.textOrNull(2);
                groups[size_t(*it)].push_back(
                    {r.toInt64(1), text.isNull(), QByteArray(text.constData(), text.size()), r.toInt64(3)});
            }
            if ((++rows & 0xFFF) == 0 && progress)
                progress(rows);
        }
    }
    f.respondents = respondents;
    if (respondents > 0) {
        for (size_t q = 0; q < groups.size(); ++q) {
            std::vector<Group>& g = groups[q];
            std::sort(g.begin(), g.end(), [](const Group& a, const Group& b) {
                if (a.choice != b.choice)
                    return a.choice < b.choice;
                if (a.null != b.null)
                    return a.null;
                return std::string_view(a.answer.constData(), size_t(a.answer.size())) <
                       std::string_view(b.answer.constData(), size_t(b.answer.size()));
            });
            QList<ReportAnswerRow>& out = f.questions[int(q)].rows;
            out.reserve(qsizetype(g.size()));
            for (const Group& row : g)
                out.append({row.choice, row.null, row.null ? QString() : QString::fromUtf8(row.answer), row.count});
        }
    }
    if (progress)
        progress(rows);
    return true;
}

// The server engines: they group in their own collation; the rows come in their GROUP BY order.
void readGroupedAnswers(const Database& db, const SqlParams& params, ReportFigures& f, const ReportProgress& progress)
{
    if (readGroupsAndRespondents(db, params, f, progress))
        return;
    f.respondents = db.scalar(db.dialect().text(Sql::ReportRespondents), params).toLongLong();
    if (f.respondents < 1)
        return;
    QHash<qint64, int> index;
    for (int i = 0; i < f.questions.size(); ++i)
        index.insert(f.questions[i].id, i);
    RowReader r(db, db.dialect().text(Sql::ReportAnswers), params);
    qint64 rows = 0;
    while (r.next()) {
        const auto it = index.constFind(r.toInt64(0));
        if (it != index.constEnd()) {
            const bool null = r.isNull(2);
            f.questions[*it].rows.append({r.toInt64(1), null, null ? QString() : r.toString(2), r.toInt64(3)});
        }
        if ((++rows & 0xFFF) == 0 && progress)
            progress(rows);
    }
    if (progress)
        progress(rows);
}

void readComplements(const Database& db, const SqlParams& params, ReportFigures& f)
{
    QHash<qint64, int> index;
    for (int i = 0; i < f.questions.size(); ++i)
        index.insert(f.questions[i].id, i);
    RowReader r(db, db.dialect().text(Sql::ReportComplements), params);
    while (r.next()) {
        const auto it = index.constFind(r.toInt64(0));
        if (it != index.constEnd())
            f.questions[*it].complements.append({r.toString(1), r.toInt64(2)});
    }
}

// ---- layout

// The columns a text takes in the report's fixed-width type: one per character (code point), so a
// character beyond the basic plane, two UTF-16 units, takes one column like any other.
qsizetype shownWidth(QStringView s)
{
    qsizetype n = s.size();
    for (const QChar c : s)
        if (c.isLowSurrogate())
            --n;
    return n;
}

// A free-form block can run to many thousand rows: each is written into one string.
void appendColumn(QString& line, QStringView text, qsizetype width, bool left)
{
    const qsizetype pad = std::max<qsizetype>(0, width - shownWidth(text));
    if (!left)
        line.resize(line.size() + pad, QLatin1Char(' '));
    line += text;
    if (left)
        line.resize(line.size() + pad, QLatin1Char(' '));
}

QString padRight(const QString& s, int width)
{
    QString out;
    appendColumn(out, s, width, true);
    return out;
}

QString padLeft(const QString& s, int width)
{
    QString out;
    appendColumn(out, s, width, false);
    return out;
}

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) || c == QChar(0x2029);
}

// A text placed on one line of the report. Each line break inside it (an answer typed on two lines)
// becomes " / ": a row of the table stays one line, its count and share stay in their columns and
// the break is still seen, in the window, the text file and the RTF alike.
QString oneLine(const QString& s)
{
    if (std::none_of(s.cbegin(), s.cend(), isLineBreak))
        return s;
    QString out;
    out.reserve(s.size() + 8);
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (!isLineBreak(s[i])) {
            out += s[i];
            continue;
        }
        if (s[i] == QLatin1Char('\r') && i + 1 < s.size() && s[i + 1] == QLatin1Char('\n'))
            ++i;
        out += QStringLiteral(" / ");
    }
    return out;
}

// count x 100 / respondents with one decimal, rounded half up on the exact fraction: 1 of 16 is
// 6.3 and 3 of 2000 is 0.2, as a person rounds them, where binary floating point would give 6.2
// and 0.1. The decimal separator is the language's.
// A free-form block can hold a hundred thousand rows: their counts and shares are written into a
// room on the stack instead of a string of their own each.
using NumberRoom = std::array<char16_t, 24>;

// Writes the decimal digits of n so that they end at `end`, as QString::number writes them.
char16_t* digitsEndingAt(char16_t* end, qint64 n)
{
    quint64 rest = n < 0 ? 0 - quint64(n) : quint64(n);
    do {
        *--end = char16_t(u'0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (n < 0)
        *--end = u'-';
    return end;
}

QStringView countText(NumberRoom& room, qint64 count)
{
    char16_t* const end = room.data() + room.size();
    return {digitsEndingAt(end, count), end};
}

// counts are never negative, so neither is the last digit
QStringView shareText(NumberRoom& room, qint64 count, qint64 respondents, QChar decimalSeparator)
{
    const qint64 tenths = (count * 2000 + respondents) / (2 * respondents);
    char16_t* const end = room.data() + room.size();
    end[-1] = char16_t(u'0' + tenths % 10);
    end[-2] = decimalSeparator.unicode();
    return {digitsEndingAt(end - 2, tenths / 10), end};
}

struct Headings
{
    QString choice, answer, count, part, complement;
};

Headings headings(const QString& language)
{
    if (portuguese(language))
        return {QStringLiteral("Opção"), QStringLiteral("Resposta"), QStringLiteral("Qtde."), QStringLiteral("Part."),
                QStringLiteral("Complemento")};
    return {QStringLiteral("Choice"), QStringLiteral("Answer"), QStringLiteral("Count"), QStringLiteral("Part"),
            QStringLiteral("Complement")};
}

QString respondentsLabel(const QString& language)
{
    return byLanguage(language, "Número de Entrevistados", "Number of Respondents");
}

QString periodLabel(const QString& language)
{
    return byLanguage(language, "No período entre", "For the period between");
}

// One line of a question block, as the grouped result gives it: the texts of the first columns, the
// count and the share. Group B has two text columns, the others one.
struct BlockRow
{
    QString first;
    QString answer;
    qint64 count = 0;
};

// The rows of one block in the report's order: choice rows, then free answers.
QList<BlockRow> blockRows(const ReportQuestion& q, ReportGroup group)
{
    QList<BlockRow> out;
    // the first row of each choice in result order: the report locates a choice there
    QHash<qint64, int> firstRow;
    for (int i = q.rows.size() - 1; i >= 0; --i)
        firstRow.insert(q.rows[i].choice, i);
    for (const ReportChoice& c : q.choices) {
        const int at = firstRow.value(c.id, -1);
        switch (group) {
        case ReportGroup::A:
            out.append({c.text, QString(), at < 0 ? 0 : q.rows[at].count});
            break;
        case ReportGroup::B:
            if (at < 0)
                break;
            // the rows of one choice are adjacent in the grouped result
            for (int i = at; i < q.rows.size() && q.rows[i].choice == c.id; ++i)
                out.append({i == at ? c.text : QString(), q.rows[i].answer, q.rows[i].count});
            break;
        case ReportGroup::C:
            out.append({at < 0 ? QString() : q.rows[at].answer, QString(), at < 0 ? 0 : q.rows[at].count});
            break;
        }
    }
    for (const ReportAnswerRow& row : q.rows) {
        if (row.choice != 0)
            continue;
        if (group == ReportGroup::C)
            out.append({row.answer, QString(), row.count});
        else
            out.append({QString(), row.answer, row.count});
    }
    return out;
}

// The Windows-1252 byte of a character beyond ASCII (the code page the RTF header names), or 0 when
// that code page has none.
uchar cp1252Byte(char16_t u)
{
    if (u >= 0xA0 && u <= 0xFF)
        return uchar(u);
    static constexpr char16_t k80to9F[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                             0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                             0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                             0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    for (int i = 0; i < 32; ++i)
        if (k80to9F[i] == u)
            return uchar(0x80 + i);
    return 0;
}

QString csvText(const QString& s)
{
    QString out = s;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// A fraction of 1 to 15 significant digits, never in exponent form and with the language's decimal
// separator: 0.5, 1, 0.333333333333333, 0.00005 (0,00005 in Portuguese).
QString csvShare(qint64 count, qint64 respondents, QChar decimalSeparator)
{
    if (count == 0)
        return QStringLiteral("0");
    // d.dddddddddddddde+XX: the 15 digits rounded as the general format rounds them, and the power
    char text[40];
    std::snprintf(text, sizeof text, "%.14e", double(count) / double(respondents));
    const char* e = std::strchr(text, 'e');
    const int power = std::atoi(e + 1);
    std::string digits(1, text[0]);
    digits.append(text + 2, size_t(e - (text + 2)));
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string whole, fraction;
    if (power < 0) {
        whole = "0";
        fraction = std::string(size_t(-power - 1), '0') + digits;
    } else if (digits.size() <= size_t(power) + 1) {
        whole = digits + std::string(size_t(power) + 1 - digits.size(), '0');
    } else {
        whole = digits.substr(0, size_t(power) + 1);
        fraction = digits.substr(size_t(power) + 1);
    }
    QString out = QString::fromLatin1(whole);
    if (!fraction.empty())
        out += decimalSeparator + QString::fromLatin1(fraction);
    return out;
}

} // namespace

ReportGroup GroupOfFormType(int formType)
{
    if (formType >= 1 && formType <= 3)
        return ReportGroup::A;
    if (formType == 4 || formType == 5)
        return ReportGroup::B;
    return ReportGroup::C;
}

ReportFigures CollectReportFigures(const Database& db, qint64 surveyId, const Period& period,
                                   const ReportProgress& progress)
{
    ReportFigures f;
    f.surveyId = surveyId;
    f.period = period;
    {
        RowReader r(db, db.dialect().text(Sql::ReportSurvey), {{QStringLiteral("Survey"), surveyId}});
        if (r.next()) {
            f.surveyName = r.toString(0);
            f.comments = r.toString(1);
        }
    }
    readQuestions(db, surveyId, f);
    const SqlParams params = periodParams(surveyId, period);
    if (db.dialect().answersCountedInMemory()) {
        countAnswersInMemory(db, params, f, progress);
    } else {
        readGroupedAnswers(db, params, f, progress);
        if (f.respondents > 0)
            readComplements(db, params, f);
    }
    if (f.respondents < 1) {
        f.respondents = 0;
        f.questions.clear();
    }
    return f;
}

void SetReportLocalStretch(qint64 rows)
{
    g_localStretchRows = std::max<qint64>(0, rows);
}

void SetReportServerStretch(qint64 rows)
{
    g_serverStretchRows = rows > 0 ? rows : kServerStretchRows;
}

std::optional<Period> SurveyAnswersPeriod(const Database& db, qint64 surveyId)
{
    RowReader r(db, db.dialect().text(Sql::ReportDateRange), {{QStringLiteral("Survey"), surveyId}});
    if (!r.next() || r.toInt64(0) <= 0)
        return std::nullopt;
    return Period{r.toDateTime(1), r.toDateTime(2)};
}

QStringList ReportText::lines() const
{
    QStringList all = header;
    for (const QStringList& b : blocks)
        all += b;
    return all;
}

QString ReportTitle(const QString& windowCaption, const QString& surveyName)
{
    return oneLine(windowCaption + QStringLiteral(" - ") + surveyName.trimmed());
}

namespace {

QStringList headerLines(const ReportFigures& f, const QString& windowCaption, const QString& language,
                        const LanguageFormats& formats)
{
    auto shortDate = [&](const QDateTime& d) { return FormatDateTime(formats.shortDateFormat, d, formats); };
    QStringList header;
    header << ReportTitle(windowCaption, f.surveyName);
    header << periodLabel(language) + QLatin1Char(' ') + shortDate(f.period.from) +
                  byLanguage(language, " e ", " and ") + shortDate(f.period.to);
    header << QString();
    if (!f.comments.isEmpty()) {
        header += f.comments.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
        header << QString();
    }
    header << respondentsLabel(language) + QStringLiteral(": ") + QString::number(f.respondents);
    header << QString();
    return header;
}

// The lines of the block of question `at`.
QStringList blockLines(const ReportFigures& f, qsizetype at, const Headings& h, const LanguageFormats& formats)
{
    const QString rule50(50, QLatin1Char('-')), rule10(10, QLatin1Char('-')), rule6(6, QLatin1Char('-'));
    const ReportQuestion& q = f.questions[at];
    const ReportGroup group = GroupOfFormType(q.formType);
    QStringList b;
    b << QString::number(q.sequence) + QStringLiteral(") ") + oneLine(q.summary) + QStringLiteral(" - ") +
             oneLine(q.formTypeName);
    b << QString();
    switch (group) {
    case ReportGroup::A:
        b << padRight(h.choice, 50) + QLatin1Char(' ') + padLeft(h.count, 6) + QLatin1Char(' ') + padLeft(h.part, 6);
        break;
    case ReportGroup::B:
        b << padRight(h.choice, 50) + QLatin1Char(' ') + padRight(h.answer, 10) + QLatin1Char(' ') +
                 padLeft(h.count, 6) + QLatin1Char(' ') + padLeft(h.part, 6);
        break;
    case ReportGroup::C:
        b << padRight(h.answer, 50) + QLatin1Char(' ') + padLeft(h.count, 6) + QLatin1Char(' ') + padLeft(h.part, 6);
        break;
    }
    if (group == ReportGroup::B)
        b << rule50 + QLatin1Char(' ') + rule10 + QLatin1Char(' ') + rule6 + QLatin1Char(' ') + rule6;
    else
        b << rule50 + QLatin1Char(' ') + rule6 + QLatin1Char(' ') + rule6;
    for (const BlockRow& row : blockRows(q, group)) {
        QString line;
        line.reserve(80);
        appendColumn(line, oneLine(row.first), 50, true);
        line += QLatin1Char(' ');
        if (group == ReportGroup::B) {
            appendColumn(line, oneLine(row.answer), 10, true);
            line += QLatin1Char(' ');
        }
        NumberRoom room;
        appendColumn(line, countText(room, row.count), 6, false);
        line += QLatin1Char(' ');
        appendColumn(line, shareText(room, row.count, f.respondents, formats.decimalSeparator), 5, false);
        line += QLatin1Char('%');
        b << line;
    }
    if (!q.complements.isEmpty()) {
        b << QString();
        b << h.complement + QStringLiteral(" - ") + h.count + QStringLiteral(" - ") + h.part;
        b << QString(group == ReportGroup::B ? 75 : 64, QLatin1Char('-'));
        for (const ReportComplementRow& c : q.complements) {
            NumberRoom room;
            b << oneLine(c.answer) + QStringLiteral(" - ") + QString::number(c.count) + QStringLiteral(" - ") +
                     shareText(room, c.count, f.respondents, formats.decimalSeparator).toString() + QLatin1Char('%');
        }
    }
    b << QString();
    return b;
}

void appendPlainText(QByteArray& out, const QStringList& lines)
{
    qsizetype ascii = out.size();
    for (const QString& line : lines)
        ascii += line.size() + 2;
    out.reserve(ascii);
    for (const QString& line : lines) {
        out += line.toUtf8();
        out += "\r\n";
    }
}

} // namespace

ReportText BuildReportText(const ReportFigures& f, const QString& windowCaption, const QString& language)
{
    const LanguageFormats formats = formatsFor(language);
    ReportText t;
    t.header = headerLines(f, windowCaption, language, formats);
    const Headings h = headings(language);
    std::vector<QStringList> blocks(size_t(f.questions.size()));
    forEachOnBothCores(f.questions.size(), [&](qsizetype at) { blocks[size_t(at)] = blockLines(f, at, h, formats); });
    for (QStringList& b : blocks)
        t.blocks << std::move(b);
    return t;
}

QByteArray ReportPlainText(const QStringList& lines)
{
    QByteArray out;
    appendPlainText(out, lines);
    return out;
}

QByteArray ReportPlainText(const ReportFigures& figures, const QString& windowCaption, const QString& language)
{
    // A big survey's report runs to tens of megabytes: each block is laid out and encoded on one of
    // the two cores and its lines let go there, instead of every line kept until the whole is done.
    const LanguageFormats formats = formatsFor(language);
    const Headings h = headings(language);
    std::vector<QByteArray> blocks(size_t(figures.questions.size()));
    forEachOnBothCores(figures.questions.size(),
                       [&](qsizetype at) { appendPlainText(blocks[size_t(at)], blockLines(figures, at, h, formats)); });
    QByteArray out;
    appendPlainText(out, headerLines(figures, windowCaption, language, formats));
    qsizetype size = out.size();
    for (const QByteArray& b : blocks)
        size += b.size();
    out.reserve(size);
    for (const QByteArray& b : blocks)
        out += b;
    return out;
}

QByteArray ReportRtf(const QStringList& lines)
{
    auto escaped = [](const QString& text) {
        QByteArray out;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t u = text[i].unicode();
            if (u == '\\' || u == '{' || u == '}') {
                out += '\\';
                out += char(u);
            } else if (u == '\t') {
                out += "\\tab ";
            } else if (u >= 0x20 && u < 0x80) {
                out += char(u);
            } else if (u == '\r' || u == '\n') {
                // a break inside a line (the report's own lines have none) is kept as one
                if (u == '\r' && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                    ++i;
                out += "\\line ";
            } else if (u < 0x20) {
                continue; // no other control character belongs in a line
            } else {
                // RTF takes a signed 16-bit code unit, then the stand-in for readers without Unicode:
                // the character in the file's code page where it has one
                out += "\\u" + QByteArray::number(int(qint16(u)));
                if (const uchar b = cp1252Byte(u))
                    out += "\\'" + QByteArray::number(b, 16).rightJustified(2, '0');
                else
                    out += '?';
            }
        }
        return out;
    };
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1"
                     "{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset0 Courier New;}}\r\n"
                     "\\viewkind4\\pard\\f0\\fs16 ";
    for (int i = 0; i < lines.size(); ++i) {
        if (i == 0)
            out += "{\\b\\fs20 " + escaped(lines[i]) + "}\\par\r\n";
        else
            out += escaped(lines[i]) + "\\par\r\n";
    }
    out += "}\r\n";
    return out;
}

QByteArray ReportCsv(const ReportFigures& f, const QString& windowCaption, const QString& language)
{
    const LanguageFormats formats = formatsFor(language);
    const QString sep = QStringLiteral(";");
    QStringList out;
    out << csvText(windowCaption) + sep + csvText(QLatin1Char(' ') + f.surveyName.trimmed() + QLatin1Char(' '));
    out << csvText(periodLabel(language)) + sep + FormatDateTime(QStringLiteral("yyyy/mm/dd"), f.period.from, formats) +
               sep + FormatDateTime(formats.shortDateFormat, f.period.to, formats);
    out << QString();
    if (!f.comments.isEmpty()) {
        out << csvText(f.comments);
        out << QString();
    }
    out << csvText(respondentsLabel(language) + QLatin1Char(':')) + sep + QString::number(f.respondents);
    out << QString();
    const Headings h = headings(language);
    for (const ReportQuestion& q : f.questions) {
        const ReportGroup group = GroupOfFormType(q.formType);
        out << QString::number(q.sequence) + sep + csvText(q.summary) + sep + csvText(q.formTypeName);
        out << QString();
        switch (group) {
        case ReportGroup::A:
            out << csvText(h.choice) + sep + csvText(h.count) + sep + csvText(h.part);
            break;
        case ReportGroup::B:
            out << csvText(h.choice) + sep + csvText(h.answer) + sep + csvText(h.count) + sep + csvText(h.part);
            break;
        case ReportGroup::C:
            out << csvText(h.answer) + sep + csvText(h.count) + sep + csvText(h.part);
            break;
        }
        for (const BlockRow& row : blockRows(q, group)) {
            QString line = csvText(row.first) + sep;
            if (group == ReportGroup::B)
                line += csvText(row.answer) + sep;
            out << line + QString::number(row.count) + sep +
                       csvShare(row.count, f.respondents, formats.decimalSeparator);
        }
        if (!q.complements.isEmpty()) {
            out << QString();
            out << csvText(h.complement) + sep + csvText(h.count) + sep + csvText(h.part);
            for (const ReportComplementRow& c : q.complements)
                out << csvText(c.answer) + sep + QString::number(c.count) + sep +
                           csvShare(c.count, f.respondents, formats.decimalSeparator);
        }
        out << QString();
    }
    return ReportPlainText(out);
}

QString NoResponsesInPeriodText(const QString& language)
{
    return byLanguage(language, "Nenhuma resposta encontrada no período!", "No responses found for the period!");
}

QString NoResponsesForSurveyText(const QString& language)
{
    return byLanguage(language, "Nenhuma resposta encontrada para a pesquisa selecionada",
                      "No responses found for selected survey!");
}

} // namespace quillon
