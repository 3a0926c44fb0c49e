#include "ResultsData.h"

#include "Database.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <cstdio>

namespace quillon {

namespace {

// One cycle of form types; type 2 picks few of its choices and type 4 has two items, so a
// question averages close to one answer row.
constexpr int kFormCycle[10] = {1, 3, 2, 4, 1, 6, 7, 8, 9, 10};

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

} // namespace

ResultsDataSummary GenerateResultsData(Database& db, const ResultsDataShape& shape)
{
    ResultsDataSummary sum;
    QRandomGenerator rng(shape.seed);
    const int days = std::max(1, shape.days);
    sum.lastDay = shape.lastDay;
    sum.firstDay = shape.lastDay.addDays(-(days - 1));
    db.beginTransaction();
    try {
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

        const qint64 first =
            db.scalar(QStringLiteral("SELECT COALESCE(MAX(Respondent), 0) FROM Responses")).toLongLong();
        Database::Prepared insertResponse =
            db.prepare(QStringLiteral("INSERT INTO Responses (Respondent, Question, Choice, Answer, SyncDate) VALUES "
                                      "(:r, :q, :c, :a, :d)"));
        Database::Prepared insertComplement =
            db.prepare(QStringLiteral("INSERT INTO Complements (Respondent, Question, Answer) VALUES (:r, :q, :a)"));
        const QVariant none(QMetaType(QMetaType::QString));
        for (int r = 0; r < shape.respondents; ++r) {
            const qint64 respondent = first + 1 + r;
            const QDate day = sum.firstDay.addDays((qint64(r) * days) / std::max(1, shape.respondents));
            const QDateTime when(day, QTime(7, 0).addSecs(int(rng.bounded(12 * 3600))));
            auto answer = [&](const Q& q, int choice, const QVariant& text) {
                insertResponse.run({{"r", respondent}, {"q", q.id}, {"c", choice}, {"a", text}, {"d", when}});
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
                    if (rng.bounded(10) == 0) {
                        insertComplement.run(
                            {{"r", respondent}, {"q", q.id}, {"a", QStringLiteral("Other %1").arg(rng.bounded(20))}});
                        ++sum.complements;
                    }
                    break;
                case 4:
                    for (int c : q.choices)
                        answer(q, c, QString::number(1 + rng.bounded(5)));
                    break;
                case 6:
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
        db.commit();
    } catch (...) {
        db.rollback();
        throw;
    }
    return sum;
}

qint64 FindOrGenerateResultsData(Database& db, const ResultsDataShape& shape)
{
    const QString name = QStringLiteral("Generated %1 x %2").arg(shape.respondents).arg(shape.questions);
    const QVariant found = db.scalar(QStringLiteral("SELECT MIN(RecId) FROM Surveys WHERE Name = :n"), {{"n", name}});
    if (found.isValid() && !found.isNull())
        return found.toLongLong();
    std::printf("generating %d respondents x %d questions ...\n", shape.respondents, shape.questions);
    std::fflush(stdout);
    QElapsedTimer t;
    t.start();
    const ResultsDataSummary s = GenerateResultsData(db, shape);
    std::printf("generated %lld answers in %.1f s\n", static_cast<long long>(s.responses), t.elapsed() / 1000.0);
    return s.surveyId;
}

} // namespace quillon
