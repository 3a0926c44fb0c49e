/*
 * Checks the questionnaire HTML preview three ways: BuildHtmlPreview writing Quillon.htm into the
 * data folder, RenderQuestionnaireHtml returning the page bytes, and the QUILLON_CLI program's
 * preview command writing to a named file. The makeSurvey fixture covers each form type and is
 * compared byte for byte with one reference page per language under the test data folder. One test
 * makes the target unwritable and expects a single error dialog, a single beep and the older page
 * kept.
 */
#include "HtmlPreview.h"
#include "AuthoringFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace quillon::test {
namespace {

// A file that cannot be opened reads as an empty array, the same as an empty file, which is why
// the reference test asserts its expected page is non-empty.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Compares line by line first, so a difference names its line.
void expectSamePage(const QByteArray& actual, const QByteArray& expected)
{
    const QList<QByteArray> a = actual.split('\n');
    const QList<QByteArray> e = expected.split('\n');
    // Splitting only on '\n' keeps each '\r' of the CRLF pages at its line end; the loop covers
    // the shorter page and ASSERT stops at the first differing line.
    for (int i = 0; i < std::min(a.size(), e.size()); ++i)
        ASSERT_EQ(a[i].toStdString(), e[i].toStdString()) << "line " << i + 1;
    // The count and full-byte checks then catch pages that differ only past the shorter one's end.
    EXPECT_EQ(a.size(), e.size());
    EXPECT_EQ(actual, expected);
}

class HtmlPreview : public AuthoringTest
{
protected:
    // One question of every form type (and code 0), with Latin-1 text, markup in a choice, a
    // character Latin-1 lacks, complements and empty lists.
    void makeSurvey()
    {
        survey = addSurvey(QStringLiteral("Pesquisa de Satisfação"), QStringLiteral("Bem-vindo"),
                           QStringLiteral("Obrigado"));
        const qlonglong q1 = addQuestion(survey, 1, QStringLiteral("S1"), 1, QStringLiteral("Gosta?"));
        addChoice(q1, 1, QStringLiteral("Sim"));
        addChoice(q1, 2, QStringLiteral("<b>Não</b>"));
        const qlonglong q2 = addQuestion(survey, 2, QStringLiteral("S2"), 2, QStringLiteral("Quais frutas?"));
        addChoice(q2, 1, QStringLiteral("Maçã"));
        addChoice(q2, 2, QStringLiteral("Pera"));
        const qlonglong q3 = addQuestion(survey, 3, QStringLiteral("S3"), 3, QStringLiteral("Cidade"));
        addChoice(q3, 1, QStringLiteral("Recife"));
        const qlonglong q4 = addQuestion(survey, 4, QStringLiteral("S4"), 4, QStringLiteral("Avalie"));
        addChoice(q4, 1, QStringLiteral("Preço"));
        addChoice(q4, 2, QStringLiteral("Sabor"));
        const qlonglong q5 = addQuestion(survey, 5, QStringLiteral("S5"), 5, QStringLiteral("Quantos?"));
        addChoice(q5, 1, QStringLiteral("Valor €"));
        addQuestion(survey, 6, QStringLiteral("S6"), 6, QStringLiteral("Código"));
        addQuestion(survey, 7, QStringLiteral("S7"), 7, QStringLiteral("Nome"), true, QStringLiteral("Observação"));
        addQuestion(survey, 8, QStringLiteral("S8"), 8, QStringLiteral("Idade"));
        addQuestion(survey, 9, QStringLiteral("S9"), 9, QStringLiteral("Nascimento"));
        addQuestion(survey, 10, QStringLiteral("S10"), 10, QStringLiteral("Hora"));
        addQuestion(survey, 11, QStringLiteral("S11"), 0, QStringLiteral("Sem tipo"), true, QStringLiteral("Comente"));
        addQuestion(survey, 12, QStringLiteral("S12"), 3, QStringLiteral("Lista vazia"));
        addQuestion(survey, 13, QStringLiteral("S13"), 4, QStringLiteral("Tabela vazia"));
    }
    // For language EN-US this yields QUILLON_TEST_DATA followed by
    // /authoring/Questionnaire-EN-US.htm.
    QString reference(const QString& language)
    {
        return QStringLiteral(QUILLON_TEST_DATA "/authoring/Questionnaire-") + language + QStringLiteral(".htm");
    }
    qlonglong survey = 0;
};

TEST_F(HtmlPreview, PageMatchesTheReferenceInBothLanguages)
{
    makeSurvey();
    // Question 4 is made current and choice 7 located; the checks after each build require both
    // still current, so the preview must leave the selection where it found it.
    standOn(survey, 4);
    ASSERT_TRUE(data->TChoices.locate(QStringLiteral("RecId"), 7));
    for (const char* lang : {"PT-BR", "EN-US"}) {
        SCOPED_TRACE(lang);
        appState().AppLanguage = QString::fromLatin1(lang);
        const PreviewResult r = BuildHtmlPreview(*data);
        EXPECT_TRUE(r.written);
        EXPECT_TRUE(r.exists);
        // In both languages the page goes to Quillon.htm in DataFolder, the second pass
        // overwriting the first.
        EXPECT_EQ(r.path, QDir(appState().DataFolder).filePath(QStringLiteral("Quillon.htm")));
        const QByteArray expected = readFile(reference(QString::fromLatin1(lang)));
        ASSERT_FALSE(expected.isEmpty());
        expectSamePage(readFile(r.path), expected);
        // the selected question and choice stay where they were
        EXPECT_EQ(data->TQuestions.value(QStringLiteral("RecId")).toLongLong(), 4);
        EXPECT_EQ(data->TChoices.value(QStringLiteral("RecId")).toLongLong(), 7);
    }
    // A successful build raises no dialog.
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(HtmlPreview, SurveyWithoutQuestionsHasAnEmptyForm)
{
    survey = addSurvey(QStringLiteral("Vazia"), QVariant(), QStringLiteral("Fim"));
    appState().AppLanguage = QStringLiteral("EN-US");
    // The page comes back as bytes with CRLF line ends, and the title joins MainWindowCaption()
    // and the survey name with " - ".
    const QByteArray page = RenderQuestionnaireHtml(*data, survey, QStringLiteral("EN-US"), MainWindowCaption());
    EXPECT_TRUE(page.contains("<title>Quillon PC for Web Sync v3.0 - Vazia</title>\r\n"));
    // With no questions the form element is still written, empty; the welcome text was a null
    // QVariant and renders as an empty paragraph.
    EXPECT_TRUE(page.contains("<h1>Vazia</h1>\r\n<p></p>\r\n<form method=\"post\">\r\n</form>\r\n<p>Fim</p>\r\n"));
    EXPECT_TRUE(page.endsWith("</body>\r\n</html>\r\n"));
}

TEST_F(HtmlPreview, UnwritableFileKeepsTheOlderPage)
{
    makeSurvey();
    standOn(survey);
    const QString path = PreviewFilePath();
    {
        QFile older(path);
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("older page");
    }
    // The Append open checks whether the read-only bits really block writing for this account.
    QFile::setPermissions(path, QFile::ReadOwner);
    const bool root = QFile(path).open(QIODevice::WriteOnly | QIODevice::Append);
    if (root) {
        // the owner's permissions do not stop root: a folder in the file's place does
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        QFile::remove(path);
        ASSERT_TRUE(QDir().mkpath(path));
    }
    // The build reports the failure as one mtError dialog naming the path and one beep; r.exists
    // stays true because something still sits at the path.
    const PreviewResult r = BuildHtmlPreview(*data);
    EXPECT_FALSE(r.written);
    EXPECT_TRUE(r.exists);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, QStringLiteral("Error writing to file ") + path);
    EXPECT_EQ(messages[0].kind, int(mtError));
    EXPECT_EQ(beeps, 1);
    // Only in the permission case is the older file still there to compare.
    if (!root) {
        EXPECT_EQ(readFile(path), QByteArray("older page"));
    }
}

TEST_F(HtmlPreview, CommandLineWritesTheSamePage)
{
    makeSurvey();
    data.reset(); // the program opens the database itself
    const QString out = QDir(home()).filePath(QStringLiteral("page.htm"));
    struct Case
    {
        QStringList args;
        int exitCode;
        const char* reference; // empty: no page expected
    };
    // Exit code 0 writes the page in the given language, 1 means survey 999 is not found and names
    // it on stderr, and 2 follows the non-numeric "abc"; neither failure leaves a file.
    const Case cases[] = {
        {{QStringLiteral("--survey"), QString::number(survey), QStringLiteral("--lang"), QStringLiteral("EN-US"),
          QStringLiteral("-o"), out},
         0,
         "EN-US"},
        {{QStringLiteral("--survey"), QString::number(survey), QStringLiteral("--lang"), QStringLiteral("PT-BR"),
          QStringLiteral("-o"), out},
         0,
         "PT-BR"},
        {{QStringLiteral("--survey"), QStringLiteral("999"), QStringLiteral("-o"), out}, 1, ""},
        {{QStringLiteral("--survey"), QStringLiteral("abc")}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        // Removing the output first lets the existence check see only this run.
        QFile::remove(out);
        QProcess p;
        p.start(QStringLiteral(QUILLON_CLI), QStringList{QStringLiteral("preview")} + c.args);
        ASSERT_TRUE(p.waitForFinished(60000));
        // gtest evaluates the streamed stderr only when the exit code is wrong, so on success
        // stderr is still unread for the exit-code-1 check below.
        EXPECT_EQ(p.exitCode(), c.exitCode) << p.readAllStandardError().toStdString();
        if (*c.reference) {
            expectSamePage(readFile(out), readFile(reference(QString::fromLatin1(c.reference))));
        } else {
            EXPECT_FALSE(QFile::exists(out));
        }
        if (c.exitCode == 1) {
            EXPECT_TRUE(p.readAllStandardError().contains("no survey with RecId 999"));
        }
    }
}

} // namespace
} // namespace quillon::test
