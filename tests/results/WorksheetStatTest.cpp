/*
 * Tests that the worksheet export to SPSS (.sav) and Stata (.dta) writes files that read back
 * through ReadStatFile with the expected variable names, labels, types, display formats and
 * values. The fixture builds one survey whose questions cover form types 1 to 10, with answers
 * from four respondents. One of those respondents answers outside the requested period. Each
 * writing test calls open(), then fill(), then ReadWorksheetQuestions before writing. A separate
 * test drives StatVariableName through a shared set of taken names, and the last checks an empty
 * period, a missing folder and a requested stop.
 */
#include "WorksheetStat.h"
#include "../data/DataFixture.h"
#include "ResultsChecks.h"
#include "StatReader.h"

#include <QDir>
#include <QFile>

using namespace quillon;
using namespace quillon::test;

namespace {

// A survey with every form type, summaries that need mending into names, and answers that do and
// do not read as their variables' types.
class WorksheetStatTest : public DataTest
{
protected:
    // Inserts a question into the fixture's current survey and returns its id, so `survey` must
    // already be set, as fill() does first; every question is stored with Complete 0 and Required
    // 1.
    qlonglong question(int sequence, const QString& summary, const QString& text, int formType)
    {
        return InsertId(
            data->Conn,
            QStringLiteral("INSERT INTO Questions (Survey, Sequence, Summary, Question, FormType, Complete, "
                           "Required) VALUES (:s, :seq, :sum, :q, :ft, 0, 1)"),
            {{"s", survey}, {"seq", sequence}, {"sum", summary}, {"q", text}, {"ft", formType}});
    }
    // Choice sequences start at 1 and the ids come back in the order of `texts`. So g[0] has
    // sequence 1, which is the value 1.0 the files hold for Genero.
    QList<qlonglong> choices(qlonglong q, const QStringList& texts)
    {
        QList<qlonglong> ids;
        for (int i = 0; i < texts.size(); ++i)
            ids << InsertId(data->Conn,
                            QStringLiteral("INSERT INTO Choices (Question, Sequence, Choice) VALUES (:q, :s, :c)"),
                            {{"q", q}, {"s", i + 1}, {"c", texts[i]}});
        return ids;
    }
    // The calls pass 0 as the choice for answers that carry only text, and NullText() for answers
    // that carry only a choice.
    void answer(qlonglong respondent, qlonglong q, qlonglong choice, const QVariant& text, const QDateTime& when)
    {
        AddAnswer(data->Conn, respondent, q, choice, text, when);
    }

    // The summaries decide the names the second test expects. "1ª sugestão" starts with a digit
    // and becomes Q7_1_sugestao. "gênero" clashes with Genero without letter case and becomes
    // genero_2. "with" becomes with_2. The 50-letter summary is cut to 32 letters for Stata.
    void fill()
    {
        Database& db = data->Conn;
        survey = InsertId(db, QStringLiteral("INSERT INTO Surveys (Name) VALUES ('Mercado')"), {});
        const qlonglong gender = question(1, QStringLiteral("Gênero"), QStringLiteral("Qual é o seu gênero?"), 1);
        const QList<qlonglong> g = choices(gender, {QStringLiteral("Feminino"), QStringLiteral("Masculino")});
        const qlonglong transport = question(2, QStringLiteral("Transporte"), QStringLiteral("Como você vai?"), 2);
        const QList<qlonglong> t =
            choices(transport, {QStringLiteral("Ônibus"), QStringLiteral("Metrô"), QStringLiteral("Carro")});
        const qlonglong state = question(3, QStringLiteral("Estado"), QStringLiteral("Onde mora?"), 3);
        const QList<qlonglong> s = choices(state, {QStringLiteral("Bahia"), QStringLiteral("Paraná")});
        const qlonglong services = question(4, QStringLiteral("Serviços"), QStringLiteral("Avalie:"), 4);
        const QList<qlonglong> sv = choices(services, {QStringLiteral("Saúde"), QStringLiteral("Educação")});
        const qlonglong spending = question(5, QStringLiteral("Gastos"), QStringLiteral("Quanto gasta com:"), 5);
        const QList<qlonglong> sp = choices(spending, {QStringLiteral("Alimentação"), QStringLiteral("Lazer")});
        const qlonglong coupon = question(6, QStringLiteral("Cupom"), QStringLiteral("Leia o cupom."), 6);
        const qlonglong idea = question(7, QStringLiteral("1ª sugestão"), QStringLiteral("Deixe uma sugestão:"), 7);
        const qlonglong people = question(8, QStringLiteral("Moradores"), QStringLiteral("Quantos moram?"), 8);
        const qlonglong birth = question(9, QStringLiteral("Nascimento"), QStringLiteral("Quando nasceu?"), 9);
        const qlonglong leave = question(10, QStringLiteral("Horário"), QStringLiteral("A que horas sai?"), 10);
        // The empty question text makes the label fall back to the summary, as checked for
        // genero_2.
        const qlonglong again = question(11, QStringLiteral("gênero"), QString(), 7); // same name, another case
        const qlonglong reserved = question(12, QStringLiteral("with"), QStringLiteral("Reservada"), 8);
        // The 250 copies of ç are 500 bytes in UTF-8. Stata keeps 80 characters of the label. SPSS
        // keeps 127, since 127 × 2 = 254 bytes fits 255 without splitting a character.
        const qlonglong longer = question(13, QString(50, QLatin1Char('x')), QString(250, QChar(0x00E7)), 7);

        const QDateTime t1(QDate(2026, 3, 2), QTime(9, 30, 15));
        const QDateTime t2(QDate(2026, 3, 3), QTime(18, 5));
        answer(1, gender, g[0], NullText(), t1);
        // Respondent 1 picks choices 3 and 1, stored in that order. Transporte_1 and Transporte_3
        // read 1 and Transporte_2 reads 0, because the columns follow the choice sequence.
        answer(1, transport, t[2], NullText(), t1); // stored before the first choice: the file follows the choices
        answer(1, transport, t[0], NullText(), t1);
        answer(1, state, s[1], NullText(), t1);
        answer(1, services, sv[0], QStringLiteral("5"), t1);
        answer(1, services, sv[1], QStringLiteral("4"), t1);
        // "120,50" reads as 120.5 and "abc" as a missing number, so the text of a numeric item is
        // read with a comma as the decimal mark.
        answer(1, spending, sp[0], QStringLiteral("120,50"), t1);
        answer(1, spending, sp[1], QStringLiteral("abc"), t1);
        answer(1, coupon, 0, QStringLiteral("7891234567890"), t1);
        answer(1, idea, 0, QStringLiteral("Mais ônibus à noite"), t1);
        // The spaces around " 3 " are expected to be ignored, giving Moradores = 3.0.
        answer(1, people, 0, QStringLiteral(" 3 "), t1);
        answer(1, birth, 0, QStringLiteral("25/12/1980"), t1);
        answer(1, leave, 0, QStringLiteral("07:45"), t1);
        answer(1, longer, 0, QString(50, QChar(0x20AC)), t1); // 150 bytes of UTF-8
        // a choice and a free text beside it; texts that are no number, no date, no time
        answer(2, gender, 0, QStringLiteral("n/a"), t2);
        answer(2, gender, g[1], NullText(), t2);
        answer(2, services, sv[0], QStringLiteral("x"), t2);
        answer(2, people, 0, QStringLiteral("muitos"), t2);
        answer(2, birth, 0, QStringLiteral("31/02/1990"), t2);
        answer(2, leave, 0, QStringLiteral("25:00"), t2);
        // The reserved-name question is form type 8, like Moradores, so "-2.5" is read as the
        // number -2.5.
        answer(2, reserved, 0, QStringLiteral("-2.5"), t2);
        // Respondent 3 answers only transport, with its second choice: Transporte_2 is 1, the
        // other choices 0, and Genero is missing.
        answer(3, transport, t[1], NullText(), t2);
        // stored late for the first respondent: the answers are read again in respondent order
        answer(1, again, 0, QStringLiteral("tarde"), t2);
        // outside the period
        answer(4, gender, g[0], NullText(), QDateTime(QDate(2026, 4, 1), QTime(8, 0)));
        // Kept so the SyncDate check can compute the seconds or milliseconds from each format's
        // epoch.
        t1Sync = t1;
    }
    WorksheetRequest request() const
    {
        WorksheetRequest r;
        r.survey = survey;
        // Whole days from 1 to 31 March take in both t1 and t2.
        r.period = Period::wholeDays(QDate(2026, 3, 1), QDate(2026, 3, 31));
        r.surveyName = QStringLiteral("Mercado");
        // The tests expect Portuguese labels such as Entrevistado and Sincronização, even after
        // open() with EN-US.
        r.language = QStringLiteral("PT-BR");
        return r;
    }

    // Stays 0 until fill() inserts the survey.
    qlonglong survey = 0;
    QDateTime t1Sync;
};

TEST_F(WorksheetStatTest, NamesAreValidUniqueAndWithinTheLimit)
{
    struct Case
    {
        QString text;
        int limit;
        QByteArray name;
    };
    // Shared across every case, so each call sees the names handed out before it, and clashes are
    // counted up as _2, _3.
    QSet<QByteArray> taken;
    const QList<Case> cases = {
        {QStringLiteral("Gênero"), 64, "Genero"},
        {QStringLiteral("GÊNERO"), 64, "GENERO_2"}, // names compare without letter case
        {QStringLiteral("Gênero"), 64, "Genero_3"},
        {QStringLiteral("Meio de transporte (principal)"), 64, "Meio_de_transporte_principal"},
        {QStringLiteral("1ª opção"), 64, "Q7_1_opcao"},
        {QStringLiteral("???"), 64, "Q7"},
        {QStringLiteral("with"), 64, "with_2"},
        {QStringLiteral("str12"), 64, "str12_2"},
        {QStringLiteral("Renda familiar mensal aproximada em reais"), 32, "Renda_familiar_mensal_aproximada"},
        {QStringLiteral("Renda familiar mensal aproximada em dólares"), 32, "Renda_familiar_mensal_aproxima_2"},
    };
    for (const Case& c : cases) {
        const QByteArray name = StatVariableName(c.text, QStringLiteral("Q7"), c.limit, &taken);
        EXPECT_EQ(name, c.name) << c.text.toStdString();
        EXPECT_LE(name.size(), c.limit);
    }
}

TEST_F(WorksheetStatTest, BothFilesHoldNamesLabelsTypesAndValuesOfEveryFormType)
{
    open(QStringLiteral("EN-US"));
    fill();
    const QList<WorksheetQuestion> qs = ReadWorksheetQuestions(data->Conn, survey);
    struct Case
    {
        StatFormat format;
        const char* file;
        QStringList names;
        QString dateFormat, timeFormat, syncFormat;
    };
    // Respondent and SyncDate come first, then the questions in sequence. Form types 2, 4 and 5
    // give one variable per choice, suffixed _1, _2, _3; single-choice types 1 and 3 give one
    // variable.
    const QStringList common = {"Respondent",   "SyncDate", "Genero",        "Transporte_1", "Transporte_2",
                                "Transporte_3", "Estado",   "Servicos_1",    "Servicos_2",   "Gastos_1",
                                "Gastos_2",     "Cupom",    "Q7_1_sugestao", "Moradores",    "Nascimento",
                                "Horario",      "genero_2", "with_2"};
    // The last name is the long summary, kept at 50 letters for SPSS and cut to 32 for Stata. The
    // display formats for date, time and SyncDate differ per format.
    const Case cases[] = {
        {StatFormat::Spss, "sheet.sav", common + QStringList{QString(50, QLatin1Char('x'))}, "EDATE10", "TIME5",
         "DATETIME20"},
        {StatFormat::Stata, "sheet.dta", common + QStringList{QString(32, QLatin1Char('x'))}, "%tdDD/NN/CCYY",
         "%tcHH:MM", "%tcDD/NN/CCYY_HH:MM:SS"},
    };
    for (const Case& c : cases) {
        const bool stata = c.format == StatFormat::Stata;
        SCOPED_TRACE(c.file);
        const QString path = home() + QLatin1Char('/') + QLatin1String(c.file);
        const WorksheetOutcome o = WriteWorksheetStat(data->Conn, request(), qs, c.format, path);
        EXPECT_EQ(o.respondents, 3);
        const StatFile f = ReadStatFile(path, stata);
        ASSERT_TRUE(f.ok) << f.error.toStdString();
        EXPECT_EQ(f.rowCount, 3);
        ASSERT_EQ(f.rows.size(), 3);
        EXPECT_EQ(f.names(), c.names);

        // labels: the question's text, a choice's text per choice, the summary without a text
        EXPECT_EQ(f.variable("Respondent").label, QStringLiteral("Entrevistado"));
        EXPECT_EQ(f.variable("Genero").label, QStringLiteral("Qual é o seu gênero?"));
        EXPECT_EQ(f.variable("Transporte_2").label, QStringLiteral("Metrô"));
        EXPECT_EQ(f.variable("Servicos_2").label, QStringLiteral("Educação"));
        EXPECT_EQ(f.variable("genero_2").label, QStringLiteral("gênero"));
        // The last variable belongs to the question whose text is 250 copies of ç.
        const QString longLabel = f.variables.last().label;
        if (stata)
            EXPECT_EQ(longLabel, QString(80, QChar(0x00E7))) << "Stata keeps 80 characters";
        else
            EXPECT_EQ(longLabel, QString(127, QChar(0x00E7))) << "SPSS keeps 255 bytes, whole characters";
        // Single-choice variables carry the choice texts as value labels keyed by sequence;
        // per-choice variables such as Transporte_1 carry no label set.
        const QMap<int, QString> genders{{1, QStringLiteral("Feminino")}, {2, QStringLiteral("Masculino")}};
        EXPECT_EQ(f.valueLabels.value(f.variable("Genero").labelSet), genders);
        EXPECT_EQ(f.valueLabels.value(f.variable("Estado").labelSet),
                  (QMap<int, QString>{{1, QStringLiteral("Bahia")}, {2, QStringLiteral("Paraná")}}));
        EXPECT_TRUE(f.variable("Transporte_1").labelSet.isEmpty());

        // types and display formats
        EXPECT_EQ(f.variable("Cupom").type, READSTAT_TYPE_STRING);
        EXPECT_EQ(f.variable("Moradores").type, READSTAT_TYPE_DOUBLE);
        // Stata stores Respondent as int32, Genero as int16 and Transporte_1 as int8; SPSS stores
        // each of these as a double.
        EXPECT_EQ(f.variable("Respondent").type, stata ? READSTAT_TYPE_INT32 : READSTAT_TYPE_DOUBLE);
        if (stata) { // SPSS keeps every number as a double
            EXPECT_EQ(f.variable("Genero").type, READSTAT_TYPE_INT16);
            EXPECT_EQ(f.variable("Transporte_1").type, READSTAT_TYPE_INT8);
        }
        EXPECT_EQ(f.variable("Nascimento").format, c.dateFormat);
        EXPECT_EQ(f.variable("Horario").format, c.timeFormat);
        EXPECT_EQ(f.variable("SyncDate").format, c.syncFormat);

        // values of the first respondent
        const QVariant none;
        EXPECT_EQ(f.value(0, "Respondent"), QVariant(1.0));
        // Stata counts milliseconds from 1960-01-01 and SPSS seconds from 1582-10-14. The sync
        // time's date and clock are taken as UTC, so no offset enters the expected value.
        const QDateTime epoch = stata ? QDateTime(QDate(1960, 1, 1), QTime(0, 0), Qt::UTC)
                                      : QDateTime(QDate(1582, 10, 14), QTime(0, 0), Qt::UTC);
        const double sync = double(epoch.msecsTo(QDateTime(t1Sync.date(), t1Sync.time(), Qt::UTC)));
        EXPECT_DOUBLE_EQ(f.value(0, "SyncDate").toDouble(), stata ? sync : sync / 1000);
        EXPECT_EQ(f.value(0, "Genero"), QVariant(1.0));
        EXPECT_EQ(f.value(0, "Transporte_1"), QVariant(1.0));
        EXPECT_EQ(f.value(0, "Transporte_2"), QVariant(0.0));
        EXPECT_EQ(f.value(0, "Transporte_3"), QVariant(1.0));
        EXPECT_EQ(f.value(0, "Estado"), QVariant(2.0));
        EXPECT_EQ(f.value(0, "Servicos_1"), QVariant(5.0));
        EXPECT_EQ(f.value(0, "Servicos_2"), QVariant(4.0));
        EXPECT_EQ(f.value(0, "Gastos_1"), QVariant(120.5));
        EXPECT_EQ(f.value(0, "Gastos_2"), none) << "abc is no number";
        EXPECT_EQ(f.value(0, "Cupom"), QVariant(QStringLiteral("7891234567890")));
        EXPECT_EQ(f.value(0, "Q7_1_sugestao"), QVariant(QStringLiteral("Mais ônibus à noite")));
        EXPECT_EQ(f.value(0, "Moradores"), QVariant(3.0));
        // For 25/12/1980, Stata holds the day count from its epoch and SPSS the same count times
        // 86400 seconds.
        const qint64 birthDays = epoch.date().daysTo(QDate(1980, 12, 25));
        EXPECT_EQ(f.value(0, "Nascimento"), QVariant(stata ? double(birthDays) : double(birthDays) * 86400));
        // 07:45 is 7 × 3600 + 45 × 60 = 27900 seconds, so SPSS holds 27900 and Stata 27,900,000
        // milliseconds.
        EXPECT_EQ(f.value(0, "Horario"), QVariant(stata ? (7 * 3600 + 45 * 60) * 1000.0 : 7 * 3600 + 45 * 60.0));
        EXPECT_EQ(f.value(0, "genero_2"), QVariant(QStringLiteral("tarde"))) << "the answer stored late";
        // Fifty € signs are 150 bytes, and both formats are expected to keep the text whole.
        EXPECT_EQ(f.rows[0].last(), QVariant(QString(50, QChar(0x20AC)))) << "fifty characters of three bytes";

        // the second: a choice beside a free text, and answers that read as nothing
        EXPECT_EQ(f.value(1, "Respondent"), QVariant(2.0));
        EXPECT_EQ(f.value(1, "Genero"), QVariant(2.0));
        for (const char* missing : {"Transporte_1", "Transporte_2", "Transporte_3", "Estado", "Servicos_1",
                                    "Servicos_2", "Moradores", "Nascimento", "Horario"})
            EXPECT_EQ(f.value(1, missing), none) << missing;
        EXPECT_EQ(f.value(1, "with_2"), QVariant(-2.5));
        const QVariant noText = f.value(1, "Cupom");
        // A respondent with no coupon answer may come back as a null or an empty string; either
        // passes.
        EXPECT_TRUE(noText.isNull() || noText.toString().isEmpty());

        // the third: one choice of three
        EXPECT_EQ(f.value(2, "Respondent"), QVariant(3.0));
        EXPECT_EQ(f.value(2, "Transporte_1"), QVariant(0.0));
        EXPECT_EQ(f.value(2, "Transporte_2"), QVariant(1.0));
        EXPECT_EQ(f.value(2, "Genero"), none);
    }
}

TEST_F(WorksheetStatTest, AnEmptyPeriodAFailureAndAStopLeaveNoHalfFile)
{
    open(QStringLiteral("PT-BR"));
    fill();
    const QList<WorksheetQuestion> qs = ReadWorksheetQuestions(data->Conn, survey);
    // a period without answers: a valid file without cases
    WorksheetRequest empty = request();
    // A period in 2025 holds none of the fixture's answers.
    empty.period = Period::wholeDays(QDate(2025, 1, 1), QDate(2025, 1, 2));
    const QString path = home() + QStringLiteral("/empty.sav");
    // Even with no respondents a readable .sav is written, with its variables and labels but no
    // rows.
    EXPECT_EQ(WriteWorksheetStat(data->Conn, empty, qs, StatFormat::Spss, path).respondents, 0);
    const StatFile f = ReadStatFile(path, false);
    EXPECT_TRUE(f.ok) << f.error.toStdString();
    EXPECT_EQ(f.rows.size(), 0);
    EXPECT_EQ(f.variable("SyncDate").label, QStringLiteral("Sincronização"));

    // a folder that does not exist is named in the message, in the program's language
    const QString nowhere = home() + QStringLiteral("/no/such/sheet.dta");
    // With open() in PT-BR, the missing folder must raise a QuillonError whose message names the
    // path and starts with "O arquivo".
    try {
        WriteWorksheetStat(data->Conn, request(), qs, StatFormat::Stata, nowhere);
        // Reached only if the write returns instead of throwing.
        ADD_FAILURE() << "no error";
    } catch (const QuillonError& e) {
        EXPECT_TRUE(e.message().contains(nowhere)) << e.message().toStdString();
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("O arquivo"))) << e.message().toStdString();
    }

    // a stop keeps the file that was there and leaves nothing beside it
    const QString kept = home() + QStringLiteral("/kept.dta");
    {
        // A file that already holds "old" stands where the stopped export would go.
        QFile old(kept);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    WorksheetFeedback stop;
    // Asking to stop at every check makes the write report `stopped`.
    stop.stopRequested = [] { return true; };
    EXPECT_TRUE(WriteWorksheetStat(data->Conn, request(), qs, StatFormat::Stata, kept, stop).stopped);
    QFile old(kept);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old"));
    // Hidden files are listed too, so any leftover file beside kept.dta whose name starts with
    // kept.dta would raise the count above 1.
    EXPECT_EQ(QDir(home()).entryList({QStringLiteral("kept.dta*")}, QDir::Files | QDir::Hidden).size(), 1);
}

} // namespace
