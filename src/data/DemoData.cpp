/*
 * Fills the connection with one sample survey and its synthetic answers inside a single
 * transaction, rolling back and rethrowing on any failure. The question table is walked once to
 * insert questions and choices, keeping each new row id in a local list that later steps index by
 * position: the jump rules use the first, second, third and seventh questions and their third
 * choices, and the answer loop switches on each question's form type. Respondent numbers continue
 * after the largest one already stored. Answers are drawn from a generator with a fixed seed, so
 * repeated runs with the same arguments draw the same values.
 */
#include "DemoData.h"

#include "AppState.h"
#include "Errors.h"
#include "UDataModule.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <limits>

namespace quillon {

namespace {

// One sample question: its form type, summary and text in both languages, choices as
// Portuguese/English pairs, and, when complete is set, the label of its free-text complement in
// both languages.
struct DemoQuestion
{
    int formType;
    const char* summaryPt;
    const char* summaryEn;
    const char* textPt;
    const char* textEn;
    QList<QPair<const char*, const char*>> choices; // Portuguese, English
    bool complete = false;
    // The labels stay null unless complete is true; FillDemoData reads them only in that case.
    const char* labelPt = nullptr;
    const char* labelEn = nullptr;
};

// Ten questions with form types 1 to 10 in order. FillDemoData relies on their positions: entries
// 0 and 1 need at least three choices for the jump rules, and entries 2 and 6 are the jump
// targets. Types 6 to 10 have no choices and are answered with text under choice 0.
QList<DemoQuestion> demoQuestions()
{
    return {
        {1,
         "Gênero",
         "Gender",
         "Qual é o seu gênero?",
         "What is your gender?",
         {{"Feminino", "Female"}, {"Masculino", "Male"}, {"Prefiro não dizer", "Rather not say"}}},
        {2,
         "Transporte",
         "Transport",
         "Que meios de transporte você usa?",
         "Which means of transport do you use?",
         {{"Ônibus", "Bus"}, {"Metrô", "Subway"}, {"Bicicleta", "Bicycle"}, {"Carro", "Car"}, {"A pé", "On foot"}},
         true,
         "Outro meio",
         "Other means"},
        {3,
         "Estado",
         "State",
         "Em que estado você mora?",
         "Which state do you live in?",
         {{"Bahia", "Bahia"},
          {"Minas Gerais", "Minas Gerais"},
          {"Paraná", "Paraná"},
          {"Pernambuco", "Pernambuco"},
          {"Rio de Janeiro", "Rio de Janeiro"},
          {"São Paulo", "São Paulo"}}},
        {4,
         "Serviços",
         "Services",
         "Avalie os serviços do seu bairro:",
         "Rate the services of your neighbourhood:",
         {{"Saúde", "Health"}, {"Educação", "Education"}, {"Segurança", "Safety"}, {"Limpeza", "Cleaning"}}},
        {5,
         "Gastos",
         "Spending",
         "Quanto você gasta por mês com:",
         "How much do you spend a month on:",
         {{"Alimentação", "Food"}, {"Moradia", "Housing"}, {"Lazer", "Leisure"}}},
        {6, "Cupom", "Coupon", "Leia o código de barras do cupom.", "Scan the coupon's barcode.", {}},
        {7, "Sugestão", "Suggestion", "Deixe uma sugestão:", "Leave a suggestion:", {}},
        {8, "Moradores", "Residents", "Quantas pessoas moram na sua casa?", "How many people live in your home?", {}},
        {9, "Nascimento", "Birth date", "Qual é a sua data de nascimento?", "What is your date of birth?", {}},
        {10, "Horário", "Time", "A que horas você sai de casa?", "What time do you leave home?", {}},
    };
}

// Chooses the Portuguese or English literal and decodes it as UTF-8, since the literals hold
// accented characters.
QString pick(bool pt, const char* p, const char* e)
{
    return QString::fromUtf8(pt ? p : e);
}

} // namespace

DemoSummary FillDemoData(TData& d, int respondents, int days, const QDate& lastDay)
{
    const bool pt = isPortuguese();
    Database& db = d.Conn;
    DemoSummary sum;
    // Fixed seed: the same respondents, days and lastDay give the same drawn answers on every run.
    QRandomGenerator rng(20261212);
    db.beginTransaction();
    try {
        db.exec(db.dialect().text(Sql::DemoInsertSurvey),
                {{"n", pick(pt, "Pesquisa de exemplo", "Sample survey")},
                 {"c", pick(pt, "Criada por quillon-cli demo", "Made by quillon-cli demo")},
                 {"i", pick(pt, "Bom dia! Esta pesquisa leva cinco minutos.",
                            "Good morning! This survey takes five minutes.")},
                 {"f", pick(pt, "Obrigado pela sua participação.", "Thank you for taking part.")}});
        // The survey id is read right after its insert; every later question and jump rule links
        // to it.
        sum.surveyId = db.lastInsertId().toInt();
        struct Stored
        {
            int id;
            int formType;
            bool complete;
            QList<int> choices;
        };
        QList<Stored> stored;
        int seq = 0;
        // seq numbers the questions 1, 2, … in table order; cseq restarts at 1 for each question's
        // choices.
        for (const DemoQuestion& q : demoQuestions()) {
            // The label is a typed null string when the question has no complement; required is
            // false only for form type 7, the suggestion.
            db.exec(
                db.dialect().text(Sql::DemoInsertQuestion),
                {{"s", sum.surveyId},
                 {"q", ++seq},
                 {"m", pick(pt, q.summaryPt, q.summaryEn)},
                 {"t", pick(pt, q.textPt, q.textEn)},
                 {"f", q.formType},
                 {"c", q.complete},
                 {"l", q.complete ? QVariant(pick(pt, q.labelPt, q.labelEn)) : QVariant(QMetaType(QMetaType::QString))},
                 {"r", q.formType != 7}});
            // s.choices collects the new choice ids in table order, so choices[2] is the third
            // choice.
            Stored s{db.lastInsertId().toInt(), q.formType, q.complete, {}};
            int cseq = 0;
            for (const auto& c : q.choices) {
                db.exec(db.dialect().text(Sql::DemoInsertChoice),
                        {{"q", s.id}, {"s", ++cseq}, {"c", pick(pt, c.first, c.second)}});
                s.choices << db.lastInsertId().toInt();
            }
            sum.choices += int(s.choices.size());
            stored << s;
        }
        sum.questions = int(stored.size());
        // gender "rather not say" jumps to the state; transport by bicycle jumps to the suggestion
        db.exec(db.dialect().text(Sql::DemoInsertConditional),
                {{"s", sum.surveyId}, {"q", stored[0].id}, {"c", stored[0].choices[2]}, {"j", stored[2].id}});
        db.exec(db.dialect().text(Sql::DemoInsertConditional),
                {{"s", sum.surveyId}, {"q", stored[1].id}, {"c", stored[1].choices[2]}, {"j", stored[6].id}});
        sum.conditionals = 2;

        // Respondent is a 32-bit column: numbers past its limit would wrap to negative ones.
        const qlonglong largest = db.scalar(db.dialect().text(Sql::DemoLargestRespondent)).toLongLong();
        // The sum is taken in 64 bits so it cannot itself overflow. Example: largest 2147483600
        // plus 100 respondents gives 2147483700, past 2147483647, so this throws and the catch
        // below rolls back the survey and questions already inserted. Zero or negative respondents
        // skip the check.
        if (respondents > 0 && largest + respondents > std::numeric_limits<qint32>::max())
            throw QuillonError(QStringLiteral("%1 respondents more would number past %2, the largest respondent number "
                                              "(the largest in use is %3); nothing was stored.")
                                   .arg(respondents)
                                   .arg(std::numeric_limits<qint32>::max())
                                   .arg(largest));
        // The first new respondent is one past the largest number read.
        const int firstRespondent = int(largest + 1);
        const QStringList ops = {QStringLiteral("maria"), QStringLiteral("joao")};
        // An operator whose user name already exists is left as it is and not counted in
        // sum.operators, so a second run adds none.
        for (int i = 0; i < ops.size(); ++i) {
            const bool exists = db.scalar(db.dialect().text(Sql::DemoOperatorCount), {{"u", ops[i]}}).toInt() > 0;
            if (exists)
                continue;
            // A new operator gets a target of half the respondents plus ten, a serial built from
            // 4711 plus its index, and a last sync at 18:30 on lastDay.
            db.exec(db.dialect().text(Sql::DemoInsertOperator),
                    {{"u", ops[i]},
                     {"p", QStringLiteral("1234")},
                     {"l", i == 0 ? QStringLiteral("Salvador") : QStringLiteral("Recife")},
                     {"t", respondents / 2 + 10},
                     {"s", QStringLiteral("R58M%1").arg(4711 + i)},
                     {"d", QDateTime(lastDay, QTime(18, 30))}});
            ++sum.operators;
        }

        // Prepared once and run for every answer, since there are several rows per respondent and
        // question.
        Database::Prepared insertResponse = db.prepare(db.dialect().text(Sql::InsertResponse));
        Database::Prepared insertComplement = db.prepare(db.dialect().text(Sql::InsertComplement));
        // days below 1 counts as 1, putting all answers on lastDay.
        const int spanDays = std::max(1, days);
        for (int r = 0; r < respondents; ++r) {
            const int respondent = firstRespondent + r;
            // Spreads respondents evenly over the span: offset = -(span-1) + r*span/respondents in
            // integer division, with r widened to 64 bits. Example: 4 respondents over 2 days
            // gives offsets -1, -1, 0, 0.
            const QDate day = lastDay.addDays(-(spanDays - 1) + (qint64(r) * spanDays) / std::max(1, respondents));
            // A random second within ten hours after 08:00, so between 08:00 and just before
            // 18:00.
            const QDateTime when(day, QTime(8, 0).addSecs(int(rng.bounded(10 * 3600))));
            // Captures this respondent's number and time; each call inserts one response row and
            // counts it.
            auto answer = [&](int question, int choice, const QVariant& text) {
                insertResponse.run({{"Respondent", respondent},
                                    {"Question", question},
                                    {"Choice", choice},
                                    {"Answer", text},
                                    {"SyncDate", when}});
                ++sum.responses;
            };
            // Typed null string used as the Answer of choice-only responses.
            const QVariant none{QMetaType(QMetaType::QString)};
            for (const Stored& q : stored) {
                switch (q.formType) {
                // Single-choice types 1 and 3: one uniformly drawn choice.
                case 1:
                case 3:
                    answer(q.id, q.choices[int(rng.bounded(q.choices.size()))], none);
                    break;
                // Type 2: each choice independently with chance one in three, so a respondent may
                // give no answer at all here.
                case 2:
                    for (int c : q.choices)
                        if (rng.bounded(3) == 0)
                            answer(q.id, c, none);
                    break;
                // Type 4: a rating from 1 to 5 for every choice.
                case 4:
                    for (int c : q.choices)
                        answer(q.id, c, QString::number(1 + rng.bounded(5)));
                    break;
                // Type 5: an amount from 50 to 1000 in steps of 50 for every choice.
                case 5:
                    for (int c : q.choices)
                        answer(q.id, c, QString::number(50 * (1 + rng.bounded(20))));
                    break;
                // Type 6: a 13-character code, the literal prefix followed by a draw below 10^9
                // padded with zeros to ten digits.
                case 6:
                    answer(q.id, 0, QStringLiteral("789%1").arg(rng.bounded(1000000000), 10, 10, QLatin1Char('0')));
                    break;
                // Type 7: about half the respondents leave the fixed suggestion.
                case 7:
                    if (rng.bounded(2) == 0)
                        answer(q.id, 0, pick(pt, "Mais linhas de ônibus", "More bus lines"));
                    break;
                // Type 8: one to seven residents.
                case 8:
                    answer(q.id, 0, QString::number(1 + rng.bounded(7)));
                    break;
                // Type 9: a birth year from 1950 to 2004; the day stays at most 28 so every month
                // gives a valid date.
                case 9:
                    answer(q.id, 0,
                           QDate(1950 + int(rng.bounded(55)), 1 + int(rng.bounded(12)), 1 + int(rng.bounded(28)))
                               .toString(QStringLiteral("dd/MM/yyyy")));
                    break;
                // Type 10: an hour from 05 to 09 with any minute.
                case 10:
                    answer(q.id, 0,
                           QTime(5 + int(rng.bounded(5)), int(rng.bounded(60))).toString(QStringLiteral("HH:mm")));
                    break;
                default:
                    break;
                }
                // Only the transport question has a complement; about one respondent in four also
                // gets a complement row for it.
                if (q.complete && rng.bounded(4) == 0) {
                    insertComplement.run(
                        {{"Respondent", respondent}, {"Question", q.id}, {"Answer", pick(pt, "Carona", "Car pool")}});
                    ++sum.complements;
                }
            }
        }
        // Nothing is visible to other connections until this commit, after every answer is stored.
        db.commit();
    } catch (...) {
        db.rollback();
        throw;
    }
    return sum;
}

} // namespace quillon
