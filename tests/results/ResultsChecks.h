/*
 * Builds surveys, questions, choices and answers straight into the tables, then works out the
 * expected worksheet and spreadsheet cells by slower, independent routes and compares them with
 * what the worksheet build stores. AddSurvey and AddAnswer fill the tables, and AddRandomAnswers
 * uses them to make a seeded mix of answers. ReferenceWorksheet recomputes the worksheet with one
 * statement per answer row into a WorksheetRef table that it drops and recreates. ReadSheet turns
 * both tables into text rows that can be compared. The fixed respondent numbers and record counts
 * rest on the tables starting empty.
 */
#pragma once

// Checks of the collections and the worksheet that run the same on the local file and on a MariaDB
// server: each takes an opened data module with empty tables.

#include "Collections.h"
#include "Errors.h"
#include "LanguageFormats.h"
#include "RowReader.h"
#include "UDataModule.h"
#include "Worksheet.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace quillon::test {

// A survey built straight into the tables; RecIds as the engine gives them.
struct SurveyFixture
{
    qlonglong survey = 0;
    QList<qlonglong> questions;      // by position
    QList<QList<qlonglong>> choices; // choice RecIds of each question, by sequence
    // A copy of the form types passed to AddSurvey, by question position.
    QList<int> formTypes;
};

// The id is read right after the statement on the same connection, so the insert has to be the
// last statement run on db.
inline qlonglong InsertId(Database& db, const QString& sql, const SqlParams& params)
{
    db.exec(sql, params);
    return db.lastInsertId().toLongLong();
}

// Question i gets Sequence firstSequence+i, Complete 0, Required 1 and the summary "Summary n".
// choiceCounts.value(i) gives 0 past the end of the list, so a short list means no choices.
// Example: formTypes {2, 7} and counts {3, 0} give questions with sequences 1 and 2; the first has
// choices "Choice 1.1" to "Choice 1.3" and the second has none.
inline SurveyFixture AddSurvey(Database& db, const QString& name, const QList<int>& formTypes,
                               const QList<int>& choiceCounts, int firstSequence = 1)
{
    SurveyFixture f;
    f.formTypes = formTypes;
    f.survey = InsertId(db, QStringLiteral("INSERT INTO Surveys (Name) VALUES (:n)"), {{"n", name}});
    for (int i = 0; i < formTypes.size(); ++i) {
        const qlonglong q = InsertId(db,
                                     QStringLiteral("INSERT INTO Questions (Survey, Sequence, Summary, FormType, "
                                                    "Complete, Required) VALUES (:s, :seq, :sum, :ft, 0, 1)"),
                                     {{"s", f.survey},
                                      {"seq", firstSequence + i},
                                      {"sum", QStringLiteral("Summary %1").arg(firstSequence + i)},
                                      {"ft", formTypes.at(i)}});
        f.questions << q;
        QList<qlonglong> cs;
        for (int c = 1; c <= choiceCounts.value(i); ++c)
            cs << InsertId(db, QStringLiteral("INSERT INTO Choices (Question, Sequence, Choice) VALUES (:q, :seq, :t)"),
                           {{"q", q}, {"seq", c}, {"t", QStringLiteral("Choice %1.%2").arg(i + 1).arg(c)}});
        // An entry is appended even when the question has no choices, so choices.at(i) always
        // lines up with questions.at(i).
        f.choices << cs;
    }
    return f;
}

// Callers pass choice 0 for a free answer. The worksheet query's CASE then takes Answer instead of
// the choice text.
inline void AddAnswer(Database& db, qlonglong respondent, qlonglong question, qlonglong choice, const QVariant& answer,
                      const QDateTime& when)
{
    db.exec(QStringLiteral("INSERT INTO Responses (Respondent, Question, Choice, Answer, SyncDate) VALUES (:r, :q, "
                           ":c, :a, :d)"),
            {{"r", respondent}, {"q", question}, {"c", choice}, {"a", answer}, {"d", when}});
}

// A null QVariant of type QString, which is distinct from an invalid QVariant().
inline QVariant NullText()
{
    return QVariant(QMetaType(QMetaType::QString));
}

// One row of a worksheet as text, the import time in storage form: comparable across both paths.
using SheetRow = QStringList;

// Column 0 holds the respondent and columns 1 to `columns` hold the question cells, with SQL NULL
// shown as "<null>". Column columns+1 holds the import time, parsed by DateTimeFromStorage and
// printed with milliseconds so that both engines give the same text. Example: with columns 2 a row
// reads [respondent, Q1, Q2, time].
inline QList<SheetRow> ReadSheet(Database& db, const QString& sql, int columns)
{
    QList<SheetRow> rows;
    QSqlQuery q = db.query(sql);
    while (q.next()) {
        SheetRow row;
        row << q.value(0).toString();
        for (int c = 1; c <= columns; ++c)
            row << (q.isNull(c) ? QStringLiteral("<null>") : q.value(c).toString());
        const QDateTime t = DateTimeFromStorage(q.value(columns + 1));
        row << (t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) : QStringLiteral("<null>"));
        rows << row;
    }
    return rows;
}

// The cell-by-cell statements of the worksheet, one or two per answer row, on a table of their
// own that remembers the order its rows were added in. Slow by design: the one-pass build must
// give the same cells.
inline QList<SheetRow> ReferenceWorksheet(Database& db, const WorksheetRequest& r, const QList<WorksheetQuestion>& qs)
{
    // Chooses the auto-increment and datetime syntax. DATETIME(3) keeps milliseconds on the
    // server.
    const bool mysql = db.engine() == Engine::MySql;
    // The check runs several times on one connection, so the table from an earlier run is dropped
    // first. Names are compared without regard to case.
    QStringList tables = db.userTables();
    for (const QString& t : tables)
        if (t.compare(QLatin1String("WorksheetRef"), Qt::CaseInsensitive) == 0)
            db.exec(QStringLiteral("DROP TABLE WorksheetRef"));
    // Ord grows with each insert and records the order in which rows were created, which the final
    // ORDER BY uses within each respondent.
    QString create = mysql ? QStringLiteral("CREATE TABLE WorksheetRef ( Ord INT NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                                            "Respondent INT NULL, ")
                           : QStringLiteral("CREATE TABLE WorksheetRef ( Ord INTEGER PRIMARY KEY AUTOINCREMENT, "
                                            "Respondent INT NULL, ");
    // One text column per question, named Q plus the question's sequence, not its position.
    for (const WorksheetQuestion& q : qs)
        create += QStringLiteral("Q%1 VARCHAR (50) NULL, ").arg(q.sequence);
    create += mysql ? QStringLiteral("SyncDate DATETIME(3) NULL ) ENGINE=InnoDB")
                    : QStringLiteral("SyncDate DATETIME NULL )");
    db.exec(create);
    // Shared by both queries. BETWEEN includes both ends of the period.
    const SqlParams period = {{"Survey", r.survey}, {"Min_Date", r.period.from}, {"Max_Date", r.period.to}};
    {
        // Every respondent with an answer in the period first gets one row with all cells NULL.
        QList<qlonglong> respondents;
        QSqlQuery q = db.query(QStringLiteral("SELECT DISTINCT R.Respondent FROM Responses R, Questions Q WHERE "
                                              "R.Question = Q.RecId AND Q.Survey = :Survey AND (R.SyncDate BETWEEN "
                                              ":Min_Date AND :Max_Date)"),
                               period);
        while (q.next())
            respondents << q.value(0).toLongLong();
        for (qlonglong resp : respondents)
            db.exec(QStringLiteral("INSERT INTO WorksheetRef (Respondent) VALUES (:r)"), {{"r", resp}});
    }
    struct Row
    {
        qlonglong respondent;
        QVariant sync;
        int sequence;
        int formType;
        QVariant option;
        QVariant choiceSequence;
    };
    QList<Row> rows;
    {
        // the worksheet query; stored order breaks the ties the choice sequence leaves
        QSqlQuery q = db.query(
            QStringLiteral("SELECT S.Respondent, S.SyncDate, S.QuestionSequence, S.FormType, CASE WHEN S.Choice = 0 "
                           "THEN S.Answer ELSE C.Choice END AS ChoosenOption, C.Sequence AS ChoiceSequence FROM "
                           "(SELECT R.*, Q.Sequence AS QuestionSequence, Q.FormType FROM Responses R, Questions Q "
                           "WHERE R.Question = Q.RecId AND Q.Survey = :Survey AND (R.SyncDate BETWEEN :Min_Date AND "
                           ":Max_Date)) S LEFT JOIN Choices C ON C.RecId = S.Choice ORDER BY S.Respondent, "
                           "C.Sequence, S.RecId"),
            period);
        // NullText makes a null option bind as NULL text when it is written to a cell.
        while (q.next())
            rows << Row{q.value(0).toLongLong(),
                        q.value(1),
                        q.value(2).toInt(),
                        q.value(3).toInt(),
                        q.isNull(4) ? NullText() : q.value(4),
                        q.value(5)};
    }
    // Each answer row fills the respondent's earliest row whose column is still NULL. If there is
    // none, SPSS coding appends the value with ';' to the earliest filled row, and plain coding
    // adds a new row for the respondent. Example: respondent 1 with two choices of Q2 in plain
    // coding sets Q2 on its first row, then gets a second row holding only Q2; in SPSS coding Q2
    // reads "1;3". SyncDate is overwritten each time, so a row keeps the time of the last value
    // written to it.
    for (const Row& row : rows) {
        const QString col = QStringLiteral("Q%1").arg(row.sequence);
        QVariant value = row.option;
        // Form types 1 to 5 write the choice sequence. The LEFT JOIN leaves it null for a free
        // answer or for a choice id without a Choices row, and that becomes "0".
        if (r.spss && row.formType >= 1 && row.formType <= 5)
            value = row.choiceSequence.isNull() ? QStringLiteral("0") : row.choiceSequence.toString();
        const SqlParams p = {{"Respondent", row.respondent}, {"V", value}, {"SyncDate", row.sync}};
        // MIN(Ord) is null when no row of the respondent has this column empty.
        const QVariant empty = db.scalar(
            QStringLiteral("SELECT MIN(Ord) FROM WorksheetRef WHERE Respondent = :Respondent AND %1 IS NULL").arg(col),
            {{"Respondent", row.respondent}});
        if (!empty.isNull()) {
            db.exec(QStringLiteral("UPDATE WorksheetRef SET %1 = :V, SyncDate = :SyncDate WHERE Ord = :Ord").arg(col),
                    {{"V", value}, {"SyncDate", row.sync}, {"Ord", empty}});
        } else if (r.spss) {
            const QVariant full = db.scalar(
                QStringLiteral("SELECT MIN(Ord) FROM WorksheetRef WHERE Respondent = :Respondent AND %1 IS NOT NULL")
                    .arg(col),
                {{"Respondent", row.respondent}});
            // SQLite joins text with || and MySQL with CONCAT.
            const QString concat =
                mysql ? QStringLiteral("CONCAT(%1, ';', :V)").arg(col) : QStringLiteral("%1 || ';' || :V").arg(col);
            db.exec(QStringLiteral("UPDATE WorksheetRef SET %1 = %2, SyncDate = :SyncDate WHERE Ord = :Ord")
                        .arg(col, concat),
                    {{"V", value}, {"SyncDate", row.sync}, {"Ord", full}});
        } else {
            db.exec(QStringLiteral("INSERT INTO WorksheetRef (Respondent, %1, SyncDate) VALUES (:Respondent, :V, "
                                   ":SyncDate)")
                        .arg(col),
                    p);
        }
    }
    QString select = QStringLiteral("SELECT Respondent");
    for (const WorksheetQuestion& q : qs)
        select += QStringLiteral(", Q%1").arg(q.sequence);
    // Ordering by Ord keeps each respondent's rows in the order they were created.
    select += QStringLiteral(", SyncDate FROM WorksheetRef ORDER BY Respondent, Ord");
    return ReadSheet(db, select, int(qs.size()));
}

// The spreadsheet cells that the cell-by-cell algorithm of the spreadsheet path writes: one row per
// respondent, its cells by question sequence, the import time of the respondent's first query row.
struct SpreadsheetRow
{
    qlonglong respondent = 0;
    QMap<int, QString> cells; // by question sequence; empty cells absent
    QDateTime firstSync;
};

// Runs the same worksheet query and opens a new SpreadsheetRow whenever the respondent changes.
// This relies on ORDER BY S.Respondent keeping each respondent's rows together.
inline QList<SpreadsheetRow> ReferenceSpreadsheet(Database& db, const WorksheetRequest& r)
{
    QList<SpreadsheetRow> rows;
    QSqlQuery q = db.query(
        QStringLiteral("SELECT S.Respondent, S.SyncDate, S.QuestionSequence, S.FormType, CASE WHEN S.Choice = 0 "
                       "THEN S.Answer ELSE C.Choice END AS ChoosenOption, C.Sequence AS ChoiceSequence FROM "
                       "(SELECT R.*, Q.Sequence AS QuestionSequence, Q.FormType FROM Responses R, Questions Q "
                       "WHERE R.Question = Q.RecId AND Q.Survey = :Survey AND (R.SyncDate BETWEEN :Min_Date AND "
                       ":Max_Date)) S LEFT JOIN Choices C ON C.RecId = S.Choice ORDER BY S.Respondent, "
                       "C.Sequence, S.RecId"),
        {{"Survey", r.survey}, {"Min_Date", r.period.from}, {"Max_Date", r.period.to}});
    while (q.next()) {
        const qlonglong respondent = q.value(0).toLongLong();
        if (rows.isEmpty() || rows.last().respondent != respondent) {
            // firstSync comes from the respondent's first row in query order, not the earliest
            // time.
            rows.append(SpreadsheetRow{respondent, {}, DateTimeFromStorage(q.value(1))});
        }
        const int seq = q.value(2).toInt();
        const int ft = q.value(3).toInt();
        QString value = q.value(4).toString();
        // Same rule as the worksheet: form types 1 to 5 use the choice sequence, or "0" without
        // one.
        if (r.spss && ft >= 1 && ft <= 5)
            value = q.isNull(5) ? QStringLiteral("0") : q.value(5).toString();
        QString cell = rows.last().cells.value(seq);
        // In SPSS coding values are joined with ';', so "2" then "3" give "2;3", and an empty
        // value after a filled cell still adds a trailing ';'. Otherwise the first non-empty value
        // stays.
        if (r.spss) {
            if (!cell.isEmpty())
                cell += QLatin1Char(';');
            cell += value;
        } else if (cell.isEmpty()) {
            cell = value;
        }
        // Keeps cells limited to filled ones, so two rows compare equal regardless of empty
        // questions.
        if (cell.isEmpty())
            rows.last().cells.remove(seq);
        else
            rows.last().cells[seq] = cell;
    }
    return rows;
}

inline QList<SheetRow> BuiltWorksheet(Database& db, const QList<WorksheetQuestion>& qs)
{
    QString select = QStringLiteral("SELECT Respondent");
    for (const WorksheetQuestion& q : qs)
        select += QStringLiteral(", Q%1").arg(q.sequence);
    // On SQLite, rowid keeps the rows of one respondent in the order they were inserted.
    select += db.engine() == Engine::SQLite ? QStringLiteral(", SyncDate FROM Worksheet ORDER BY Respondent, rowid")
                                            : QStringLiteral(", SyncDate FROM Worksheet ORDER BY Respondent");
    return ReadSheet(db, select, int(qs.size()));
}

// Answers of every shape the worksheet meets: several choices of one question, free answers under
// choice questions, choices that no longer exist, empty answers, answers outside the period and
// answers of another survey.
// With `lateAnswers`, some respondents get one more answer after all others were stored, so the
// stored order no longer follows the respondents.
inline SurveyFixture AddRandomAnswers(Database& db, quint32 seed, int respondents, bool lateAnswers = false)
{
    // The same seed gives the same answers on both engines.
    QRandomGenerator rng(seed);
    // Eleven questions, each counts entry matching its type by position. The last question repeats
    // form type 2 with six choices.
    const QList<int> types = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 2};
    const QList<int> counts = {3, 4, 5, 3, 2, 0, 0, 0, 0, 0, 6};
    SurveyFixture f = AddSurvey(db, QStringLiteral("Random %1").arg(seed), types, counts);
    // Answers to this survey must never appear in the worksheet of f.
    const SurveyFixture other = AddSurvey(db, QStringLiteral("Other %1").arg(seed), {2, 7}, {3, 0});
    const QDate day0(2026, 3, 1);
    // One time in six falls at 00:00:00.000 and one in six at 23:59:59.999, spread over five days
    // from day0. This puts answers on the edges of whole-day periods.
    auto when = [&rng, &day0]() {
        const int pick = rng.bounded(6);
        const QDate d = day0.addDays(rng.bounded(5));
        if (pick == 0)
            return QDateTime(d, QTime(0, 0, 0, 0));
        if (pick == 1)
            return QDateTime(d, QTime(23, 59, 59, 999));
        return QDateTime(d, QTime(rng.bounded(24), rng.bounded(60), rng.bounded(60), rng.bounded(1000)));
    };
    // One answer in five is null text, and the others are padded, non-ASCII or plain.
    auto text = [&rng]() -> QVariant {
        switch (rng.bounded(5)) {
        case 0:
            return NullText();
        case 1:
            return QStringLiteral("  padded answer ");
        case 2:
            return QStringLiteral("ação %1").arg(rng.bounded(100));
        default:
            return QStringLiteral("t%1").arg(rng.bounded(1000));
        }
    };
    for (int r = 1; r <= respondents; ++r) {
        // The respondent's usual time. One answer in four takes a time of its own instead.
        const QDateTime base = when();
        for (int i = 0; i < types.size(); ++i) {
            if (rng.bounded(8) == 0)
                continue; // unanswered
            const int ft = types.at(i);
            const qlonglong q = f.questions.at(i);
            const QList<qlonglong>& cs = f.choices.at(i);
            const QDateTime t = rng.bounded(4) == 0 ? when() : base;
            // Each choice is picked with even odds and inserted at a random place in the list. The
            // stored RecId order therefore differs from the choice sequence, and the query's ORDER
            // BY C.Sequence has to sort it.
            if (ft == 2) {
                // several choices in any stored order, sometimes a free answer too
                QList<qlonglong> picked;
                for (qlonglong c : cs)
                    if (rng.bounded(2) == 0)
                        picked.insert(rng.bounded(int(picked.size()) + 1), c);
                for (qlonglong c : picked)
                    AddAnswer(db, r, q, c, NullText(), rng.bounded(3) == 0 ? when() : t);
                if (rng.bounded(4) == 0)
                    AddAnswer(db, r, q, 0, text(), t);
            } else if (ft == 4 || ft == 5) {
                // One answer for every choice, with a number from 1 to 5 as text, since the upper
                // bound is exclusive.
                for (qlonglong c : cs)
                    AddAnswer(db, r, q, c, QString::number(rng.bounded(1, 6)), t);
            } else if (ft <= 3) {
                // Nine tenths of answers pick a random existing choice.
                const int pick = rng.bounded(10);
                if (pick == 0)
                    AddAnswer(db, r, q, 0, text(), t); // a free answer under a choice question
                else if (pick == 1)
                    AddAnswer(db, r, q, 999999, NullText(), t); // its choice was deleted since
                else
                    AddAnswer(db, r, q, cs.at(rng.bounded(int(cs.size()))), NullText(), t);
            } else {
                // Form types 6 to 10 take free text only.
                AddAnswer(db, r, q, 0, text(), t);
                if (rng.bounded(10) == 0)
                    AddAnswer(db, r, q, 0, text(), when()); // answered twice
            }
        }
        // One respondent in three also answers the other survey at its base time.
        if (rng.bounded(3) == 0)
            AddAnswer(db, r, other.questions.at(0), other.choices.at(0).at(0), NullText(), base);
    }
    // Respondents 1, 4, 7 and so on get a choice of question position 1 and a free answer at
    // position 6. These are stored after all other answers, so RecIds no longer follow respondent
    // order.
    if (lateAnswers)
        for (int r = 1; r <= respondents; r += 3) {
            AddAnswer(db, r, f.questions.at(1), f.choices.at(1).at(0), NullText(), when());
            AddAnswer(db, r, f.questions.at(6), 0, text(), when());
        }
    return f;
}

// Runs four builds: both codings, each over the whole range and over 2 to 3 March. Each build's
// stored rows and its reported row count are compared with the statement-by-statement reference.
inline void CheckWorksheetEqualsTheStatements(TData& d, quint32 seed, int respondents, bool lateAnswers = false)
{
    Database& db = d.Conn;
    const SurveyFixture f = AddRandomAnswers(db, seed, respondents, lateAnswers);
    const QList<WorksheetQuestion> qs = ReadWorksheetQuestions(db, f.survey);
    ASSERT_EQ(qs.size(), f.questions.size());
    for (const bool spss : {false, true}) {
        for (const auto& [first, last] :
             {std::pair{QDate(2026, 3, 1), QDate(2026, 3, 5)}, std::pair{QDate(2026, 3, 2), QDate(2026, 3, 3)}}) {
            WorksheetRequest r;
            r.survey = f.survey;
            r.spss = spss;
            r.period = Period::wholeDays(first, last);
            const WorksheetOutcome o = BuildWorksheetTable(db, r, qs);
            const QList<SheetRow> built = BuiltWorksheet(db, qs);
            const QList<SheetRow> expected = ReferenceWorksheet(db, r, qs);
            EXPECT_EQ(o.rows, built.size());
            // An empty reference would make equal sizes pass without checking any cell.
            ASSERT_FALSE(expected.isEmpty());
            ASSERT_EQ(built.size(), expected.size()) << "seed " << seed << " spss " << spss;
            for (int i = 0; i < built.size(); ++i)
                EXPECT_EQ(built.at(i), expected.at(i))
                    << "seed " << seed << " spss " << spss << " row " << i
                    << "\n built: " << built.at(i).join(QLatin1Char('|')).toStdString()
                    << "\n statements: " << expected.at(i).join(QLatin1Char('|')).toStdString();
        }
    }
}

// Answers at both edges of a day, another survey's answers that day, complements inside and
// outside: deleting the day removes exactly that day of that survey and the orphaned complements.
inline void CheckCollectionDeletion(TData& d)
{
    Database& db = d.Conn;
    const SurveyFixture a = AddSurvey(db, QStringLiteral("A"), {1}, {2});
    const SurveyFixture b = AddSurvey(db, QStringLiteral("B"), {7}, {0});
    const QDate day(2026, 3, 1);
    const QDate next = day.addDays(1);
    const qlonglong qa = a.questions.at(0), qb = b.questions.at(0);
    // On `day`, survey A gets respondent 1 twice (at both edges) and respondent 3 once, which
    // makes 3 records. On `next`, respondent 2 makes 1 record.
    AddAnswer(db, 1, qa, a.choices[0][0], NullText(), QDateTime(day, QTime(0, 0, 0, 0)));
    AddAnswer(db, 1, qa, a.choices[0][1], NullText(), QDateTime(day, QTime(23, 59, 59, 999)));
    AddAnswer(db, 2, qa, a.choices[0][0], NullText(), QDateTime(next, QTime(0, 0, 0, 0)));
    AddAnswer(db, 3, qa, a.choices[0][1], NullText(), QDateTime(day, QTime(12, 0)));
    AddAnswer(db, 3, qb, 0, QStringLiteral("still here"), QDateTime(day, QTime(12, 0)));
    // Every respondent has a complement. After deleting `day`, respondent 1 has no answers left,
    // respondent 2 keeps its `next` answer and respondent 3 keeps its answer in survey B.
    for (qlonglong resp : {1, 2, 3})
        db.exec(QStringLiteral("INSERT INTO Complements (Respondent, Question, Answer) VALUES (:r, :q, 'c')"),
                {{"r", resp}, {"q", qa}});

    QList<Collection> list = ReadCollections(db, a.survey);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].day, day);
    EXPECT_EQ(list[0].records, 3);
    EXPECT_EQ(list[1].day, next);
    EXPECT_EQ(list[1].records, 1);

    QList<QDate> announced;
    // The callback receives each day as it is deleted.
    DeleteCollections(db, a.survey, {day}, [&announced](const QDate& x) { announced << x; });
    EXPECT_EQ(announced, QList<QDate>{day});
    list = ReadCollections(db, a.survey);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].day, next) << "00:00:00.000 of the next day stays";
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT COUNT(*) FROM Responses WHERE Question = :q"), {{"q", qb}}).toInt(), 1)
        << "the other survey's answers of the same day stay";
    QList<qlonglong> kept;
    QSqlQuery q = db.query(QStringLiteral("SELECT Respondent FROM Complements ORDER BY Respondent"));
    while (q.next())
        kept << q.value(0).toLongLong();
    EXPECT_EQ(kept, (QList<qlonglong>{2, 3})) << "only the complement of the respondent left without answers goes";
}

} // namespace quillon::test
