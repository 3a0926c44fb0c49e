/*
 * Fills an open database with one generated survey and its answers, for the results code to be
 * measured on. GenerateResultsData writes the survey, its questions and their choices one
 * statement at a time. It keeps each question's id, form type and choice ids, then walks every
 * respondent over those questions, drawing answers from a generator seeded by the shape. Answers
 * and complements pass through BatchedInsert, which queues rows and sends them as multi-row
 * INSERTs. FindOrGenerateResultsData looks up an earlier survey by the name GenerateResultsData
 * gives it, and generates only when none exists.
 */
#include "ResultsData.h"

#include "Database.h"
#include "RowWriter.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <cstdio>

namespace quillon {

namespace {

// One cycle of form types; type 2 picks few of its choices and type 4 has two items, so a
// question averages close to one answer row.
constexpr int kFormCycle[10] = {1, 3, 2, 4, 1, 6, 7, 8, 9, 10};

// Choices stored per form type; types without choices get 0, so their answers are written with
// Choice 0 and the value carried in Answer.
int choiceCount(int formType)
{
    switch (formType) {
    case 1:
        return 4;
    case 2:
        return 5;
    case 3:
        return 12;
    case 4:
        return 2;
    default:
        return 0;
    }
}

// Rows sent a hundred to a statement: a server answers each statement over the network, and one row
// at a time a million answers would take the better part of an hour to generate.
class BatchedInsert
{
public:
    // head is the "INSERT INTO T (cols)" part; columns must equal the number of columns it names
    // and the length of every row passed to add.
    BatchedInsert(const Database& db, const QString& head, int columns) : m_db(db), m_head(head), m_columns(columns)
    {
    }
    // Rows still queued are not written on destruction, so the caller must call flush before
    // committing.
    ~BatchedInsert() = default;
    // a null value binds NULL; a date-time is bound as the engine stores it
    void add(const QList<QVariant>& row)
    {
        m_rows.push_back(row);
        // Sends a full batch at once, so at most kBatch rows are ever held.
        if (int(m_rows.size()) == kBatch)
            flush();
    }
    // Sends the queued rows as one statement. The statement is rebuilt only when the row count
    // changes, so full batches reuse one RowWriter. For example, 250 rows give two flushes of 100
    // on the same statement and a final flush of 50 on a new one.
    void flush()
    {
        if (m_rows.empty())
            return;
        const int n = int(m_rows.size());
        if (!m_writer || m_writerRows != n) {
            QString sql = m_head + QStringLiteral(" VALUES ");
            const QString one = QLatin1Char('(') + QStringList(m_columns, QStringLiteral("?")).join(QLatin1Char(',')) +
                                QLatin1Char(')');
            sql += QStringList(n, one).join(QLatin1Char(','));
            m_writer = std::make_unique<RowWriter>(m_db, sql);
            m_writerRows = n;
        }
        // Holds the UTF-8 buffers handed to the writer until run. Reserving a slot for every value
        // means push_back never reallocates while earlier entries are bound.
        std::vector<QByteArray> keep;
        keep.reserve(size_t(n * m_columns));
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < m_columns; ++c) {
                const QVariant& v = m_rows[size_t(r)].at(c);
                // Placeholders are numbered across the whole statement. With 5 columns, row 2
                // column 3 is placeholder 13.
                const int at = r * m_columns + c;
                if (v.isNull()) {
                    m_writer->bindNull(at);
                } else if (v.metaType().id() == QMetaType::QDateTime) {
                    keep.push_back(m_db.toStorage(v).toString().toUtf8());
                    m_writer->bindStoredDateTime(at, keep.back(), v.toDateTime());
                } else if (v.metaType().id() == QMetaType::QString) {
                    keep.push_back(v.toString().toUtf8());
                    m_writer->bindText(at, keep.back());
                } else {
                    // Any other value, including the bool and int ids the generator passes, is
                    // bound as a 64-bit integer.
                    m_writer->bindInt64(at, v.toLongLong());
                }
            }
        }
        m_writer->run();
        m_rows.clear();
    }

private:
    static constexpr int kBatch = 100;
    const Database& m_db;
    QString m_head;
    int m_columns;
    std::vector<QList<QVariant>> m_rows;
    std::unique_ptr<RowWriter> m_writer;
    int m_writerRows = 0;
};

} // namespace

ResultsDataSummary GenerateResultsData(Database& db, const ResultsDataShape& shape)
{
    ResultsDataSummary sum;
    QRandomGenerator rng(shape.seed);
    // A days value of zero or less still spreads the respondents over one day.
    const int days = std::max(1, shape.days);
    sum.lastDay = shape.lastDay;
    // With lastDay June 30 and 30 days, firstDay is June 1.
    sum.firstDay = shape.lastDay.addDays(-(days - 1));
    db.beginTransaction();
    try {
        // FindOrGenerateResultsData searches for this exact name, so the two formats must stay
        // alike.
        db.exec(QStringLiteral("INSERT INTO Surveys (Name, Comments) VALUES (:n, :c)"),
                {{"n", QStringLiteral("Generated %1 x %2").arg(shape.respondents).arg(shape.questions)},
                 {"c", QStringLiteral("Generated for measurements")}});
        sum.surveyId = db.lastInsertId().toInt();
        struct Q
        {
            int id;
            int formType;
            QList<int> choices;
        };
        QList<Q> questions;
        for (int i = 0; i < shape.questions; ++i) {
            // The cycle yields 11 answer rows per 10 questions on average. Type 2 averages one (5
            // choices, each kept 1 in 5), type 4 always gives two, and the others give one each.
            const int formType = kFormCycle[i % 10];
            db.exec(QStringLiteral("INSERT INTO Questions (Survey, Sequence, Summary, Question, FormType, Complete, "
                                   "Required) VALUES (:s, :q, :m, :t, :f, :c, :r)"),
                    {{"s", sum.surveyId},
                     {"q", i + 1},
                     {"m", QStringLiteral("Question %1").arg(i + 1)},
                     {"t", QStringLiteral("Text of question %1?").arg(i + 1)},
                     {"f", formType},
                     {"c", formType == 2},
                     {"r", true}});
            Q q{db.lastInsertId().toInt(), formType, {}};
            for (int c = 0; c < choiceCount(formType); ++c) {
                db.exec(QStringLiteral("INSERT INTO Choices (Question, Sequence, Choice) VALUES (:q, :s, :c)"),
                        {{"q", q.id}, {"s", c + 1}, {"c", QStringLiteral("Choice %1.%2").arg(i + 1).arg(c + 1)}});
                q.choices << db.lastInsertId().toInt();
            }
            questions << q;
        }

        // Respondent numbers continue after the largest in Responses; on an empty table first is 0
        // and respondents start at 1.
        const qint64 first =
            db.scalar(QStringLiteral("SELECT COALESCE(MAX(Respondent), 0) FROM Responses")).toLongLong();
        BatchedInsert insertResponse(
            db, QStringLiteral("INSERT INTO Responses (Respondent, Question, Choice, Answer, SyncDate)"), 5);
        BatchedInsert insertComplement(db, QStringLiteral("INSERT INTO Complements (Respondent, Question, Answer)"), 3);
        // Answer value for plain choice answers: a QString-typed variant with no value given.
        const QVariant none(QMetaType(QMetaType::QString));
        for (int r = 0; r < shape.respondents; ++r) {
            const qint64 respondent = first + 1 + r;
            // Respondents are spread evenly over the days in order. With 100000 respondents over
            // 30 days, respondent 50000 falls on day 15, June 16. The qint64 product keeps r times
            // days from overflowing int.
            const QDate day = sum.firstDay.addDays((qint64(r) * days) / std::max(1, shape.respondents));
            // A random time between 07:00 and 18:59:59 of that day.
            const QDateTime when(day, QTime(7, 0).addSecs(int(rng.bounded(12 * 3600))));
            auto answer = [&](const Q& q, int choice, const QVariant& text) {
                insertResponse.add({respondent, q.id, choice, text, when});
                ++sum.responses;
            };
            for (const Q& q : questions) {
                switch (q.formType) {
                case 1:
                case 3:
                    answer(q, q.choices[int(rng.bounded(q.choices.size()))], none);
                    break;
                case 2:
                    for (int c : q.choices)
                        if (rng.bounded(5) == 0)
                            answer(q, c, none);
                    // One respondent in ten also gets a complement row with free text.
                    if (rng.bounded(10) == 0) {
                        insertComplement.add({respondent, q.id, QStringLiteral("Other %1").arg(rng.bounded(20))});
                        ++sum.complements;
                    }
                    break;
                case 4:
                    for (int c : q.choices)
                        answer(q, c, QString::number(1 + rng.bounded(5)));
                    break;
                case 6:
                    // "789" followed by a number zero-padded to six digits.
                    answer(q, 0, QStringLiteral("789%1").arg(rng.bounded(100000), 6, 10, QLatin1Char('0')));
                    break;
                case 7:
                    answer(q, 0, QStringLiteral("Suggestion %1").arg(rng.bounded(50)));
                    break;
                case 8:
                    answer(q, 0, QString::number(1 + rng.bounded(9)));
                    break;
                case 9:
                    answer(q, 0,
                           QDate(1950 + int(rng.bounded(55)), 1 + int(rng.bounded(12)), 1 + int(rng.bounded(28)))
                               .toString(QStringLiteral("dd/MM/yyyy")));
                    break;
                case 10:
                    answer(q, 0,
                           QTime(5 + int(rng.bounded(5)), int(rng.bounded(60))).toString(QStringLiteral("HH:mm")));
                    break;
                default:
                    break;
                }
            }
        }
        // Sends the last partial batches; without these, up to 99 rows of each table would never
        // be written before the commit.
        insertResponse.flush();
        insertComplement.flush();
        db.commit();
    } catch (...) {
        // Undoes the whole survey, and the exception goes on to the caller.
        db.rollback();
        throw;
    }
    return sum;
}

qint64 FindOrGenerateResultsData(Database& db, const ResultsDataShape& shape)
{
    const QString name = QStringLiteral("Generated %1 x %2").arg(shape.respondents).arg(shape.questions);
    // MIN gives NULL when no survey has the name, hence the null check. When several do, the
    // earliest is used. The name holds only respondents and questions, so shapes differing in
    // days, lastDay or seed find the same survey.
    const QVariant found = db.scalar(QStringLiteral("SELECT MIN(RecId) FROM Surveys WHERE Name = :n"), {{"n", name}});
    if (found.isValid() && !found.isNull())
        return found.toLongLong();
    std::printf("generating %d respondents x %d questions ...\n", shape.respondents, shape.questions);
    std::fflush(stdout);
    QElapsedTimer t;
    t.start();
    const ResultsDataSummary s = GenerateResultsData(db, shape);
    // Only the answer rows are counted here, not complements.
    std::printf("generated %lld answers in %.1f s\n", static_cast<long long>(s.responses), t.elapsed() / 1000.0);
    return s.surveyId;
}

} // namespace quillon
