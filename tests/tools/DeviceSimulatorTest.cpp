/*
 * Runs the device simulator as a child process against a fixture survey placed in a fresh user
 * directory, then reads back the session files it writes and checks them against the fixture's
 * questions, choices and jump rule. DeviceTest's SetUp places the survey before each test. collect
 * puts a fixed --user account ahead of each test's own options. sessionFiles lists what landed in
 * the sessions directory, which the last test expects to stay empty whenever a run fails. The
 * other tests cover seeded reproducibility, the session-id counter kept in next-session-id across
 * runs, choosing an operator by name, and refusals with exit code 1 for bad inputs and 2 for bad
 * options.
 */
#include "ToolsFixture.h"

#include <QDate>
#include <QSet>
#include <QTime>

using namespace quillon::test;

namespace {

// The fixture survey as its documents describe it, in sequence order (RecIds are not).
struct FixtureQuestion
{
    // RecId as the Responses records name it; 40 sits third while 24 follows it, so the checks
    // look questions up by this value, never by position.
    int recId;
    // FormType 1 to 10, one per question; the switch below treats 1 and 3 as one choice, 2 as
    // several distinct choices, 4 and 5 as one record per item with a numeric answer, and 6 to 10
    // as a free answer with choice 0.
    int formType;
    // Choice ids the question offers, in the order that form types 4 and 5 must list their
    // records; empty for the free-answer types.
    QList<int> choices;
    // True only for questions 21 and 27, the two whose answers may also have a record in the
    // Complements file.
    bool complete;
};
// Ten questions with form types 1 to 10, so each branch of the switch below has a question to
// check.
const QList<FixtureQuestion> kQuestions{{21, 1, {101, 102}, true},
                                        {22, 2, {103, 104, 105, 106}, false},
                                        {40, 3, {107, 108, 109, 110, 111}, false},
                                        {24, 4, {112, 113, 114}, false},
                                        {25, 5, {115, 116}, false},
                                        {26, 6, {}, false},
                                        {27, 7, {}, true},
                                        {28, 8, {}, false},
                                        {29, 9, {}, false},
                                        {30, 10, {}, false}};
// The one jump rule: choice 102 ("Não") of question 21 continues at question 26.
const QSet<int> kSkippedByRule{22, 40, 24, 25};

// Operator names mapped to the Location their sessions must carry; the accented name and the
// ampersand, emoji and angle brackets must come back unchanged from the session's XML attributes.
const QMap<QString, QString> kOperators{{QStringLiteral("joão"), QStringLiteral("São Paulo & Região")},
                                        {QStringLiteral("maria"), QStringLiteral("Rio 🙂 <Centro>")}};

// Fixture over ToolsTest that gives every test a placed survey and runs the simulator under one
// account.
class DeviceTest : public ToolsTest
{
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        // Runs after the base SetUp, so each test starts with the fixture survey uploaded for the
        // account.
        placeSurvey();
    }
    // The last test calls RunProgram directly for the one case that must have no --user at all.
    ProcessRun collect(const QStringList& more)
    {
        return device(QStringList{QStringLiteral("--user"), QStringLiteral("alice")} + more);
    }
    // Names of regular files in the account's sessions directory, sorted by name; an empty list
    // means the run filed nothing.
    QStringList sessionFiles() const
    {
        return QDir(userDir() + QStringLiteral("/sessions")).entryList(QDir::Files, QDir::Name);
    }
};

// Forty respondents over two sessions with seed 7 are enough for both sides of the jump rule,
// several-choice answers and complements to appear, which the counters checked at the end require.
TEST_F(DeviceTest, RespondentsAnswerEveryFormTypeWithinItsChoicesAndFollowTheJumpRule)
{
    const int respondents = 40;
    const ProcessRun run = collect({QStringLiteral("--sessions"), QStringLiteral("2"), QStringLiteral("--respondents"),
                                    QString::number(respondents), QStringLiteral("--seed"), QStringLiteral("7")});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    // One stdout line per session, with empty lines dropped, so two sessions give exactly two
    // lines.
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("session 1: operator "))) << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("session 2: operator "))) << lines.at(1).toStdString();

    // Tallies across both sessions; each must end above zero, so the seeded data exercises the
    // jump, no jump, several choices and complements.
    int jumped = 0, notJumped = 0, severalChosen = 0, complementCount = 0;
    for (const QString& id : {QStringLiteral("1"), QStringLiteral("2")}) {
        SCOPED_TRACE(id.toStdString());
        const auto file =
            ReadSessionFile(sessionFile(QStringLiteral("Responses_%1.xml").arg(id)), QStringLiteral("Responses"));
        // Every later check reads from this file, so an empty result ends this session's checks.
        ASSERT_TRUE(file);
        const QDomElement& s = file->root;
        EXPECT_EQ(s.tagName(), QStringLiteral("Session"));
        EXPECT_EQ(s.attribute(QStringLiteral("Id")), id);
        for (const QString& attribute : kSessionAttributes)
            EXPECT_FALSE(s.attribute(attribute).isEmpty()) << attribute.toStdString();
        EXPECT_LE(s.attribute(QStringLiteral("SerialNumber")).size(), 15) << "Operators.Serial holds 15 characters";
        EXPECT_EQ(s.attribute(QStringLiteral("Account")), QStringLiteral("alice"));
        const QString op = s.attribute(QStringLiteral("Operator"));
        // ASSERT rather than EXPECT, since an unknown operator would make the Location check below
        // compare against an empty value.
        ASSERT_TRUE(kOperators.contains(op)) << op.toStdString();
        EXPECT_EQ(s.attribute(QStringLiteral("Location")), kOperators.value(op));

        QMap<int, QMap<int, QList<Record>>> byRespondent; // respondent -> question -> records
        for (const Record& r : file->records)
            byRespondent[r.respondent][r.question].append(r);
        // Respondents must be numbered 1 to 40 with none missing: because QMap keys are distinct
        // and sorted, the key count plus the first and last keys pin the range.
        EXPECT_EQ(byRespondent.keys().size(), respondents);
        EXPECT_EQ(byRespondent.firstKey(), 1);
        EXPECT_EQ(byRespondent.lastKey(), respondents);
        for (auto it = byRespondent.cbegin(); it != byRespondent.cend(); ++it) {
            SCOPED_TRACE(it.key());
            const QMap<int, QList<Record>>& answers = it.value();
            // Question 21 comes first and is never skipped, so every respondent has exactly one
            // record for it.
            ASSERT_EQ(answers.value(21).size(), 1);
            // Choice 102 triggers the jump to question 26; choice 101 sends the respondent through
            // 22, 40, 24 and 25.
            const bool jumps = answers.value(21).first().choice == 102;
            (jumps ? jumped : notJumped)++;
            // Walks the questions in survey order; value() returns an empty list for a missing
            // question, which every per-type check below then rejects.
            for (const FixtureQuestion& q : kQuestions) {
                SCOPED_TRACE(q.recId);
                const QList<Record> records = answers.value(q.recId);
                if (jumps && kSkippedByRule.contains(q.recId)) {
                    EXPECT_TRUE(records.isEmpty()) << "answered between the rule's question and its JumpTo";
                    continue;
                }
                QList<int> chosen;
                for (const Record& r : records)
                    chosen.append(r.choice);
                switch (q.formType) {
                // Single choice: exactly one record, its choice among those offered and its answer
                // text empty.
                case 1:
                case 3:
                    ASSERT_EQ(records.size(), 1);
                    EXPECT_TRUE(q.choices.contains(records.first().choice));
                    EXPECT_TRUE(records.first().answer.isEmpty());
                    break;
                // Several choices: between one and all of the offered ids, none twice; for
                // question 22 that means 1 to 4 records.
                case 2:
                    ASSERT_GE(records.size(), 1);
                    EXPECT_LE(records.size(), q.choices.size());
                    EXPECT_EQ(QSet<int>(chosen.begin(), chosen.end()).size(), chosen.size()) << "distinct choices";
                    for (const Record& r : records) {
                        EXPECT_TRUE(q.choices.contains(r.choice)) << r.choice;
                        EXPECT_TRUE(r.answer.isEmpty());
                    }
                    severalChosen += records.size() > 1 ? 1 : 0;
                    break;
                // One record per item, in the question's own choice order, so for question 24 the
                // chosen ids must equal 112, 113, 114 exactly; only form type 4 bounds the answer
                // to 1..5.
                case 4:
                case 5:
                    EXPECT_EQ(chosen, q.choices) << "one record per item";
                    for (const Record& r : records) {
                        bool ok = false;
                        const int value = r.answer.toInt(&ok);
                        EXPECT_TRUE(ok) << r.answer.toStdString();
                        if (q.formType == 4) {
                            EXPECT_GE(value, 1);
                            EXPECT_LE(value, 5);
                        }
                    }
                    break;
                // Free answers: one record with choice 0 and non-blank text within the
                // 50-character column, then a format check by type; type 7 gets only these general
                // checks.
                default: {
                    ASSERT_EQ(records.size(), 1);
                    const Record& r = records.first();
                    EXPECT_EQ(r.choice, 0);
                    EXPECT_FALSE(r.answer.trimmed().isEmpty());
                    EXPECT_LE(r.answer.size(), 50) << "Responses.Answer holds 50 characters";
                    if (q.formType == 6) {
                        // Type 6 takes digits only, with no sign; type 8 also allows a leading
                        // minus.
                        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+$")).match(r.answer).hasMatch());
                    } else if (q.formType == 8) {
                        EXPECT_TRUE(QRegularExpression(QStringLiteral("^-?[0-9]+$")).match(r.answer).hasMatch());
                    } else if (q.formType == 9) {
                        // A day that is not on the calendar fails isValid as well as a malformed
                        // text.
                        EXPECT_TRUE(QDate::fromString(r.answer, QStringLiteral("dd/MM/yyyy")).isValid())
                            << r.answer.toStdString();
                    } else if (q.formType == 10) {
                        // The length check insists on exactly five characters, both fields two
                        // digits, e.g. 09:05.
                        EXPECT_TRUE(QTime::fromString(r.answer, QStringLiteral("HH:mm")).isValid() &&
                                    r.answer.size() == 5)
                            << r.answer.toStdString();
                    }
                }
                }
            }
        }

        const auto complements =
            ReadSessionFile(sessionFile(QStringLiteral("Complements_%1.xml").arg(id)), QStringLiteral("Complements"));
        // The Complements file exists only when someone gives a complement; with 40 seeded
        // respondents each session is expected to have one.
        ASSERT_TRUE(complements) << "with 40 respondents some give a complement";
        EXPECT_EQ(complements->root.attribute(QStringLiteral("Operator")), op);
        // Respondent and question pairs already met, so a second complement for the same answer
        // fails.
        QSet<QPair<int, int>> seen;
        for (const Record& r : complements->records) {
            EXPECT_TRUE(r.question == 21 || r.question == 27) << "only questions with Complete: " << r.question;
            EXPECT_TRUE(byRespondent.value(r.respondent).contains(r.question))
                << "a complement of an answered question";
            EXPECT_FALSE(r.answer.isEmpty());
            EXPECT_LE(r.answer.size(), 250);
            EXPECT_FALSE(seen.contains({r.respondent, r.question}));
            seen.insert({r.respondent, r.question});
        }
        complementCount += complements->records.size();
        // Two questions with Complete per respondent put the ceiling at 80; fewer records show
        // complements are optional.
        EXPECT_LT(complements->records.size(), 2 * respondents) << "sometimes, not always";
    }
    EXPECT_GT(jumped, 0);
    EXPECT_GT(notJumped, 0);
    EXPECT_GT(severalChosen, 0);
    EXPECT_GT(complementCount, 0);
    // Each of the two sessions filed a Responses and a Complements file, making four.
    EXPECT_EQ(sessionFiles().size(), 4);
}

// Runs three seeded sessions here, again under a fresh data root with the same uploads, and then
// under a third root with another seed.
TEST_F(DeviceTest, TheSameSeedFilesTheSameSessionsAndAnotherSeedOthers)
{
    const QStringList args{QStringLiteral("--user"), QStringLiteral("alice"),  QStringLiteral("--sessions"),
                           QStringLiteral("3"),      QStringLiteral("--seed"), QStringLiteral("42")};
    ASSERT_EQ(device(args).code, 0);
    // Snapshot maps each file name to its bytes, so equality means the same names with identical
    // contents.
    const QMap<QString, QByteArray> first = Snapshot(userDir() + QStringLiteral("/sessions"));
    ASSERT_GE(first.size(), 3);

    QTemporaryDir again;
    // A new data root needs the fixture's upload files copied into the same account's upload
    // directory before the simulator can run there.
    for (const QString& name : kUploadNames)
        WriteBytes(again.path() + QStringLiteral("/users/alice/upload/") + name, ReadBytes(SurveyFixture(name)));
    ASSERT_EQ(
        RunProgram(QStringLiteral(QUILLON_DEVICE), QStringList{QStringLiteral("--data"), again.path()} + args).code, 0);
    EXPECT_EQ(Snapshot(again.path() + QStringLiteral("/users/alice/sessions")), first);

    QTemporaryDir other;
    for (const QString& name : kUploadNames)
        WriteBytes(other.path() + QStringLiteral("/users/alice/upload/") + name, ReadBytes(SurveyFixture(name)));
    QStringList otherArgs = args;
    // The seed is the last argument, so replacing last() changes the seed and nothing else.
    otherArgs.last() = QStringLiteral("43");
    ASSERT_EQ(
        RunProgram(QStringLiteral(QUILLON_DEVICE), QStringList{QStringLiteral("--data"), other.path()} + otherArgs)
            .code,
        0);
    const QMap<QString, QByteArray> third = Snapshot(other.path() + QStringLiteral("/users/alice/sessions"));
    for (const QString& id : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}) {
        const QString name = QStringLiteral("Responses_%1.xml").arg(id);
        ASSERT_TRUE(third.contains(name));
        // Every Responses file must differ from the one filed with seed 42.
        EXPECT_NE(third.value(name), first.value(name)) << name.toStdString();
    }
    // Sessions of one run differ from each other too.
    EXPECT_NE(first.value(QStringLiteral("Responses_1.xml")).mid(60),
              first.value(QStringLiteral("Responses_2.xml")).mid(60));
}

TEST_F(DeviceTest, SessionIdsContinueAcrossRunsAndNeverReuseAWaitingOne)
{
    ProcessRun run = collect({QStringLiteral("--sessions"), QStringLiteral("2")});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    // Two sessions used Ids 1 and 2, so the counter file holds the next Id, 3.
    EXPECT_EQ(ReadBytes(userDir() + QStringLiteral("/next-session-id")).trimmed(), "3");
    run = collect({});
    ASSERT_EQ(run.code, 0);
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("session 3: "))) << run.out.toStdString();
    EXPECT_TRUE(QFileInfo::exists(sessionFile(QStringLiteral("Responses_3.xml"))));
    EXPECT_EQ(ReadBytes(userDir() + QStringLiteral("/next-session-id")).trimmed(), "4");

    // Deleted sessions keep their Ids used; a waiting session's Id is never handed out again.
    ASSERT_TRUE(QFile::remove(sessionFile(QStringLiteral("Responses_3.xml"))));
    // A stray Complements_9.xml counts as a waiting session with Id 9, so the next run must go
    // past it to 10 though the counter says 4, and leave the file untouched.
    WriteBytes(sessionFile(QStringLiteral("Complements_9.xml")), "<Session Id=\"9\"/>");
    run = collect({});
    ASSERT_EQ(run.code, 0);
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("session 10: "))) << run.out.toStdString();
    EXPECT_EQ(ReadBytes(sessionFile(QStringLiteral("Complements_9.xml"))), "<Session Id=\"9\"/>");
    // The removed Responses_3.xml is not filed again: Id 3 stays spent.
    EXPECT_FALSE(QFileInfo::exists(sessionFile(QStringLiteral("Responses_3.xml"))));
    // The counter moves to one past the Id just used, 10, so it reads 11.
    EXPECT_EQ(ReadBytes(userDir() + QStringLiteral("/next-session-id")).trimmed(), "11");
}

TEST_F(DeviceTest, AnOperatorCanBeNamed)
{
    // Three sessions, each of which must carry the named operator and that operator's Location.
    ProcessRun run = collect(
        {QStringLiteral("--sessions"), QStringLiteral("3"), QStringLiteral("--operator"), QStringLiteral("maria")});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    for (const QString& id : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}) {
        const auto file =
            ReadSessionFile(sessionFile(QStringLiteral("Responses_%1.xml").arg(id)), QStringLiteral("Responses"));
        ASSERT_TRUE(file);
        EXPECT_EQ(file->root.attribute(QStringLiteral("Operator")), QStringLiteral("maria"));
        EXPECT_EQ(file->root.attribute(QStringLiteral("Location")), QStringLiteral("Rio 🙂 <Centro>"));
    }
    // One the survey does not know is filed as given, without a location, and said so.
    run = collect({QStringLiteral("--operator"), QStringLiteral("pedro")});
    // An unknown operator still exits 0 but names itself on stderr.
    ASSERT_EQ(run.code, 0);
    EXPECT_TRUE(run.err.contains(QStringLiteral("pedro"))) << run.err.toStdString();
    // Ids 1 to 3 were used above, so this run files session 4.
    const auto file = ReadSessionFile(sessionFile(QStringLiteral("Responses_4.xml")), QStringLiteral("Responses"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->root.attribute(QStringLiteral("Operator")), QStringLiteral("pedro"));
    // The unknown operator gets an empty Location.
    EXPECT_EQ(file->root.attribute(QStringLiteral("Location")), QString());
}

// Each case starts from a freshly placed survey and no counter, breaks one input, and expects its
// exit code, its message on stderr, nothing on stdout and no session file.
TEST_F(DeviceTest, BadSurveysAndBadOptionsFileNothing)
{
    const QString questions = userDir() + QStringLiteral("/upload/Questions.xml");
    // The good Questions.xml is kept so broken variants can be made from it by string replacement.
    const QByteArray good = ReadBytes(questions);
    struct Case
    {
        const char* what;
        QString file;
        QByteArray content; // empty: remove the file
        QStringList args;
        // 1 for a bad survey or data file, 2 for bad command-line options, as the cases below use
        // them.
        int code;
        // Text that stderr must contain.
        const char* message;
    };
    const QStringList none;
    const Case cases[] = {
        {"no survey uploaded", questions, QByteArray(), none, 1, "Questions.xml"},
        {"a DOCTYPE", questions, "<!DOCTYPE Survey [<!ENTITY a \"b\">]>" + good, none, 1, "document type"},
        {"not XML", questions, "RecId;FormType\n1;1\n", none, 1, "Questions.xml"},
        {"a form type out of range", questions,
         QByteArray(good).replace("<FormType>10</FormType>", "<FormType>11</FormType>"), none, 1, "form type 11"},
        {"a RecId that is no number", questions, QByteArray(good).replace("<RecId>21</RecId>", "<RecId>x21</RecId>"),
         none, 1, "RecId"},
        {"a broken jump rule", userDir() + QStringLiteral("/upload/Conditionals.xml"),
         "<Survey><Conditionals><Question>21</Question><Choice>102</Choice><JumpTo>abc</JumpTo></Conditionals></"
         "Survey>",
         none, 1, "JumpTo"},
        {"no operator anywhere", userDir() + QStringLiteral("/upload/Operators.xml"), "<Survey/>", none, 1,
         "--operator"},
        {"a counter that is no number", userDir() + QStringLiteral("/next-session-id"), "seven\n", none, 1,
         "next-session-id"},
        {"no --user", QString(), QByteArray(), {QStringLiteral("--data"), data()}, 2, "--user"},
        {"no sessions", QString(), QByteArray(), {QStringLiteral("--sessions"), QStringLiteral("0")}, 2, "--sessions"},
        {"respondents not a number",
         QString(),
         QByteArray(),
         {QStringLiteral("--respondents"), QStringLiteral("ten")},
         2,
         "--respondents"},
        {"an unknown option", QString(), QByteArray(), {QStringLiteral("--colour")}, 2, "colour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        placeSurvey();
        // Removing the counter means the counter case starts from its own broken file and every
        // other case from none.
        QFile::remove(userDir() + QStringLiteral("/next-session-id"));
        // Cases without a file leave the placed survey as it is; empty content deletes the file
        // instead of writing it.
        if (!c.file.isEmpty()) {
            if (c.content.isEmpty())
                QFile::remove(c.file);
            else
                WriteBytes(c.file, c.content);
        }
        // The no --user case must not go through collect, which would add --user; it is the only
        // case with code 2 whose arguments begin with --data.
        const ProcessRun run = c.code == 2 && c.args.startsWith(QStringLiteral("--data"))
                                   ? RunProgram(QStringLiteral(QUILLON_DEVICE), c.args)
                                   : collect(c.args);
        EXPECT_EQ(run.code, c.code) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
        // A failed run must leave the sessions directory empty.
        EXPECT_TRUE(sessionFiles().isEmpty());
    }
}

} // namespace
