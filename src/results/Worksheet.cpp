#include "Worksheet.h"

#include "AppState.h"
#include "Database.h"
#include "Errors.h"
#include "IdTable.h"
#include "RowReader.h"
#include "PostgreSqlNative.h"
#include "RowWriter.h"
#include "SurveySpan.h"
#include "WorksheetCsv.h"
#include "WorksheetTable.h"
#include "XlsxStream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace quillon {

namespace {

// Where a text of a batch lies in the batch's arena; a negative size stands for NULL.
struct TextRef
{
    qint32 at = 0;
    qint32 size = -1;
};

// One answer row of the worksheet query. Its texts lie in the batch that holds it: millions of
// answers pass by, and a heap block per text cost more than reading them.
struct Answer
{
    int sequence = -1;
    int formType = 0;
    int choiceSequence = -1; // -1 = NULL
    qint64 choice = 0;
    TextRef answer;
    TextRef syncStored;                     // the stored text on the local file
    const QByteArray* choiceText = nullptr; // the choice's text; none: no such choice
};

// The answers of some respondents, each respondent's in a row, with their texts. A batch is
// filled, handed on and then cleared for the next respondents, so its memory is reused.
struct AnswerBatch
{
    struct Respondent
    {
        qint64 number;
        quint32 first, end; // its answers: answers[first .. end)
    };
    std::vector<Respondent> respondents;
    std::vector<Answer> answers;
    std::vector<QDateTime> syncs; // per answer, on the engines that give the time as a date-time
    std::string arena;

    // The text as bytes that stay valid until the batch is cleared.
    QByteArray text(TextRef r) const
    {
        return r.size < 0 ? QByteArray() : QByteArray::fromRawData(arena.data() + r.at, r.size);
    }
    TextRef keep(const char* data, qsizetype size)
    {
        const TextRef r{qint32(arena.size()), qint32(size)};
        arena.append(data, size_t(size));
        return r;
    }
    bool full() const { return respondents.size() >= 64 || arena.size() >= (256u << 10); }
    void clear()
    {
        respondents.clear();
        answers.clear();
        syncs.clear();
        arena.clear();
    }
};

// The worksheet's text columns are VARCHAR (50).
constexpr int kCellLength = 50;

int TextWidth(const QByteArray& utf8)
{
    int n = 0;
    for (char ch : utf8)
        if ((ch & 0xC0) != 0x80)
            ++n;
    return n;
}

QString CellTooLongText(qint64 respondent, int sequence, const QByteArray& cell)
{
    return isPortuguese() ? QStringLiteral("A célula Q%1 do entrevistado %2 passa de %3 caracteres: %4")
                                .arg(sequence)
                                .arg(respondent)
                                .arg(kCellLength)
                                .arg(QString::fromUtf8(cell))
                          : QStringLiteral("Cell Q%1 of respondent %2 is longer than %3 characters: %4")
                                .arg(sequence)
                                .arg(respondent)
                                .arg(kCellLength)
                                .arg(QString::fromUtf8(cell));
}

// The value the cell-by-cell statements write for one answer row; it may point into the batch.
QByteArray CellValue(const AnswerBatch& b, const Answer& a, bool spss)
{
    if (spss && a.formType >= 1 && a.formType <= 5)
        return QByteArray::number(a.choiceSequence < 0 ? 0 : a.choiceSequence);
    if (a.choice == 0)
        return b.text(a.answer);
    if (!a.choiceText || a.choiceText->isNull())
        return QByteArray();
    return QByteArray::fromRawData(a.choiceText->constData(), a.choiceText->size());
}

// A copy of its own of bytes that may point into a batch, NULL kept NULL.
QByteArray Owned(const QByteArray& bytes)
{
    return bytes.isNull() ? QByteArray() : QByteArray(bytes.constData(), bytes.size());
}

// The column's text: NULL as a null array, an empty text as an empty one.
QByteArray TextOf(const RowReader& r, int column)
{
    return r.textOrNull(column);
}

SqlParams PeriodParams(const WorksheetRequest& r)
{
    return {{QStringLiteral("Survey"), r.survey},
            {QStringLiteral("Min_Date"), r.period.from},
            {QStringLiteral("Max_Date"), r.period.to}};
}

struct QuestionKey
{
    int sequence;
    int formType;
};

// Reads the answers of the period once, in respondent order, and hands each respondent's answers
// to `handle` ordered as the worksheet query orders them (by choice sequence, answers without a
// choice first, then as stored).
std::atomic<qint64> g_storedRows{100000};
std::atomic<qint64> g_respondentRange{1000};
std::atomic<qint64> g_localStretchRows{16384};

// Connections that read the local file's answers beside the one that writes: two, each reading
// alternate stretches of the table, since reading a row costs more than writing it.
constexpr int kAnswerReaders = 2;

class AnswerPass
{
public:
    using Handler = std::function<bool(const AnswerBatch& batch, const AnswerBatch::Respondent& respondent)>;
    enum class Result
    {
        Done,
        Stopped,    // `handle` asked to stop
        Disordered, // the stored order turned out not to follow the respondents
    };

    AnswerPass(const Database& db, const WorksheetRequest& request) : m_db(db), m_request(request) {}

    qint64 total() const
    {
        return m_db.scalar(m_db.dialect().text(Sql::WorksheetAnswerCount), PeriodParams(m_request)).toLongLong();
    }

    // Whether the answers can be read in the order they are stored: imports give each respondent
    // the next number and store its answers together, so that order nearly always is respondent
    // order, and reading it costs one plain pass instead of a walk through the respondent index.
    bool canReadStoredOrder() const
    {
        if (m_db.engine() == Engine::SQLite)
            return !m_db.dialect().text(Sql::WorksheetAnswersStored).isEmpty();
        return !m_db.dialect().text(Sql::WorksheetAnswersStoredOfRange).isEmpty() &&
               !m_db.dialect().text(Sql::AnswerRowRange).isEmpty();
    }

    // `readers`: a connection of its own to the local file, for reading on another core while the
    // caller's connection writes; none, or one without connections: everything on the caller's.
    Result run(const Handler& handle, bool storedOrder, const SnapshotReaders* readers = nullptr)
    {
        preload();
        // hands a full batch's respondents to `handle` and gives the batch back for the next ones
        AnswerBatch own;
        const BatchSink direct = [this, &handle](AnswerBatch* full) -> AnswerBatch* {
            for (const AnswerBatch::Respondent& r : full->respondents)
                if (!handle(*full, prepare(*full, r)))
                    return nullptr;
            full->clear();
            return full;
        };
        if (m_db.engine() == Engine::SQLite) {
            QString sql = m_db.dialect().text(storedOrder ? Sql::WorksheetAnswersStored : Sql::WorksheetAnswers);
            if (readers && readers->count() > 0) {
                // a period that holds every dated answer of the survey needs no comparison of each
                // answer's time with it; asked in the reader's snapshot, which the pass then reads
                bool dated = false;
                if (storedOrder && !m_db.dialect().text(Sql::WorksheetDatedAnswersStored).isEmpty()) {
                    RowReader holds(m_db, *readers, 0, m_db.dialect().text(Sql::ReportPeriodHoldsAll),
                                    PeriodParams(m_request));
                    dated = holds.next() && holds.toInt64(0) == 1;
                    if (dated)
                        sql = m_db.dialect().text(Sql::WorksheetDatedAnswersStored);
                }
                const QString stretchSql = m_db.dialect().text(dated ? Sql::WorksheetDatedAnswersStoredOfRange
                                                                     : Sql::WorksheetAnswersStoredOfRange);
                if (storedOrder && readers->count() > 1 && !stretchSql.isEmpty())
                    return runInStretches(*readers, stretchSql, handle);
                RowReader reader(m_db, *readers, 0, sql, PeriodParams(m_request));
                return runAlongside(reader, handle, storedOrder);
            }
            // one streamed pass: SQLite lets the same connection write while a read is open
            RowReader reader(m_db, sql, PeriodParams(m_request));
            return readRows(reader, &own, direct, storedOrder);
        }
        // Client libraries of the servers hold a whole result before the next statement may run;
        // reading a bounded range of rows at a time keeps that small: stretches of the table in the
        // order it was stored, or else ranges of respondent numbers.
        qint64 lo = 0, hi = -1;
        if (storedOrder) {
            std::tie(lo, hi) = storedSpan(nullptr);
        } else {
            QSqlQuery q = m_db.query(m_db.dialect().text(Sql::WorksheetRespondentRange), PeriodParams(m_request));
            if (q.next() && !q.isNull(0)) {
                lo = q.value(0).toLongLong();
                hi = q.value(1).toLongLong();
            }
        }
        struct Row
        {
            qint64 respondent, question, choice;
            QByteArray answer;
            QDateTime sync;
        };
        const qint64 range = storedOrder ? g_storedRows.load() : g_respondentRange.load();
        SqlParams listed = PeriodParams(m_request);
        const QString rangeSql =
            storedOrder ? SurveyAnswersStatement(m_db, Sql::WorksheetAnswersStoredOfRange, m_questionIds, listed)
                        : m_db.dialect().text(Sql::WorksheetAnswersOfRange);
        start(&own);
        for (qint64 from = lo; from <= hi; from += range) {
            SqlParams params = listed;
            params << qMakePair(QStringLiteral("Lo"), QVariant(from))
                   << qMakePair(QStringLiteral("Hi"), QVariant(from + range - 1));
            std::vector<Row> chunk;
            {
                RowReader reader(m_db, rangeSql, params);
                while (reader.next())
                    chunk.push_back({reader.toInt64(0), reader.toInt64(2), reader.toInt64(3), Owned(TextOf(reader, 4)),
                                     reader.toDateTime(1)});
            }
            for (const Row& row : chunk) {
                const Result r = add(m_grouping, row.respondent, m_questions.find(row.question), row.choice,
                                     row.answer, QByteArray(), &row.sync, direct);
                if (r != Result::Done)
                    return r;
            }
        }
        return finish(direct) ? Result::Done : Result::Stopped;
    }

private:
    // Takes a full batch, hands back an empty one for the next respondents; null: stop.
    using BatchSink = std::function<AnswerBatch*(AnswerBatch* full)>;

    // Where a reading thread is in its grouping of rows by respondent.
    struct Grouping
    {
        AnswerBatch* batch = nullptr;
        qint64 respondent = 0;
        quint32 first = 0; // the open respondent's first answer in the batch
        bool open = false;
        bool closedAny = false;

        void start(AnswerBatch* b)
        {
            batch = b;
            batch->clear();
            open = false;
            closedAny = false;
            respondent = 0;
        }
    };

    void start(AnswerBatch* batch) { m_grouping.start(batch); }

    // Groups the rows of `reader` (respondent, import time, question, choice, answer) by
    // respondent into batches.
    Result readRows(RowReader& reader, AnswerBatch* batch, const BatchSink& sink, bool storedOrder)
    {
        return readRows(reader, m_grouping, batch, sink, storedOrder);
    }
    Result readRows(RowReader& reader, Grouping& g, AnswerBatch* batch, const BatchSink& sink, bool storedOrder)
    {
        g.start(batch);
        while (reader.next()) {
            const QuestionKey* question = m_questions.find(reader.toInt64(2));
            // the stored-order statement leaves the survey's questions to this side
            if (storedOrder && !question)
                continue;
            const Result r = add(g, reader.toInt64(0), question, reader.toInt64(3), TextOf(reader, 4),
                                 TextOf(reader, 1), nullptr, sink);
            if (r != Result::Done)
                return r;
        }
        return finish(g, sink) ? Result::Done : Result::Stopped;
    }

    // Reading the answers and writing the rows take about as long as each other: a thread of its
    // own reads and groups them on the reader's connection while this one puts each respondent's
    // in order and hands them to `handle`.
    // A few batches wait between the two at most, and emptied batches go back to be filled again,
    // so memory stays the same however many respondents there are.
    Result runAlongside(RowReader& reader, const Handler& handle, bool storedOrder)
    {
        // what both threads share, guarded by `mutex`
        struct Shared
        {
            std::mutex mutex;
            std::condition_variable changed;
            std::vector<AnswerBatch> batches;
            std::deque<AnswerBatch*> filled, empty;
            bool stop = false;
            bool readingDone = false;
            Result readingResult = Result::Done;
            std::exception_ptr readingError;
        };
        constexpr size_t kBatches = 6;
        const auto shared = std::make_unique<Shared>();
        Shared& s = *shared;
        s.batches.resize(kBatches);
        for (AnswerBatch& b : s.batches)
            s.empty.push_back(&b);

        // the reading side: passes a full batch over, waits for an empty one
        const BatchSink handOver = [&s](AnswerBatch* full) -> AnswerBatch* {
            std::unique_lock lock(s.mutex);
            s.filled.push_back(full);
            s.changed.notify_all();
            s.changed.wait(lock, [&s] { return s.stop || !s.empty.empty(); });
            if (s.stop)
                return nullptr;
            AnswerBatch* next = s.empty.front();
            s.empty.pop_front();
            next->clear();
            return next;
        };
        AnswerBatch* first = s.empty.front();
        s.empty.pop_front();
        std::thread reading([&, first] {
            Result result = Result::Done;
            std::exception_ptr error;
            try {
                result = readRows(reader, first, handOver, storedOrder);
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(s.mutex);
            s.readingDone = true;
            s.readingResult = result;
            s.readingError = error;
            s.changed.notify_all();
        });
        const auto joined = qScopeGuard([&] {
            {
                std::lock_guard lock(s.mutex);
                s.stop = true;
            }
            s.changed.notify_all();
            reading.join();
        });
        for (;;) {
            AnswerBatch* batch = nullptr;
            {
                std::unique_lock lock(s.mutex);
                s.changed.wait(lock, [&s] { return !s.filled.empty() || s.readingDone; });
                if (s.filled.empty()) {
                    if (s.readingError)
                        std::rethrow_exception(s.readingError);
                    return s.readingResult;
                }
                batch = s.filled.front();
                s.filled.pop_front();
            }
            for (const AnswerBatch::Respondent& r : batch->respondents)
                if (!handle(*batch, prepare(*batch, r)))
                    return Result::Stopped;
            std::lock_guard lock(s.mutex);
            s.empty.push_back(batch);
            s.changed.notify_all();
        }
    }

    // Reading is the slower side on the local file: two connections read alternate stretches of
    // the stored rows, each on a thread of its own, while this thread hands the respondents on in
    // stored order. A stretch is read into one batch; a respondent whose answers straddle the end
    // of a stretch is held back until the next stretch shows whether it goes on there. Each reader
    // fills at most a few stretches ahead of this thread, so memory stays the same however many
    // answers there are.
    Result runInStretches(const SnapshotReaders& readers, const QString& sql, const Handler& handle)
    {
        const auto [lo, hi] = storedSpan(&readers);
        if (hi < lo)
            return Result::Done;
        const qint64 size = std::max<qint64>(1, g_localStretchRows.load());
        const qint64 stretches = (hi - lo) / size + 1;
        constexpr int kLanes = 2;
        constexpr size_t kBatchesPerLane = 3;
        struct Lane
        {
            std::vector<AnswerBatch> batches;
            std::deque<AnswerBatch*> filled, empty; // filled: its stretches in order
            bool done = false;
            Result result = Result::Done;
            std::exception_ptr error;
        };
        struct Shared
        {
            std::mutex mutex;
            std::condition_variable changed;
            std::array<Lane, kLanes> lanes;
            bool stop = false;
        };
        const auto shared = std::make_unique<Shared>();
        Shared& s = *shared;
        for (Lane& lane : s.lanes) {
            lane.batches.resize(kBatchesPerLane);
            for (AnswerBatch& b : lane.batches)
                lane.empty.push_back(&b);
        }
        // a stretch stays in its one batch: the batch is handed on when the stretch is read
        const BatchSink keepFilling = [](AnswerBatch* b) { return b; };
        const auto readLane = [&](int index) {
            Lane& lane = s.lanes[size_t(index)];
            Result result = Result::Done;
            std::exception_ptr error;
            try {
                Grouping g;
                for (qint64 k = index; k < stretches; k += kLanes) {
                    AnswerBatch* batch = nullptr;
                    {
                        std::unique_lock lock(s.mutex);
                        s.changed.wait(lock, [&] { return s.stop || !lane.empty.empty(); });
                        if (s.stop)
                            break;
                        batch = lane.empty.front();
                        lane.empty.pop_front();
                    }
                    SqlParams params = PeriodParams(m_request);
                    params << qMakePair(QStringLiteral("Lo"), QVariant(lo + k * size))
                           << qMakePair(QStringLiteral("Hi"), QVariant(lo + (k + 1) * size - 1));
                    RowReader reader(m_db, readers, index, sql, params);
                    result = readRows(reader, g, batch, keepFilling, true);
                    std::lock_guard lock(s.mutex);
                    if (result != Result::Done) {
                        lane.empty.push_back(batch);
                        break;
                    }
                    lane.filled.push_back(batch);
                    s.changed.notify_all();
                }
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(s.mutex);
            lane.done = true;
            lane.result = result;
            lane.error = error;
            s.changed.notify_all();
        };
        std::vector<std::thread> threads;
        const auto joined = qScopeGuard([&] {
            {
                std::lock_guard lock(s.mutex);
                s.stop = true;
            }
            s.changed.notify_all();
            for (std::thread& t : threads)
                t.join();
        });
        for (int i = 0; i < kLanes; ++i)
            threads.emplace_back(readLane, i);

        AnswerBatch& held = m_held; // the last respondent of the stretches so far, until the next shows its end
        held.clear();
        const auto handOnHeld = [&] {
            const bool go = handle(held, prepare(held, held.respondents.front()));
            held.clear();
            return go;
        };
        for (qint64 k = 0; k < stretches; ++k) {
            Lane& lane = s.lanes[size_t(k % kLanes)];
            AnswerBatch* batch = nullptr;
            {
                std::unique_lock lock(s.mutex);
                s.changed.wait(lock, [&] { return !lane.filled.empty() || lane.done; });
                if (lane.filled.empty()) {
                    if (lane.error)
                        std::rethrow_exception(lane.error);
                    if (lane.result != Result::Done)
                        return lane.result;
                    throw QuillonError(QStringLiteral("A reader of the answers ended before its stretch."));
                }
                batch = lane.filled.front();
                lane.filled.pop_front();
            }
            const size_t n = batch->respondents.size();
            for (size_t j = 0; j < n; ++j) {
                const AnswerBatch::Respondent& r = batch->respondents[j];
                const bool last = j + 1 == n;
                if (!held.respondents.empty()) {
                    const qint64 before = held.respondents.front().number;
                    if (r.number < before)
                        return Result::Disordered;
                    if (r.number == before) {
                        Append(held, *batch, r);
                        if (!last && !handOnHeld())
                            return Result::Stopped;
                        continue;
                    }
                    if (!handOnHeld())
                        return Result::Stopped;
                }
                if (last)
                    Append(held, *batch, r);
                else if (!handle(*batch, prepare(*batch, r)))
                    return Result::Stopped;
            }
            std::lock_guard lock(s.mutex);
            batch->clear();
            lane.empty.push_back(batch);
            s.changed.notify_all();
        }
        if (!held.respondents.empty() && !handOnHeld())
            return Result::Stopped;
        return Result::Done;
    }

    // The stored rows that hold the survey's answers: the whole table, or, when the survey holds a
    // small share of the rows, the stretch from its first row to its last. A small survey in a big
    // table is then read without a pass over every other survey's answers. Asked in the readers'
    // snapshot where there is one.
    std::pair<qint64, qint64> storedSpan(const SnapshotReaders* readers) const
    {
        const SurveySpan span = FindSurveySpan(m_db, readers, m_request.survey);
        if (!span.small)
            return {span.tableFirst, span.tableLast};
        if (span.answers == 0 || span.last < span.first)
            return {0, -1}; // the survey has no answers at all
        return {span.first, span.last};
    }

    // Adds the answers of `who` in `from` to `to`, whose one respondent they then belong to.
    static void Append(AnswerBatch& to, const AnswerBatch& from, const AnswerBatch::Respondent& who)
    {
        if (to.respondents.empty())
            to.respondents.push_back({who.number, quint32(to.answers.size()), quint32(to.answers.size())});
        for (quint32 i = who.first; i < who.end; ++i) {
            Answer a = from.answers[i];
            if (a.answer.size >= 0)
                a.answer = to.keep(from.arena.data() + a.answer.at, a.answer.size);
            if (a.syncStored.size >= 0)
                a.syncStored = to.keep(from.arena.data() + a.syncStored.at, a.syncStored.size);
            to.answers.push_back(a);
            if (!from.syncs.empty())
                to.syncs.push_back(from.syncs[i]);
        }
        to.respondents.front().end = quint32(to.answers.size());
    }

    // One answer row. `syncStored`: the stored time's text (local file); `sync`: the time (servers).
    Result add(Grouping& g, qint64 respondent, const QuestionKey* question, qint64 choice, const QByteArray& answer,
               const QByteArray& syncStored, const QDateTime* sync, const BatchSink& sink)
    {
        if (g.open) {
            if (respondent < g.respondent)
                return Result::Disordered;
            if (respondent != g.respondent) {
                closeRespondent(g);
                if (g.batch->full() && !(g.batch = sink(g.batch)))
                    return Result::Stopped;
            }
        } else if (g.closedAny && respondent <= g.respondent) {
            return Result::Disordered;
        }
        AnswerBatch& b = *g.batch;
        if (!g.open) {
            g.open = true;
            g.respondent = respondent;
            g.first = quint32(b.answers.size());
        }
        Answer a;
        if (question) {
            a.sequence = question->sequence;
            a.formType = question->formType;
        }
        a.choice = choice;
        if (!answer.isNull())
            a.answer = b.keep(answer.constData(), answer.size());
        if (!syncStored.isNull()) {
            // the answers of one import share their time stamp: one copy serves them all
            const TextRef last = b.answers.empty() ? TextRef() : b.answers.back().syncStored;
            if (last.size == syncStored.size() &&
                std::memcmp(b.arena.data() + last.at, syncStored.constData(), size_t(last.size)) == 0)
                a.syncStored = last;
            else
                a.syncStored = b.keep(syncStored.constData(), syncStored.size());
        }
        b.answers.push_back(a);
        if (sync)
            b.syncs.push_back(*sync);
        return Result::Done;
    }

    static void closeRespondent(Grouping& g)
    {
        g.batch->respondents.push_back({g.respondent, g.first, quint32(g.batch->answers.size())});
        g.open = false;
        g.closedAny = true;
    }

    // Looks up the choices of a respondent's answers and puts them in the order of the worksheet
    // query: it orders them by choice sequence, with answers without a choice first; they came in
    // the order they were stored. Runs on the caller's thread, the one that may use its connection.
    const AnswerBatch::Respondent& prepare(AnswerBatch& b, const AnswerBatch::Respondent& who)
    {
        const auto begin = b.answers.begin() + who.first;
        const auto end = b.answers.begin() + who.end;
        for (auto a = begin; a != end; ++a) {
            if (a->choice != 0) {
                const ChoiceInfo& c = choiceInfo(a->choice);
                a->choiceSequence = c.sequence;
                a->choiceText = &c.text;
            }
        }
        const auto byChoice = [](const Answer& x, const Answer& y) { return x.choiceSequence < y.choiceSequence; };
        if (!std::is_sorted(begin, end, byChoice)) {
            // sorting small keys (sequence, then place, which keeps it stable) and moving each
            // answer once costs far less than a stable sort shuffling the answers themselves
            const size_t n = who.end - who.first;
            m_keys.clear();
            for (size_t i = 0; i < n; ++i)
                m_keys.push_back((quint64(quint32(begin[i].choiceSequence) ^ 0x80000000u) << 32) | quint64(i));
            std::sort(m_keys.begin(), m_keys.end());
            m_sorted.assign(begin, end);
            for (size_t i = 0; i < n; ++i)
                begin[i] = m_sorted[size_t(m_keys[i] & 0xFFFFFFFFu)];
            if (!b.syncs.empty()) {
                const auto syncs = b.syncs.begin() + who.first;
                m_sortedSyncs.assign(syncs, b.syncs.begin() + who.end);
                for (size_t i = 0; i < n; ++i)
                    syncs[i] = m_sortedSyncs[size_t(m_keys[i] & 0xFFFFFFFFu)];
            }
        }
        return who;
    }

    // The last respondent and batch; false when stopped.
    bool finish(const BatchSink& sink) { return finish(m_grouping, sink); }
    static bool finish(Grouping& g, const BatchSink& sink)
    {
        if (g.open)
            closeRespondent(g);
        if (!g.batch->respondents.empty() && !(g.batch = sink(g.batch)))
            return false;
        return true;
    }

    // The text and sequence of an answer's choice, as the outer join with Choices gives them: a
    // survey has few choices, so they are looked up once each instead of joined per answer.
    struct ChoiceInfo
    {
        QByteArray text; // null = NULL or no such choice
        int sequence = -1;
    };
    const ChoiceInfo& choiceInfo(qint64 choice)
    {
        auto it = m_choices.find(choice);
        if (it != m_choices.end())
            return it->second;
        // another survey's choice: rare, so asked for one by one
        ChoiceInfo found;
        QSqlQuery q = m_db.query(m_db.dialect().text(Sql::WorksheetChoice), {{QStringLiteral("RecId"), choice}});
        if (q.next()) {
            const QByteArray text = q.value(0).toString().toUtf8();
            found.text = q.isNull(0) ? QByteArray() : text.isNull() ? QByteArray("") : text;
            found.sequence = q.isNull(1) ? -1 : q.value(1).toInt();
        }
        return m_choices.emplace(choice, found).first->second;
    }

    void preload()
    {
        if (m_preloaded)
            return;
        m_preloaded = true;
        RowReader c(m_db, m_db.dialect().text(Sql::WorksheetChoices), {{QStringLiteral("Survey"), m_request.survey}});
        while (c.next())
            m_choices.emplace(c.toInt64(0), ChoiceInfo{Owned(TextOf(c, 1)), c.isNull(2) ? -1 : int(c.toInt64(2))});
        RowReader q(m_db, m_db.dialect().text(Sql::WorksheetQuestionKeys),
                    {{QStringLiteral("Survey"), m_request.survey}});
        while (q.next()) {
            m_questions.add(q.toInt64(0), {int(q.toInt64(1)), int(q.toInt64(2))});
            m_questionIds.append(q.toInt64(0));
        }
        m_questions.seal();
    }

    const Database& m_db;
    const WorksheetRequest& m_request;
    Grouping m_grouping; // of the passes that read on one thread
    AnswerBatch m_held;  // a respondent whose answers may go on in the next stretch
    bool m_preloaded = false;
    std::vector<quint64> m_keys;
    std::vector<Answer> m_sorted;
    std::vector<QDateTime> m_sortedSyncs;
    std::unordered_map<qint64, ChoiceInfo> m_choices; // node-based: entries stay where they are
    IdTable<QuestionKey> m_questions;                 // the survey's questions by RecId
    QList<qint64> m_questionIds;
};

// Column positions of the question sequences (a sequence is a TINYINT).
std::array<int, 256> ColumnsOfSequences(const QList<WorksheetQuestion>& questions)
{
    std::array<int, 256> at;
    at.fill(-1);
    for (int i = 0; i < questions.size(); ++i) {
        const int seq = questions.at(i).sequence;
        if (seq >= 0 && seq < 256 && at[seq] < 0)
            at[seq] = i;
    }
    return at;
}

// One line of the worksheet. The cells may point into the batch of answers, which stays as it is
// while its respondent is handled.
struct SheetRow
{
    std::vector<QByteArray> cells;
    QByteArray syncStored; // the local file's stored import time
    QDateTime sync;        // the servers' import time
};

// Calls `cell(answer, column, value)` for each of a respondent's answers to a question of the
// worksheet, in the query's order.
template <typename Cell>
void ForEachCell(const AnswerBatch& b, const AnswerBatch::Respondent& who, const std::array<int, 256>& columnOf,
                 bool spss, Cell&& cell)
{
    for (quint32 i = who.first; i < who.end; ++i) {
        const Answer& a = b.answers[i];
        const int c = a.sequence >= 0 && a.sequence < 256 ? columnOf[a.sequence] : -1;
        if (c >= 0)
            cell(i, c, CellValue(b, a, spss));
    }
}

// Lays a respondent's answers out in the worksheet's rows: row 0 is the one every respondent gets;
// further rows appear where a question was answered more often than the rows so far hold (with
// `spss`, every answer to a question goes into row 0's cell instead, after a ";").
class RespondentRows
{
public:
    RespondentRows(int columns, const std::array<int, 256>& columnOf, bool spss)
        : m_columns(columns), m_columnOf(columnOf), m_spss(spss), m_filled(size_t(columns))
    {
    }

    // The number of rows of the respondent; row(k) gives them until the next call.
    size_t layOut(const AnswerBatch& b, const AnswerBatch::Respondent& who)
    {
        m_used = 0;
        newRow();
        std::fill(m_filled.begin(), m_filled.end(), 0);
        ForEachCell(b, who, m_columnOf, m_spss, [&](quint32 i, int c, const QByteArray& v) {
            SheetRow* target = nullptr;
            if (m_spss) {
                // appending nothing (NULL) leaves nothing, as text concatenation does
                target = &m_rows.front();
                QByteArray& cell = target->cells[c];
                if (cell.isNull() || v.isNull())
                    cell = v;
                else
                    cell = cell + ';' + v;
            } else {
                // the first row whose cell is still empty; none left: a new row
                const int k = m_filled[c];
                target = size_t(k) < m_used ? &m_rows[size_t(k)] : &newRow();
                target->cells[c] = v;
                if (!v.isNull())
                    ++m_filled[c];
            }
            target->syncStored = b.text(b.answers[i].syncStored);
            if (!b.syncs.empty())
                target->sync = b.syncs[i];
        });
        return m_used;
    }
    const SheetRow& row(size_t k) const { return m_rows[k]; }

private:
    SheetRow& newRow()
    {
        if (m_used == m_rows.size())
            m_rows.push_back(SheetRow{std::vector<QByteArray>(size_t(m_columns)), {}, {}});
        SheetRow& row = m_rows[m_used++];
        std::fill(row.cells.begin(), row.cells.end(), QByteArray());
        row.syncStored = QByteArray();
        row.sync = QDateTime();
        return row;
    }

    int m_columns;
    const std::array<int, 256>& m_columnOf;
    bool m_spss;
    std::vector<SheetRow> m_rows; // kept from one respondent to the next: only m_used are current
    size_t m_used = 0;
    std::vector<int> m_filled;
};

QList<int> Sequences(const QList<WorksheetQuestion>& questions)
{
    QList<int> list;
    for (const WorksheetQuestion& q : questions)
        list << q.sequence;
    return list;
}

bool Portuguese(const WorksheetRequest& r)
{
    return r.language.isEmpty() ? isPortuguese() : r.language == QLatin1String("PT-BR");
}

} // namespace

QList<WorksheetQuestion> ReadWorksheetQuestions(const Database& db, qlonglong survey)
{
    QList<WorksheetQuestion> list;
    QSqlQuery q = db.query(db.dialect().text(Sql::QuestionsOfSurvey), {{QStringLiteral("Survey"), survey}});
    while (q.next()) {
        WorksheetQuestion w;
        w.sequence = q.value(QStringLiteral("Sequence")).toInt();
        w.summary = q.value(QStringLiteral("Summary")).toString();
        w.formType = q.value(QStringLiteral("FormType")).toInt();
        list << w;
    }
    return list;
}

bool HasSeveralAnswerQuestions(const QList<WorksheetQuestion>& questions)
{
    return std::any_of(questions.begin(), questions.end(), [](const WorksheetQuestion& q) {
        return q.formType == 2 || q.formType == 4 || q.formType == 5;
    });
}

QMap<QString, QString> WorksheetDisplayLabels(const QList<WorksheetQuestion>& questions)
{
    QMap<QString, QString> labels;
    for (const WorksheetQuestion& q : questions)
        labels.insert(QStringLiteral("Q%1").arg(q.sequence), q.summary);
    return labels;
}

AnswerSpan ReadAnswerSpan(const Database& db, qlonglong survey)
{
    AnswerSpan span;
    QSqlQuery q = db.query(db.dialect().text(Sql::WorksheetAllDates), {{QStringLiteral("Survey"), survey}});
    if (q.next()) {
        span.count = q.value(0).toLongLong();
        span.first = DateTimeFromStorage(q.value(1));
        span.last = DateTimeFromStorage(q.value(2));
    }
    return span;
}

QString NoResponsesText()
{
    return isPortuguese() ? QStringLiteral("Nenhuma resposta encontrada para a pesquisa selecionada!")
                          : QStringLiteral("No responses found for selected survey!");
}

QString TooManyColumnsText()
{
    return isPortuguese() ? QStringLiteral("Infelizmente o máximo de colunas permitidas foi atingido! Você precisa "
                                           "tentar outra forma para criar uma planilha.")
                          : QStringLiteral("Unfortunately the maximum of allowed columns has been reached! You must "
                                           "try another way to create a spreadsheet.");
}

bool PeriodHasAnswers(const Database& db, const WorksheetRequest& request)
{
    return db.scalar(db.dialect().text(Sql::WorksheetPeriodHasAnswers), PeriodParams(request)).toLongLong() > 0;
}

void DropWorksheetTable(Database& db)
{
    if (WorksheetTable::exists(db))
        db.exec(db.dialect().text(Sql::DropWorksheet));
}

void SetWorksheetServerRanges(qint64 storedRows, qint64 respondents)
{
    g_storedRows = storedRows > 0 ? storedRows : 100000;
    g_respondentRange = respondents > 0 ? respondents : 1000;
}

void SetWorksheetLocalStretch(qint64 rows)
{
    g_localStretchRows = rows > 0 ? rows : 16384;
}

WorksheetOutcome BuildWorksheetTable(Database& db, const WorksheetRequest& request,
                                     const QList<WorksheetQuestion>& questions, const WorksheetFeedback& feedback)
{
    // taken before this connection's own transaction, which the readers need not see: it writes
    // only the worksheet
    SnapshotReaders readers(db, kAnswerReaders);
    DropWorksheetTable(db);
    const QList<int> sequences = Sequences(questions);
    db.exec(db.dialect().createWorksheet(sequences));
    const bool local = db.engine() == Engine::SQLite;
    // The local file sorts the finished table into its index once, in the build's transaction,
    // instead of placing each row as it comes; a server commits on CREATE INDEX, so it gets the
    // index up front.
    if (!local)
        db.exec(db.dialect().text(Sql::IndexWorksheet));

    const std::array<int, 256> columnOf = ColumnsOfSequences(questions);
    const int columns = int(questions.size());
    WorksheetOutcome outcome;
    AnswerPass pass(db, request);
    // Counting the answers is a pass of its own: made only when someone shows the progress. An
    // empty period needs no count either: the pass finds nothing and leaves the empty table.
    const qint64 total = feedback.progress ? pass.total() : 0;
    if (feedback.progress && total == 0) {
        if (local)
            db.exec(db.dialect().text(Sql::IndexWorksheet));
        return outcome;
    }

    RespondentRows layout(columns, columnOf, request.spss);
    // A server answers each statement over the network: rows go there in batches of one statement
    // each. The local file takes them one by one at no such cost.
    const int batch = local ? 1 : 50;
    RowWriter writer(db, db.dialect().insertWorksheetRow(sequences, batch));
    struct PendingRow
    {
        qint64 respondent;
        SheetRow row;
    };
    std::vector<PendingRow> pending;
    auto bindRow = [&](RowWriter& w, int slot, qint64 respondent, const SheetRow& row) {
        const int at = slot * (columns + 2);
        w.bindInt64(at, respondent);
        for (int c = 0; c < columns; ++c) {
            const QByteArray& cell = row.cells[c];
            // checked here rather than by the engine, so every engine refuses it alike and the
            // message says which cell
            if (cell.size() > kCellLength && TextWidth(cell) > kCellLength)
                throw QuillonError(CellTooLongText(respondent, questions.at(c).sequence, cell));
            w.bindText(at + c + 1, cell);
        }
        if (local)
            w.bindText(at + columns + 1, row.syncStored);
        else
            w.bindStoredDateTime(at + columns + 1, QByteArray(), row.sync);
    };
    auto writePending = [&] {
        if (pending.empty())
            return;
        if (int(pending.size()) == batch) {
            for (int i = 0; i < batch; ++i)
                bindRow(writer, i, pending[i].respondent, pending[i].row);
            writer.run();
        } else {
            RowWriter tail(db, db.dialect().insertWorksheetRow(sequences, int(pending.size())));
            for (int i = 0; i < int(pending.size()); ++i)
                bindRow(tail, i, pending[i].respondent, pending[i].row);
            tail.run();
        }
        pending.clear();
    };
    // PostgreSQL takes the rows fastest as a COPY stream: gathered here, sent a few megabytes at a
    // time while the connection is free between two reads of answers, the rest before the commit
    std::unique_ptr<PgCopyWriter> copy;
    if (pg_conn* conn = PostgreSqlNativeHandle(db); conn && !db.dialect().copyWorksheetRows(sequences).isEmpty())
        copy = std::make_unique<PgCopyWriter>(conn, db.dialect().copyWorksheetRows(sequences));
    auto copyRow = [&](qint64 respondent, const SheetRow& row) {
        copy->addInt64(respondent);
        for (int c = 0; c < columns; ++c) {
            const QByteArray& cell = row.cells[c];
            if (cell.size() > kCellLength && TextWidth(cell) > kCellLength)
                throw QuillonError(CellTooLongText(respondent, questions.at(c).sequence, cell));
            copy->addText(cell);
        }
        copy->addText(row.sync.isValid() ? PgTextValue(row.sync) : QByteArray());
        copy->endRow();
        if (copy->pendingBytes() >= (4 << 20))
            copy->flush();
    };
    auto handle = [&](const AnswerBatch& b, const AnswerBatch::Respondent& who) {
        const size_t used = layout.layOut(b, who);
        for (size_t k = 0; k < used; ++k) {
            const SheetRow& row = layout.row(k);
            if (copy) {
                copyRow(who.number, row);
            } else if (batch == 1) {
                bindRow(writer, 0, who.number, row);
                writer.run();
            } else {
                // written later, when the batch of answers is gone: the row keeps its own copies
                SheetRow copy{std::vector<QByteArray>(size_t(columns)), {}, row.sync};
                for (int c = 0; c < columns; ++c)
                    copy.cells[size_t(c)] = Owned(row.cells[size_t(c)]);
                pending.push_back(PendingRow{who.number, std::move(copy)});
                if (int(pending.size()) == batch)
                    writePending();
            }
            ++outcome.rows;
        }
        outcome.answers += qint64(who.end - who.first);
        ++outcome.respondents;
        if (feedback.progress)
            feedback.progress(outcome.answers, total);
        return !(feedback.stopRequested && feedback.stopRequested());
    };
    // a build that ends without its rows still leaves the table as a finished one would be
    auto indexEmptyTable = [&] {
        if (!local)
            return;
        try {
            db.exec(db.dialect().text(Sql::IndexWorksheet));
        } catch (...) {
            // the error that ended the build is the one to report
        }
    };
    bool storedOrder = pass.canReadStoredOrder();
    for (;;) {
        db.beginTransaction();
        AnswerPass::Result result = AnswerPass::Result::Done;
        try {
            result = pass.run(handle, storedOrder, &readers);
        } catch (...) {
            if (db.inTransaction())
                db.rollback();
            indexEmptyTable();
            throw;
        }
        if (result == AnswerPass::Result::Done) {
            readers.close(); // every answer is read
            try {
                writePending();
                if (copy)
                    copy->flush();
                if (local)
                    db.exec(db.dialect().text(Sql::IndexWorksheet));
            } catch (...) {
                db.rollback();
                indexEmptyTable();
                throw;
            }
            db.commit();
            return outcome;
        }
        pending.clear();
        if (copy)
            copy->discard();
        db.rollback();
        outcome = WorksheetOutcome();
        if (result == AnswerPass::Result::Stopped) {
            outcome.stopped = true;
            if (local)
                db.exec(db.dialect().text(Sql::IndexWorksheet));
            return outcome;
        }
        // answers stored out of respondent order: the same build through the respondent index
        storedOrder = false;
    }
}

WorksheetOutcome WriteWorksheetCsv(const Database& db, const WorksheetRequest& request,
                                   const QList<WorksheetQuestion>& questions, const QString& path,
                                   const WorksheetFeedback& feedback)
{
    const bool local = db.engine() == Engine::SQLite;
    const int columns = int(questions.size());
    const std::array<int, 256> columnOf = ColumnsOfSequences(questions);
    const QMap<QString, QString> labels = WorksheetDisplayLabels(questions);
    QByteArray headings;
    auto heading = [&](const QString& name) {
        const QString label = labels.value(name, name);
        AppendWorksheetCsvHeading(headings, label.isEmpty() ? name : label);
    };
    heading(QStringLiteral("Respondent"));
    for (int seq : Sequences(questions)) {
        headings += ';';
        heading(QStringLiteral("Q%1").arg(seq));
    }
    headings += ';';
    heading(QStringLiteral("SyncDate"));
    headings += "\r\n";

    // connections of their own read the answers on other cores while this thread writes the file
    const SnapshotReaders readers(db, kAnswerReaders);
    AnswerPass pass(db, request);
    const qint64 total = feedback.progress ? pass.total() : -1;
    RespondentRows layout(columns, columnOf, request.spss);
    bool storedOrder = pass.canReadStoredOrder();
    for (;;) {
        CsvFileWriter file(path);
        QByteArray& buffer = file.buffer();
        WorksheetOutcome outcome;
        bool first = true;
        const AnswerPass::Result result =
            total == 0 ? AnswerPass::Result::Done
                       : pass.run(
                             [&](const AnswerBatch& b, const AnswerBatch::Respondent& who) {
                                 const size_t used = layout.layOut(b, who);
                                 for (size_t k = 0; k < used; ++k) {
                                     const SheetRow& row = layout.row(k);
                                     ++outcome.rows;
                                     if (first) {
                                         first = false;
                                         // as the table's export: with `spss`, the first row's
                                         // texts make a line of their own before the titles
                                         if (request.spss) {
                                             for (int c = 0; c < columns; ++c) {
                                                 buffer += ';';
                                                 AppendWorksheetCsvText(buffer, row.cells[size_t(c)]);
                                             }
                                             buffer += ";\r\n";
                                         }
                                         buffer += headings;
                                         if (request.spss)
                                             continue;
                                     }
                                     char digits[24];
                                     const auto end = std::to_chars(digits, digits + sizeof digits, who.number);
                                     buffer.append(digits, end.ptr - digits);
                                     for (int c = 0; c < columns; ++c) {
                                         buffer += ';';
                                         AppendWorksheetCsvText(buffer, row.cells[size_t(c)]);
                                     }
                                     buffer += ';';
                                     if (local)
                                         AppendWorksheetCsvStoredTime(buffer, row.syncStored);
                                     else
                                         AppendWorksheetCsvTime(buffer, row.sync);
                                     buffer += "\r\n";
                                     ++outcome.lines;
                                     file.spill();
                                 }
                                 outcome.answers += qint64(who.end - who.first);
                                 ++outcome.respondents;
                                 if (feedback.progress)
                                     feedback.progress(outcome.answers, total);
                                 return !(feedback.stopRequested && feedback.stopRequested());
                             },
                             storedOrder, &readers);
        if (result == AnswerPass::Result::Disordered) {
            file.cancel();
            storedOrder = false; // the next attempt writes the file anew
            continue;
        }
        outcome.stopped = result == AnswerPass::Result::Stopped;
        // nothing to write, or a stop: no file
        if (outcome.rows == 0 || outcome.stopped) {
            file.cancel();
            return outcome;
        }
        file.commit();
        return outcome;
    }
}

namespace {

// The day number of "2026-03-01 10:00:00.000" without going through QDateTime; false when the text
// is not one.
bool StoredToSerial(const QByteArray& s, double* out)
{
    if (s.size() < 19 || s[4] != '-' || s[7] != '-' || s[13] != ':' || s[16] != ':')
        return false;
    auto num = [&s](int at, int len) {
        int v = 0;
        for (int i = at; i < at + len; ++i)
            v = v * 10 + (s[i] - '0');
        return v;
    };
    const int year = num(0, 4), month = num(5, 2), day = num(8, 2);
    if (!QDate::isValid(year, month, day))
        return false;
    *out = SpreadsheetSerial(year, month, day, num(11, 2), num(14, 2),
                             num(17, 2) + (s.size() >= 23 ? num(20, 3) / 1000.0 : 0.0));
    return true;
}

// A whole integer written as Excel writes typed-in digits: as a number.
bool PlainInteger(const QByteArray& s)
{
    if (s.isEmpty() || s.size() > 15)
        return false;
    int i = s[0] == '-' ? 1 : 0;
    if (i == s.size() || (s[i] == '0' && s.size() > i + 1))
        return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// A text as the sheet stores it. Line breaks are stored as LF alone, the spreadsheet's own break: a
// CR would be written as the escape _x000D_, which readers show as it stands.
QByteArray SheetText(const QByteArray& text)
{
    if (!text.contains('\r'))
        return text;
    QByteArray out(text.constData(), text.size());
    out.replace("\r\n", "\n");
    out.replace('\r', '\n');
    return out;
}

} // namespace

WorksheetOutcome WriteWorksheetXlsx(const Database& db, const WorksheetRequest& request,
                                    const QList<WorksheetQuestion>& questions, const QString& path,
                                    const WorksheetFeedback& feedback)
{
    const int n = int(questions.size());
    const int syncColumn = n + 1;
    const std::array<int, 256> columnOf = ColumnsOfSequences(questions);
    const bool pt = Portuguese(request);
    // connections of their own read the answers on other cores while this thread writes the file
    const SnapshotReaders readers(db, kAnswerReaders);
    AnswerPass pass(db, request);
    // counted only for someone who shows the progress, as for the table (-1: not counted)
    const qint64 total = feedback.progress ? pass.total() : -1;

    std::vector<int> widths;
    WorksheetOutcome outcome;
    // Rows cannot be taken back from a sheet. The answers are read in the order they are stored,
    // which nearly always is respondent order; when it turns out not to be, the file is begun
    // again from the answers in respondent order.
    bool storedOrder = pass.canReadStoredOrder();
    for (;;) {
        XlsxStream sheet(path, request.surveyName);
        widths.assign(size_t(syncColumn + 1), 8);
        auto widen = [&widths](int col, int w) {
            if (col >= 0 && col < int(widths.size()))
                widths[col] = std::max(widths[col], std::min(w + 2, 60));
        };
        auto put = [&](int col, const QByteArray& text, XlsxStream::Style style) {
            if (text.isEmpty())
                return;
            if (PlainInteger(text))
                sheet.integer(col, text, style);
            else
                sheet.text(col, SheetText(text), style);
            widen(col, TextWidth(text));
        };

        sheet.startRow(0);
        put(0, pt ? QByteArrayLiteral("Entrevistado") : QByteArrayLiteral("Respondent"), XlsxStream::Heading);
        for (const WorksheetQuestion& q : questions) {
            const QByteArray s = SheetText(q.summary.toUtf8());
            if (!s.isEmpty()) {
                sheet.text(q.sequence, s, XlsxStream::Heading);
                widen(q.sequence, TextWidth(s));
            }
        }
        put(syncColumn, pt ? QByteArrayLiteral("Sincronização") : QByteArrayLiteral("SyncDate"), XlsxStream::Heading);
        widen(syncColumn, 19);

        outcome = WorksheetOutcome();
        std::vector<QByteArray> cells(static_cast<size_t>(n));
        int row = 0;
        AnswerPass::Result result = AnswerPass::Result::Done;
        if (total != 0)
            result = pass.run(
                [&](const AnswerBatch& b, const AnswerBatch::Respondent& who) {
                    ++row;
                    std::fill(cells.begin(), cells.end(), QByteArray());
                    ForEachCell(b, who, columnOf, request.spss, [&](quint32, int c, const QByteArray& v) {
                        QByteArray& cell = cells[c];
                        if (request.spss)
                            cell = cell.isEmpty() ? v : cell + ';' + v;
                        else if (cell.isEmpty())
                            cell = v;
                    });
                    sheet.startRow(row);
                    sheet.integer(0, who.number);
                    widen(0, int(QByteArray::number(who.number).size()));
                    for (int c = 0; c < n; ++c)
                        put(questions.at(c).sequence, cells[c], XlsxStream::Plain);
                    // the import time of the respondent's first answer in query order
                    double when = 0;
                    bool dated = false;
                    const QByteArray stored = b.text(b.answers[who.first].syncStored);
                    if (!stored.isNull()) {
                        dated = StoredToSerial(stored, &when);
                    } else if (!b.syncs.empty() && b.syncs[who.first].isValid()) {
                        const QDateTime t = b.syncs[who.first];
                        when = SpreadsheetSerial(t.date().year(), t.date().month(), t.date().day(), t.time().hour(),
                                                 t.time().minute(), t.time().second() + t.time().msec() / 1000.0);
                        dated = true;
                    }
                    if (dated)
                        sheet.serial(syncColumn, when, XlsxStream::DateTime);
                    outcome.answers += qint64(who.end - who.first);
                    ++outcome.respondents;
                    ++outcome.rows;
                    if (feedback.progress)
                        feedback.progress(outcome.answers, total);
                    return !(feedback.stopRequested && feedback.stopRequested());
                },
                storedOrder, &readers);
        if (result == AnswerPass::Result::Disordered) {
            storedOrder = false; // the next attempt writes the file anew
            continue;
        }
        outcome.stopped = result == AnswerPass::Result::Stopped;
        for (int c = 0; c < int(widths.size()); ++c)
            sheet.setColumnWidth(c, widths[c]);
        sheet.finish();
        return outcome;
    }
}

WorksheetOutcome ForEachWorksheetRespondent(const Database& db, const WorksheetRequest& request,
                                            const std::function<void()>& begin,
                                            const std::function<bool(const WorksheetRespondent&)>& respondent,
                                            const WorksheetFeedback& feedback)
{
    const SnapshotReaders readers(db, kAnswerReaders);
    AnswerPass pass(db, request);
    const qint64 total = feedback.progress ? pass.total() : -1;
    std::vector<WorksheetAnswer> answers;
    WorksheetOutcome outcome;
    bool storedOrder = pass.canReadStoredOrder();
    for (;;) {
        outcome = WorksheetOutcome();
        if (begin)
            begin();
        const AnswerPass::Result result = pass.run(
            [&](const AnswerBatch& b, const AnswerBatch::Respondent& who) {
                answers.clear();
                for (quint32 i = who.first; i < who.end; ++i) {
                    const Answer& a = b.answers[i];
                    if (a.sequence < 0)
                        continue;
                    WorksheetAnswer w;
                    w.sequence = a.sequence;
                    w.formType = a.formType;
                    w.choiceSequence = a.choiceSequence;
                    if (a.choiceText && !a.choiceText->isNull())
                        w.choiceText = *a.choiceText;
                    w.answer = b.text(a.answer);
                    answers.push_back(w);
                }
                WorksheetRespondent r;
                r.number = who.number;
                r.answers = answers.data();
                r.count = qsizetype(answers.size());
                r.syncStored = b.text(b.answers[who.first].syncStored);
                if (!b.syncs.empty())
                    r.sync = b.syncs[who.first];
                outcome.answers += qint64(who.end - who.first);
                ++outcome.respondents;
                ++outcome.rows;
                if (!respondent(r))
                    return false;
                if (feedback.progress)
                    feedback.progress(outcome.answers, total);
                return !(feedback.stopRequested && feedback.stopRequested());
            },
            storedOrder, &readers);
        if (result != AnswerPass::Result::Disordered) {
            outcome.stopped = result == AnswerPass::Result::Stopped;
            return outcome;
        }
        storedOrder = false;
    }
}

} // namespace quillon
