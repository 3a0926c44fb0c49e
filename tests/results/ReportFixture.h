#pragma once

#include "../data/DataFixture.h"
#include "Database.h"
#include "Report.h"
#include "RowReader.h"
#include "SurveySpan.h"

#include <QFile>
#include <QRandomGenerator>

namespace quillon::test {

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<cannot read " + path.toUtf8() + ">");
}

inline QString referencePath(const QString& name)
{
    return QStringLiteral(QUILLON_TEST_DATA) + QStringLiteral("/results/") + name;
}

// Small helpers that store rows the way an import does.
struct FixtureWriter
{
    Database& db;

    qint64 survey(const QString& name, const QVariant& comments)
    {
        db.exec(QStringLiteral("INSERT INTO Surveys (Name, Comments) VALUES (:n, :c)"), {{"n", name}, {"c", comments}});
        return db.lastInsertId().toLongLong();
    }
    qint64 question(qint64 survey, int sequence, const QString& summary, int formType)
    {
        db.exec(
            QStringLiteral("INSERT INTO Questions (Survey, Sequence, Summary, Question, FormType) VALUES (:s, :q, "
                           ":m, :t, :f)"),
            {{"s", survey}, {"q", sequence}, {"m", summary}, {"t", summary + QStringLiteral("?")}, {"f", formType}});
        return db.lastInsertId().toLongLong();
    }
    qint64 choice(qint64 question, int sequence, const QString& text)
    {
        db.exec(QStringLiteral("INSERT INTO Choices (Question, Sequence, Choice) VALUES (:q, :s, :c)"),
                {{"q", question}, {"s", sequence}, {"c", text}});
        return db.lastInsertId().toLongLong();
    }
    void answer(qint64 respondent, qint64 question, qint64 choice, const QVariant& text, const QDateTime& when)
    {
        db.exec(QStringLiteral("INSERT INTO Responses (Respondent, Question, Choice, Answer, SyncDate) VALUES (:r, :q, "
                               ":c, :a, :d)"),
                {{"r", respondent}, {"q", question}, {"c", choice}, {"a", text}, {"d", when}});
    }
    void complement(qint64 respondent, qint64 question, const QVariant& text)
    {
        db.exec(QStringLiteral("INSERT INTO Complements (Respondent, Question, Answer) VALUES (:r, :q, :a)"),
                {{"r", respondent}, {"q", question}, {"a", text}});
    }
};

inline const QVariant kNoText = QVariant(QMetaType(QMetaType::QString));

// The survey that the stored reference reports are written for (tests/data/results): three
// respondents answered between 2 and 3 March 2026; a fourth answered just outside those days.
inline qint64 FillReferenceSurvey(Database& db, const QVariant& comments)
{
    FixtureWriter w{db};
    const QDateTime firstMoment(QDate(2026, 3, 2), QTime(0, 0, 0, 0));
    const QDateTime lastMoment(QDate(2026, 3, 3), QTime(23, 59, 59, 999));
    const QDateTime before(QDate(2026, 3, 1), QTime(23, 59, 59, 999));
    const QDateTime after(QDate(2026, 3, 4), QTime(0, 0, 0, 0));
    const qint64 s = w.survey(QStringLiteral("Market"), comments);
    // questions stored out of sequence order: the report follows Sequence
    const qint64 q5 = w.question(s, 5, QStringLiteral("Nobody"), 3);
    const qint64 q1 = w.question(s, 1, QStringLiteral("Smoker"), 1);
    const qint64 q2 = w.question(s, 2, QStringLiteral("Brands"), 2);
    const qint64 q3 = w.question(s, 3, QStringLiteral("Ratings"), 4);
    const qint64 q4 = w.question(s, 4, QStringLiteral("Opinion"), 7);
    const qint64 yes = w.choice(q1, 1, QStringLiteral("Yes"));
    const qint64 longChoice = w.choice(q1, 3, QStringLiteral("A choice text of fifty characters fills its column"));
    w.choice(q1, 2, QStringLiteral("No"));
    const qint64 alpha = w.choice(q2, 1, QStringLiteral("Alpha"));
    const qint64 beta = w.choice(q2, 2, QStringLiteral("Beta"));
    const qint64 price = w.choice(q3, 1, QStringLiteral("Price"));
    const qint64 service = w.choice(q3, 2, QStringLiteral("Service"));
    w.choice(q3, 3, QStringLiteral("Speed"));
    w.choice(q5, 1, QStringLiteral("One"));
    w.choice(q5, 2, QStringLiteral("Two"));

    w.answer(1, q1, yes, kNoText, firstMoment);
    w.answer(1, q2, alpha, kNoText, firstMoment);
    w.answer(1, q2, beta, kNoText, firstMoment);
    w.answer(1, q3, price, QStringLiteral("5"), firstMoment);
    w.answer(1, q3, service, QStringLiteral("Quite good service"), firstMoment);
    w.answer(1, q4, 0, QStringLiteral("Good"), firstMoment);
    w.answer(2, q1, yes, kNoText, firstMoment);
    w.answer(2, q2, alpha, kNoText, firstMoment);
    w.answer(2, q3, price, QStringLiteral("4"), firstMoment);
    w.answer(2, q4, 0, QStringLiteral("Say \"hi\""), lastMoment);
    w.answer(3, q1, longChoice, kNoText, lastMoment);
    w.answer(3, q1, 0, QStringLiteral("n/a"), lastMoment);
    w.answer(3, q3, price, QStringLiteral("5"), lastMoment);
    w.answer(3, q3, 0, QStringLiteral("x"), lastMoment);
    w.answer(3, q4, 0, QStringLiteral("Good"), lastMoment);
    w.answer(4, q2, alpha, kNoText, before);
    w.answer(4, q4, 0, QStringLiteral("Late"), after);

    w.complement(1, q1, QStringLiteral("Zed"));
    w.complement(1, q2, QStringLiteral("Gamma"));
    w.complement(2, q2, QStringLiteral("Gamma"));
    w.complement(4, q2, QStringLiteral("Delta")); // answered that question outside the period
    w.complement(3, q2, QStringLiteral("Omega")); // answered in the period, but not that question
    w.complement(3, q3, QStringLiteral("Fast"));
    w.complement(1, q5, QStringLiteral("Nope")); // nobody answered the question
    return s;
}

inline Period ReferencePeriod()
{
    return Period::wholeDays(QDate(2026, 3, 2), QDate(2026, 3, 3));
}

// The figures exactly as the per-question statements of the report give them: a distinct count of
// respondents, then for every question its grouped answers and its grouped complements. Slow, and
// here only to hold the streamed pass to it.
inline ReportFigures SlowReferenceFigures(const Database& db, qint64 surveyId, const Period& period)
{
    ReportFigures f;
    f.surveyId = surveyId;
    f.period = period;
    QSqlQuery s =
        db.query(QStringLiteral("SELECT Name, Comments FROM Surveys WHERE RecId = :Survey"), {{"Survey", surveyId}});
    if (s.next()) {
        f.surveyName = s.value(0).toString();
        f.comments = s.value(1).toString();
    }
    const SqlParams periodOnly{{"Min_Date", period.from}, {"Max_Date", period.to}};
    QSqlQuery count = db.query(
        QStringLiteral("SELECT DISTINCT R.Respondent FROM Responses R, Questions Q WHERE R.Question = Q.RecId AND "
                       "Q.Survey = :Survey AND (R.SyncDate BETWEEN :Min_Date AND :Max_Date)"),
        SqlParams{{"Survey", surveyId}} + periodOnly);
    while (count.next())
        ++f.respondents;
    if (f.respondents < 1)
        return f;
    QSqlQuery qs = db.query(QStringLiteral("SELECT RecId, Sequence, Summary, FormType FROM Questions WHERE Survey = "
                                           ":Survey ORDER BY Sequence, RecId"),
                            {{"Survey", surveyId}});
    while (qs.next()) {
        ReportQuestion q;
        q.id = qs.value(0).toLongLong();
        q.sequence = qs.value(1).toInt();
        q.summary = qs.value(2).toString();
        q.formType = qs.value(3).toInt();
        q.formTypeName =
            db.scalar(QStringLiteral("SELECT FormType FROM Types WHERE Code = :Code"), {{"Code", q.formType}})
                .toString();
        QSqlQuery cs = db.query(QStringLiteral("SELECT RecId, Choice FROM Choices WHERE Question = :Question ORDER BY "
                                               "Sequence, RecId"),
                                {{"Question", q.id}});
        while (cs.next())
            q.choices.append({cs.value(0).toLongLong(), cs.value(1).toString()});
        const SqlParams qp = SqlParams{{"Question", q.id}} + periodOnly;
        // One rule on every engine: answers are told apart by their exact text, so the server groups
        // their bytes, not its collation's idea of equal texts, and orders them by those bytes with
        // the answers without text first (PostgreSQL groups without ordering unless asked).
        const QString exact = db.engine() == Engine::MySql ? QStringLiteral("BINARY Answer") : QStringLiteral("Answer");
        QSqlQuery rows = db.query(QStringLiteral("SELECT Choice, Answer, COUNT(RecId) AS Num_Recs FROM Responses WHERE "
                                                 "Question = :Question AND (SyncDate BETWEEN :Min_Date AND :Max_Date) "
                                                 "GROUP BY Choice, %1 ORDER BY Choice, CASE WHEN Answer IS NULL "
                                                 "THEN 0 ELSE 1 END, %1")
                                      .arg(exact),
                                  qp);
        while (rows.next())
            q.rows.append({rows.value(0).toLongLong(), rows.value(1).isNull(), rows.value(1).toString(),
                           rows.value(2).toLongLong()});
        QSqlQuery comps = db.query(
            QStringLiteral(
                "SELECT Answer, COUNT(RecId) AS Num_Recs \r\nFROM Complements C \r\nWHERE Question = "
                ":Question AND Respondent IN (\r\nSELECT R.Respondent FROM Responses R WHERE R.Question = "
                "C.Question AND ( R.SyncDate BETWEEN :Min_Date AND :Max_Date )) \r\nGROUP BY %1\r\nORDER BY %1\r\n")
                .arg(exact),
            qp);
        while (comps.next())
            q.complements.append({comps.value(0).toString(), comps.value(1).toLongLong()});
        f.questions.append(q);
    }
    return f;
}

// A survey of random answers that tries every rule at once: several form types, answers with and
// without text (also empty text and texts that differ only in case or bytes), stale choice ids,
// choice 0 under choice questions, answers just inside and just outside the period, complements.
inline qint64 FillRandomSurvey(Database& db, quint32 seed, bool caseVariants)
{
    QRandomGenerator rng(seed);
    FixtureWriter w{db};
    db.beginTransaction();
    const qint64 s = w.survey(QStringLiteral("Random %1").arg(seed), QStringLiteral("Seed %1").arg(seed));
    struct Q
    {
        qint64 id;
        int formType;
        QList<qint64> choices;
    };
    QList<Q> questions;
    const int nq = 3 + int(rng.bounded(6));
    for (int i = 0; i < nq; ++i) {
        const int formType = 1 + int(rng.bounded(10));
        Q q{w.question(s, 1 + int(rng.bounded(nq)), QStringLiteral("Q%1").arg(i), formType), formType, {}};
        const int nc = formType <= 5 ? 1 + int(rng.bounded(5)) : int(rng.bounded(2));
        for (int c = 0; c < nc; ++c)
            q.choices << w.choice(q.id, 1 + int(rng.bounded(nc)), QStringLiteral("C%1.%2").arg(i).arg(c));
        questions << q;
    }
    QStringList texts = {QStringLiteral("a"), QStringLiteral("b"),  QStringLiteral("ab"), QStringLiteral("é"),
                         QStringLiteral("z"), QStringLiteral("10"), QStringLiteral("9"),  QStringLiteral("")};
    if (caseVariants)
        texts << QStringLiteral("A") << QStringLiteral("B");
    const QDate first(2026, 5, 10);
    const QDateTime moments[] = {
        QDateTime(first.addDays(-1), QTime(23, 59, 59, 999)),
        QDateTime(first, QTime(0, 0)),
        QDateTime(first, QTime(12, 30)),
        QDateTime(first.addDays(1), QTime(23, 59, 59, 999)),
        QDateTime(first.addDays(2), QTime(0, 0)),
    };
    const int respondents = 5 + int(rng.bounded(25));
    for (int n = 1; n <= respondents; ++n) {
        // one respondent number far above the others, as a hand-edited database might hold
        const qint64 r = n == 2 ? 2000000000 : n;
        const QDateTime when = moments[rng.bounded(5)];
        for (const Q& q : questions) {
            const int n = int(rng.bounded(4));
            for (int k = 0; k < n; ++k) {
                qint64 choice = 0;
                const int pick = int(rng.bounded(10));
                if (!q.choices.isEmpty() && pick < 7)
                    choice = q.choices[rng.bounded(q.choices.size())];
                else if (pick == 7)
                    choice = 999999; // a choice that no longer exists
                const QString t = texts[rng.bounded(texts.size())];
                const QVariant text = rng.bounded(3) == 0 ? kNoText : QVariant(t);
                w.answer(r, q.id, choice, text, when);
            }
            if (rng.bounded(4) == 0)
                w.complement(r, q.id, QVariant(texts[rng.bounded(texts.size() - 1)]));
        }
    }
    db.commit();
    return s;
}

inline Period RandomSurveyPeriod()
{
    return Period::wholeDays(QDate(2026, 5, 10), QDate(2026, 5, 11));
}

// Surveys of every share of the table, stored the way imports store them, and where FindSurveySpan
// places each: a big one, one of a tenth of the rows, a small one stored together, a small one
// scattered among the big one's answers (its second question's answers last of all), and one
// without answers. The same with the survey's questions given, which splits the walk between two
// cores where the engine offers that.
inline void CheckSurveySpans(Database& db)
{
    FixtureWriter w{db};
    const QDateTime when(QDate(2026, 5, 10), QTime(10, 0));
    struct Stored
    {
        qint64 survey = 0, question = 0, second = 0;
    };
    auto add = [&](const QString& name) {
        Stored s;
        s.survey = w.survey(name, kNoText);
        s.question = w.question(s.survey, 1, name, 7);
        s.second = w.question(s.survey, 2, name + QStringLiteral(" 2"), 7);
        return s;
    };
    const Stored big = add(QStringLiteral("Big")), tenth = add(QStringLiteral("Tenth")),
                 together = add(QStringLiteral("Together")), scattered = add(QStringLiteral("Scattered")),
                 none = add(QStringLiteral("None"));
    db.beginTransaction();
    for (int i = 0; i < 1500; ++i) {
        w.answer(i, big.question, 0, QStringLiteral("b"), when);
        if (i % 75 == 37)
            w.answer(i, scattered.question, 0, QStringLiteral("s"), when);
    }
    for (int i = 0; i < 200; ++i)
        w.answer(i, tenth.question, 0, QStringLiteral("t"), when);
    for (int i = 0; i < 20; ++i)
        w.answer(i, together.question, 0, QStringLiteral("g"), when);
    for (int i = 0; i < 5; ++i)
        w.answer(i, together.second, 0, QStringLiteral("g"), when);
    for (int i = 0; i < 40; ++i)
        w.answer(1500 + i, big.question, 0, QStringLiteral("b"), when);
    for (int i = 0; i < 5; ++i)
        w.answer(i, scattered.second, 0, QStringLiteral("s"), when);
    db.commit();

    RowReader table(db, QStringLiteral("SELECT MIN(RecId), MAX(RecId) FROM Responses"));
    ASSERT_TRUE(table.next());
    const qint64 first = table.toInt64(0), last = table.toInt64(1);
    const struct
    {
        const char* name;
        Stored stored;
        bool small;
    } cases[] = {{"big", big, false},
                 {"a tenth", tenth, false},
                 {"small, together", together, true},
                 {"small, scattered", scattered, true},
                 {"no answers", none, true}};
    // an engine without the capped count along the index (PostgreSQL) reads every row
    const bool counts = !db.dialect().text(Sql::ReportSurveyAnswersUpTo).isEmpty();
    for (const auto& c : cases)
    for (const bool given : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (given ? ", questions given" : ""));
        const SurveySpan span =
            given ? FindSurveySpan(db, nullptr, c.stored.survey, {c.stored.question, c.stored.second})
                  : FindSurveySpan(db, nullptr, c.stored.survey);
        EXPECT_EQ(span.tableFirst, first);
        EXPECT_EQ(span.tableLast, last);
        ASSERT_EQ(span.small, c.small && counts);
        if (!span.small)
            continue;
        RowReader own(db,
                      QStringLiteral("SELECT COUNT(*), MIN(RecId), MAX(RecId) FROM Responses WHERE Question IN (:q, "
                                     ":s)"),
                      {{QStringLiteral("q"), c.stored.question}, {QStringLiteral("s"), c.stored.second}});
        ASSERT_TRUE(own.next());
        EXPECT_EQ(span.answers, own.toInt64(0));
        if (span.answers == 0) {
            EXPECT_LT(span.last, span.first);
            continue;
        }
        EXPECT_EQ(span.first, own.toInt64(1));
        EXPECT_EQ(span.last, own.toInt64(2));
    }
}

} // namespace quillon::test
