#include "Worksheet.h"

#include "AppState.h"
#include "Database.h"
#include "Errors.h"
#include "RowReader.h"
#include "RowWriter.h"
#include "WorksheetTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>
#include <xlsxwriter.h>

namespace quillon {

namespace {

// One answer row of the worksheet query, its texts owned (the reader's bytes live one row only).
struct Answer
{
    int sequence = 0;
    int formType = 0;
    qint64 choice = 0;
    QByteArray answer;       // null = NULL
    QByteArray choiceText;   // null = NULL or no such choice
    int choiceSequence = -1; // -1 = NULL
    QByteArray syncStored;   // the stored text on the local file
    QDateTime sync;          // elsewhere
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

// The value the cell-by-cell statements write for one answer row.
QByteArray CellValue(const Answer& a, bool spss)
{
    if (spss && a.formType >= 1 && a.formType <= 5)
        return QByteArray::number(a.choiceSequence < 0 ? 0 : a.choiceSequence);
    return a.choice == 0 ? a.answer : a.choiceText;
}

SqlParams PeriodParams(const WorksheetRequest& r)
{
    return {{QStringLiteral("Survey"), r.survey},
            {QStringLiteral("Min_Date"), r.period.from},
            {QStringLiteral("Max_Date"), r.period.to}};
}

QByteArray OwnedUtf8(const RowReader& reader, int column)
{
    if (reader.isNull(column))
        return QByteArray();
    const QByteArray raw = reader.utf8(column);
    return QByteArray(raw.constData() ? raw.constData() : "", raw.size());
}

// Reads the answers of the period once, in respondent order, and hands each respondent's answers
// to `handle` ordered as the worksheet query orders them (by choice sequence, answers without a
// choice first, then as stored).
class AnswerPass
{
public:
    using Handler = std::function<bool(qint64 respondent, std::vector<Answer>& answers)>;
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
    bool canReadStoredOrder() const { return !m_db.dialect().text(Sql::WorksheetAnswersStored).isEmpty(); }

    Result run(const Handler& handle, bool storedOrder)
    {
        reset();
        preload();
        if (m_db.engine() == Engine::SQLite) {
            // one streamed pass: SQLite lets the same connection write while a read is open
            RowReader reader(m_db,
                             m_db.dialect().text(storedOrder ? Sql::WorksheetAnswersStored : Sql::WorksheetAnswers),
                             PeriodParams(m_request));
            while (reader.next()) {
                // the stored-order statement leaves the survey's questions to this side
                if (storedOrder && !m_questions.contains(reader.toInt64(2)))
                    continue;
                const Result r = add(reader.toInt64(0), read(reader, true), handle);
                if (r != Result::Done)
                    return r;
            }
            return flush(handle) ? Result::Done : Result::Stopped;
        }
        // Client libraries of the servers hold a whole result before the next statement may run;
        // reading a bounded range of respondents at a time keeps that small.
        qint64 lo = 0, hi = -1;
        {
            QSqlQuery q = m_db.query(m_db.dialect().text(Sql::WorksheetRespondentRange), PeriodParams(m_request));
            if (q.next() && !q.isNull(0)) {
                lo = q.value(0).toLongLong();
                hi = q.value(1).toLongLong();
            }
        }
        constexpr qint64 kRange = 1000;
        for (qint64 from = lo; from <= hi; from += kRange) {
            SqlParams params = PeriodParams(m_request);
            params << qMakePair(QStringLiteral("Lo"), QVariant(from))
                   << qMakePair(QStringLiteral("Hi"), QVariant(from + kRange - 1));
            std::vector<std::pair<qint64, Answer>> chunk;
            {
                RowReader reader(m_db, m_db.dialect().text(Sql::WorksheetAnswersOfRange), params);
                while (reader.next())
                    chunk.emplace_back(reader.toInt64(0), read(reader, false));
            }
            for (auto& [respondent, answer] : chunk) {
                const Result r = add(respondent, std::move(answer), handle);
                if (r != Result::Done)
                    return r;
            }
            if (!flush(handle))
                return Result::Stopped;
        }
        return Result::Done;
    }

private:
    // Columns: respondent, import time, question, choice, answer.
    Answer read(const RowReader& r, bool local)
    {
        Answer a;
        if (local) {
            // the answers of one import share their time stamp: one copy serves them all
            const QByteArray raw = r.isNull(1) ? QByteArray() : r.utf8(1);
            if (!m_answers.empty() && !raw.isNull() && m_answers.back().syncStored == raw)
                a.syncStored = m_answers.back().syncStored;
            else
                a.syncStored = OwnedUtf8(r, 1);
        } else {
            a.sync = r.toDateTime(1);
        }
        const auto q = m_questions.constFind(r.toInt64(2));
        if (q != m_questions.constEnd()) {
            a.sequence = q->first;
            a.formType = q->second;
        } else {
            a.sequence = -1;
        }
        a.choice = r.toInt64(3);
        a.answer = OwnedUtf8(r, 4);
        return a;
    }

    // The text and sequence of an answer's choice, as the outer join with Choices gives them: a
    // survey has few choices, so they are looked up once each instead of joined per answer.
    void resolveChoice(Answer& a)
    {
        if (a.choice == 0)
            return;
        auto it = m_choices.constFind(a.choice);
        if (it == m_choices.constEnd()) {
            QPair<QByteArray, int> found(QByteArray(), -1);
            QSqlQuery q = m_db.query(m_db.dialect().text(Sql::WorksheetChoice), {{QStringLiteral("RecId"), a.choice}});
            if (q.next()) {
                found.first = textOf(q, 0);
                found.second = q.isNull(1) ? -1 : q.value(1).toInt();
            }
            it = m_choices.insert(a.choice, found);
        }
        a.choiceText = it->first;
        a.choiceSequence = it->second;
    }

    static QByteArray textOf(const QSqlQuery& q, int column)
    {
        if (q.isNull(column))
            return QByteArray();
        const QByteArray text = q.value(column).toString().toUtf8();
        return text.isNull() ? QByteArray("") : text;
    }

    void preload()
    {
        if (m_preloaded)
            return;
        m_preloaded = true;
        QSqlQuery q =
            m_db.query(m_db.dialect().text(Sql::WorksheetChoices), {{QStringLiteral("Survey"), m_request.survey}});
        while (q.next())
            m_choices.insert(q.value(0).toLongLong(), {textOf(q, 1), q.isNull(2) ? -1 : q.value(2).toInt()});
        QSqlQuery qs =
            m_db.query(m_db.dialect().text(Sql::WorksheetQuestionKeys), {{QStringLiteral("Survey"), m_request.survey}});
        while (qs.next())
            m_questions.insert(qs.value(0).toLongLong(), {qs.value(1).toInt(), qs.value(2).toInt()});
    }

    void reset()
    {
        m_answers.clear();
        m_respondent = 0;
        m_flushedAny = false;
    }

    Result add(qint64 respondent, Answer&& a, const Handler& handle)
    {
        resolveChoice(a);
        if (!m_answers.empty()) {
            if (respondent < m_respondent)
                return Result::Disordered;
            if (respondent != m_respondent && !flush(handle))
                return Result::Stopped;
        } else if (m_flushedAny && respondent <= m_respondent) {
            return Result::Disordered;
        }
        m_respondent = respondent;
        m_answers.push_back(std::move(a));
        return Result::Done;
    }

    bool flush(const Handler& handle)
    {
        if (m_answers.empty())
            return true;
        // The answers came in the order they were stored; the worksheet query orders a
        // respondent's answers by choice sequence, with answers without a choice first.
        const auto byChoice = [](const Answer& x, const Answer& y) { return x.choiceSequence < y.choiceSequence; };
        if (!std::is_sorted(m_answers.begin(), m_answers.end(), byChoice)) {
            // sorting small keys (sequence, then place, which keeps it stable) and moving each
            // answer once costs far less than a stable sort shuffling the answers themselves
            m_keys.clear();
            for (size_t i = 0; i < m_answers.size(); ++i)
                m_keys.push_back((quint64(quint32(m_answers[i].choiceSequence) ^ 0x80000000u) << 32) | quint64(i));
            std::sort(m_keys.begin(), m_keys.end());
            m_sorted.clear();
            for (quint64 key : m_keys)
                m_sorted.push_back(std::move(m_answers[size_t(key & 0xFFFFFFFFu)]));
            m_answers.swap(m_sorted);
        }
        const bool go = handle(m_respondent, m_answers);
        m_answers.clear();
        m_flushedAny = true;
        return go;
    }

    const Database& m_db;
    const WorksheetRequest& m_request;
    qint64 m_respondent = 0;
    bool m_flushedAny = false;
    bool m_preloaded = false;
    std::vector<Answer> m_answers;
    std::vector<Answer> m_sorted;
    std::vector<quint64> m_keys;
    QHash<qint64, QPair<QByteArray, int>> m_choices;
    QHash<qint64, QPair<int, int>> m_questions; // RecId -> sequence, form type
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

qint64 ReadAnswerCountOfPeriod(const Database& db, const WorksheetRequest& request)
{
    return db.scalar(db.dialect().text(Sql::WorksheetAnswerCount), PeriodParams(request)).toLongLong();
}

void DropWorksheetTable(Database& db)
{
    if (WorksheetTable::exists(db))
        db.exec(db.dialect().text(Sql::DropWorksheet));
}

WorksheetOutcome BuildWorksheetTable(Database& db, const WorksheetRequest& request,
                                     const QList<WorksheetQuestion>& questions, const WorksheetFeedback& feedback)
{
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

    // A respondent's rows: row 0 is the one every respondent gets; further rows appear where a
    // question was answered more often than the rows so far hold.
    struct Row
    {
        std::vector<QByteArray> cells;
        QByteArray syncStored;
        QDateTime sync;
    };
    std::vector<Row> rows;
    std::vector<int> filled(columns);

    // A server answers each statement over the network: rows go there in batches of one statement
    // each. The local file takes them one by one at no such cost.
    const int batch = local ? 1 : 50;
    RowWriter writer(db, db.dialect().insertWorksheetRow(sequences, batch));
    struct PendingRow
    {
        qint64 respondent;
        Row row;
    };
    std::vector<PendingRow> pending;
    auto bindRow = [&](RowWriter& w, int slot, qint64 respondent, const Row& row) {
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
    auto handle = [&](qint64 respondent, std::vector<Answer>& answers) {
        rows.assign(1, Row{std::vector<QByteArray>(columns), {}, {}});
        std::fill(filled.begin(), filled.end(), 0);
        for (const Answer& a : answers) {
            const int c = a.sequence >= 0 && a.sequence < 256 ? columnOf[a.sequence] : -1;
            if (c < 0)
                continue;
            const QByteArray v = CellValue(a, request.spss);
            Row* target = nullptr;
            if (request.spss) {
                // the first row takes every answer; a further one is appended after ";", and
                // appending nothing (NULL) leaves nothing, as text concatenation does
                target = &rows.front();
                QByteArray& cell = target->cells[c];
                if (cell.isNull() || v.isNull())
                    cell = v;
                else
                    cell = cell + ';' + v;
            } else {
                // the first row whose cell is still empty; none left: a new row
                const int k = filled[c];
                if (k >= int(rows.size()))
                    rows.push_back(Row{std::vector<QByteArray>(columns), {}, {}});
                target = &rows[k];
                target->cells[c] = v;
                if (!v.isNull())
                    ++filled[c];
            }
            target->syncStored = a.syncStored;
            target->sync = a.sync;
        }
        for (Row& row : rows) {
            if (batch == 1) {
                bindRow(writer, 0, respondent, row);
                writer.run();
            } else {
                // the respondent's rows are made anew for the next one
                pending.push_back(PendingRow{respondent, std::move(row)});
                if (int(pending.size()) == batch)
                    writePending();
            }
            ++outcome.rows;
        }
        outcome.answers += qint64(answers.size());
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
            result = pass.run(handle, storedOrder);
        } catch (...) {
            if (db.inTransaction())
                db.rollback();
            indexEmptyTable();
            throw;
        }
        if (result == AnswerPass::Result::Done) {
            try {
                writePending();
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

namespace {

// "2026-03-01 10:00:00.000" without going through QDateTime; false when the text is not one.
bool StoredToExcel(const QByteArray& s, lxw_datetime* out)
{
    if (s.size() < 19 || s[4] != '-' || s[7] != '-' || s[13] != ':' || s[16] != ':')
        return false;
    auto num = [&s](int at, int len) {
        int v = 0;
        for (int i = at; i < at + len; ++i)
            v = v * 10 + (s[i] - '0');
        return v;
    };
    out->year = num(0, 4);
    out->month = num(5, 2);
    out->day = num(8, 2);
    out->hour = num(11, 2);
    out->min = num(14, 2);
    out->sec = num(17, 2) + (s.size() >= 23 ? num(20, 3) / 1000.0 : 0.0);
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

QString XlsxError(const QString& path, lxw_error e)
{
    return QStringLiteral("File %1 cannot be written: %2").arg(path, QString::fromUtf8(lxw_strerror(e)));
}

} // namespace

WorksheetOutcome WriteWorksheetXlsx(const Database& db, const WorksheetRequest& request,
                                    const QList<WorksheetQuestion>& questions, const QString& path,
                                    const WorksheetFeedback& feedback)
{
    const QFileInfo target(path);
    if (!target.absoluteDir().exists())
        throw QuillonError(QStringLiteral("File %1 cannot be created: the folder does not exist.").arg(path));
    // written beside the target under another name, then put in its place whole
    QTemporaryFile reserve(target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));
    if (!reserve.open())
        throw QuillonError(QStringLiteral("File %1 cannot be created: %2").arg(path, reserve.errorString()));
    reserve.setAutoRemove(false);
    const QString temp = reserve.fileName();
    reserve.close();
    // a file for the user, not a private one
    QFile::setPermissions(temp, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    const QByteArray tempName = QFile::encodeName(temp);

    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    const QByteArray tmpdir = QFile::encodeName(QDir::tempPath());
    options.tmpdir = const_cast<char*>(tmpdir.constData());
    lxw_workbook* book = workbook_new_opt(tempName.constData(), &options);
    if (!book) {
        QFile::remove(temp);
        throw QuillonError(QStringLiteral("File %1 cannot be created.").arg(path));
    }
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    const QByteArray title = request.surveyName.toUtf8();
    lxw_doc_properties props = {};
    props.title = const_cast<char*>(title.constData());
    workbook_set_properties(book, &props);
    lxw_format* heading = workbook_add_format(book);
    format_set_bold(heading);
    lxw_format* dateFormat = workbook_add_format(book);
    format_set_num_format(dateFormat, "yyyy-mm-dd hh:mm:ss");

    const int n = int(questions.size());
    const int syncColumn = n + 1;
    std::vector<int> widths(size_t(syncColumn + 1), 8);
    auto widen = [&widths](int col, int w) {
        if (col >= 0 && col < int(widths.size()))
            widths[col] = std::max(widths[col], std::min(w + 2, 60));
    };
    auto put = [&](int row, int col, const QByteArray& text, lxw_format* format) {
        if (text.isEmpty())
            return;
        if (PlainInteger(text))
            worksheet_write_number(sheet, lxw_row_t(row), lxw_col_t(col), text.toDouble(), format);
        else
            worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(col), text.constData(), format);
        widen(col, TextWidth(text));
    };

    const bool pt = Portuguese(request);
    put(0, 0, pt ? QByteArrayLiteral("Entrevistado") : QByteArrayLiteral("Respondent"), heading);
    for (const WorksheetQuestion& q : questions) {
        const QByteArray s = q.summary.toUtf8();
        if (!s.isEmpty()) {
            worksheet_write_string(sheet, 0, lxw_col_t(q.sequence), s.constData(), heading);
            widen(q.sequence, TextWidth(s));
        }
    }
    put(0, syncColumn, pt ? QByteArrayLiteral("Sincronização") : QByteArrayLiteral("SyncDate"), heading);
    widen(syncColumn, 19);

    const std::array<int, 256> columnOf = ColumnsOfSequences(questions);
    WorksheetOutcome outcome;
    AnswerPass pass(db, request);
    const qint64 total = pass.total();
    std::vector<QByteArray> cells(static_cast<size_t>(n));
    int row = 0;
    try {
        // rows cannot be taken back from the sheet, so it always reads in respondent order
        const bool completed =
            total == 0 ||
            pass.run(
                [&](qint64 respondent, std::vector<Answer>& answers) {
                    ++row;
                    std::fill(cells.begin(), cells.end(), QByteArray());
                    for (const Answer& a : answers) {
                        const int c = a.sequence >= 0 && a.sequence < 256 ? columnOf[a.sequence] : -1;
                        if (c < 0)
                            continue;
                        const QByteArray v = CellValue(a, request.spss);
                        QByteArray& cell = cells[c];
                        if (request.spss)
                            cell = cell.isEmpty() ? v : cell + ';' + v;
                        else if (cell.isEmpty())
                            cell = v;
                    }
                    worksheet_write_number(sheet, lxw_row_t(row), 0, double(respondent), nullptr);
                    widen(0, int(QByteArray::number(respondent).size()));
                    for (int c = 0; c < n; ++c)
                        put(row, questions.at(c).sequence, cells[c], nullptr);
                    // the import time of the respondent's first answer in query order
                    const Answer& first = answers.front();
                    lxw_datetime when = {};
                    bool dated = false;
                    if (!first.syncStored.isNull())
                        dated = StoredToExcel(first.syncStored, &when);
                    else if (first.sync.isValid()) {
                        const QDateTime t = first.sync;
                        when = {t.date().year(), t.date().month(),  t.date().day(),
                                t.time().hour(), t.time().minute(), t.time().second() + t.time().msec() / 1000.0};
                        dated = true;
                    }
                    if (dated)
                        worksheet_write_datetime(sheet, lxw_row_t(row), lxw_col_t(syncColumn), &when, dateFormat);
                    outcome.answers += qint64(answers.size());
                    ++outcome.respondents;
                    ++outcome.rows;
                    if (feedback.progress)
                        feedback.progress(outcome.answers, total);
                    return !(feedback.stopRequested && feedback.stopRequested());
                },
                false) == AnswerPass::Result::Done;
        outcome.stopped = !completed;
    } catch (...) {
        workbook_close(book);
        QFile::remove(temp);
        throw;
    }
    for (int c = 0; c < int(widths.size()); ++c)
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), widths[c], nullptr);
    const lxw_error closed = workbook_close(book);
    if (closed != LXW_NO_ERROR) {
        QFile::remove(temp);
        throw QuillonError(XlsxError(path, closed));
    }
    if (std::rename(tempName.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(temp);
        throw QuillonError(QStringLiteral("File %1 cannot be created: %2").arg(path, why));
    }
    return outcome;
}

} // namespace quillon
