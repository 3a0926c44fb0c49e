/*
 * Renders a survey as a static HTML form and stores it as the preview page. The survey row and its
 * questions are read through the data module's SQL. Each question becomes a block chosen by its
 * FormType, and the page is kept as Latin-1 bytes declared as ISO-8859-1. BuildHtmlPreview takes
 * the current TSurveys row and a path under DataFolder, and WriteQuestionnaireHtml renders the
 * whole page before opening the file. Field names are "Q" plus the question RecId, with suffixes
 * for day, month, year, hour and minute, or "C" plus a choice RecId for grid rows.
 */
#include "HtmlPreview.h"

#include "AppState.h"
#include "Folders.h"
#include "LanguageFormats.h"
#include "MessageDialog.h"
#include "UDataModule.h"
#include "UiHooks.h"
#include "VersInfo.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QVariantMap>

namespace quillon {

namespace {

// Collects the page line by line; each line gets its indent and CR LF.
class PageWriter
{
public:
    // indent is a count of spaces. Every line ends in CR LF on every platform.
    void line(int indent, const QString& text)
    {
        m_text += QString(indent, QLatin1Char(' '));
        m_text += text;
        m_text += QStringLiteral("\r\n");
    }
    // Characters Latin-1 cannot hold become the conversion's replacement character.
    QByteArray bytes() const { return m_text.toLatin1(); }

private:
    QString m_text;
};

QString num(qlonglong v)
{
    return QString::number(v);
}

// In English the hours run on a 12-hour clock: 0 gives "12am", 12 gives "12pm", 13 gives "1pm". In
// Portuguese the bare 24-hour number is used.
QString hourLabel(int h, bool portuguese)
{
    if (portuguese)
        return num(h);
    if (h == 0)
        return QStringLiteral("12am");
    if (h < 12)
        return num(h) + QStringLiteral("am");
    if (h == 12)
        return QStringLiteral("12pm");
    return num(h - 12) + QStringLiteral("pm");
}

// The select is named "Q<id>D", and its leading empty option leaves the day unanswered by default.
// Days 1 to 31 are offered whatever the month.
void WriteDaySelect(PageWriter& w, const QString& q)
{
    w.line(4, QStringLiteral("<select name=\"Q") + q + QStringLiteral("D\">"));
    w.line(6, QStringLiteral("<option></option>"));
    for (int d = 1; d <= 31; ++d)
        w.line(6, QStringLiteral("<option value=\"") + num(d) + QStringLiteral("\">") + num(d) +
                      QStringLiteral("</option>"));
    w.line(4, QStringLiteral("</select>"));
}

void WriteMonthSelect(PageWriter& w, const QString& q, const QStringList& months)
{
    w.line(4, QStringLiteral("<select name=\"Q") + q + QStringLiteral("M\">"));
    w.line(6, QStringLiteral("<option></option>"));
    for (int m = 1; m <= 12; ++m)
        w.line(6, QStringLiteral("<option value=\"") + num(m) + QStringLiteral("\">") + months.value(m - 1) +
                      QStringLiteral("</option>"));
    w.line(4, QStringLiteral("</select>"));
}

struct ChoiceRow
{
    QString id;
    QString text;
};

void writeQuestion(PageWriter& w, TData& data, const QVariantMap& row, bool portuguese, const QStringList& months)
{
    // q is the question RecId as text and prefixes every field name of this question.
    const QString q = num(row.value(QStringLiteral("RecId")).toLongLong());
    const int formType = row.value(QStringLiteral("FormType")).toInt();
    w.line(2, QStringLiteral("<h3>") + num(row.value(QStringLiteral("Sequence")).toLongLong()) + QStringLiteral(" ) ") +
                  row.value(QStringLiteral("Question")).toString() + QStringLiteral("</h3>"));

    QList<ChoiceRow> choices;
    // Choice rows are read only for types 1 to 5; the other types never use them.
    if (formType >= 1 && formType <= 5) {
        QSqlQuery c = data.Conn.query(data.sql(Sql::ChoicesForPreview), {{QStringLiteral("Question"), q.toLongLong()}});
        while (c.next())
            choices.append(
                {num(c.value(QStringLiteral("RecId")).toLongLong()), c.value(QStringLiteral("Choice")).toString()});
    }

    switch (formType) {
    case 1:
    case 2: {
        // Type 1 gives radios (one answer) and type 2 gives checkboxes (several). All inputs share
        // the name Q<id>, and each value is C<choice RecId>.
        const QString type = formType == 1 ? QStringLiteral("radio") : QStringLiteral("checkbox");
        for (const ChoiceRow& c : choices)
            w.line(2, QStringLiteral("<input type=\"") + type + QStringLiteral("\" name=\"Q") + q +
                          QStringLiteral("\" value=\"C") + c.id + QStringLiteral("\" />") + c.text +
                          QStringLiteral("<br />"));
        break;
    }
    case 3:
        // Type 3 is a list box showing 10 rows at a time.
        w.line(2, QStringLiteral("<select name=\"Q") + q + QStringLiteral("\" size=\"10\">"));
        for (const ChoiceRow& c : choices)
            w.line(4, QStringLiteral("<option value=\"C") + c.id + QStringLiteral("\">") + c.text +
                          QStringLiteral("</option>"));
        w.line(2, QStringLiteral("</select>"));
        break;
    case 4:
    case 5:
        // Types 4 and 5 are grids with one row per choice. Type 4 gives five radios valued 1 to 5
        // and a header row; type 5 gives one numeric text box and no header.
        w.line(2, QStringLiteral("<table>"));
        if (formType == 4)
            w.line(4, QStringLiteral("<tr><th>&nbsp;</td><th>1</th><th>2</th><th>3</th><th>4</th><th>5</th></tr>"));
        for (const ChoiceRow& c : choices) {
            QString l = QStringLiteral("<tr><td>") + c.text + QStringLiteral("</td>");
            if (formType == 4) {
                for (int k = 1; k <= 5; ++k)
                    l += QStringLiteral("<td><input type=\"radio\" name=\"Q") + q + QLatin1Char('C') + c.id +
                         QStringLiteral("\" value=\"") + num(k) + QStringLiteral("\" /></td>");
                l += QStringLiteral("</tr>");
            } else {
                l += QStringLiteral("<td><input type=\"text\" name=\"Q") + q + QLatin1Char('C') + c.id +
                     QStringLiteral("\" size=\"10\" maxlength=\"50\" pattern=\"[0-9]*\" inputmode=\"numeric\" "
                                    "/></td></tr>");
            }
            w.line(4, l);
        }
        w.line(2, QStringLiteral("</table>"));
        break;
    case 6:
        // Types 6 and 7 differ only in display width (30 against 50 characters); both accept at
        // most 50 characters. Type 8 asks for digits only.
        w.line(2, QStringLiteral("<p><input type=\"text\" name=\"Q") + q +
                      QStringLiteral("\" size=\"30\" maxlength=\"50\" /></p>"));
        break;
    case 7:
        w.line(2, QStringLiteral("<p><input type=\"text\" name=\"Q") + q +
                      QStringLiteral("\" size=\"50\" maxlength=\"50\" /></p>"));
        break;
    case 8:
        w.line(2,
               QStringLiteral("<p><input type=\"text\" name=\"Q") + q +
                   QStringLiteral("\" size=\"10\" maxlength=\"50\" pattern=\"[0-9]*\" inputmode=\"numeric\" /></p>"));
        break;
    case 9:
        w.line(2, QStringLiteral("<p>"));
        // Portuguese puts the day before the month, English the month before the day. The year box
        // follows in both cases.
        if (portuguese) {
            WriteDaySelect(w, q);
            WriteMonthSelect(w, q, months);
        } else {
            WriteMonthSelect(w, q, months);
            WriteDaySelect(w, q);
        }
        w.line(4, QStringLiteral("<input type=\"text\" name=\"Q") + q +
                      QStringLiteral("Y\" size=\"4\" maxlength=\"4\" pattern=\"[0-9]*\" inputmode=\"numeric\" />"));
        w.line(2, QStringLiteral("</p>"));
        break;
    case 10:
        w.line(2, QStringLiteral("<p>"));
        // Hour and minute use the suffixes H and N. Both start with an empty option, so no time is
        // preset.
        w.line(4, QStringLiteral("<select name=\"Q") + q + QStringLiteral("H\">"));
        w.line(4, QStringLiteral("<option></option>"));
        for (int h = 0; h <= 23; ++h)
            w.line(6, QStringLiteral("<option value=\"") + num(h) + QStringLiteral("\">") + hourLabel(h, portuguese) +
                          QStringLiteral("</option>"));
        w.line(4, QStringLiteral("</select>:"));
        w.line(4, QStringLiteral("<select name=\"Q") + q + QStringLiteral("N\">"));
        w.line(6, QStringLiteral("<option></option>"));
        for (int n = 0; n <= 59; ++n)
            w.line(6, QStringLiteral("<option value=\"") + num(n) + QStringLiteral("\">") + num(n) +
                          QStringLiteral("</option>"));
        w.line(4, QStringLiteral("</select>"));
        w.line(2, QStringLiteral("</p>"));
        break;
    // Any other form type writes only its heading and, if Complete, the comment box.
    default:
        break;
    }

    // A Complete question adds its Label text and a free-text area named "C<id>".
    if (row.value(QStringLiteral("Complete")).toBool()) {
        w.line(2, QStringLiteral("<p>") + row.value(QStringLiteral("Label")).toString() + QStringLiteral("<br />"));
        w.line(4,
               QStringLiteral("<textarea name=\"C") + q + QStringLiteral("\" rows=\"3\" cols=\"50\"></textarea></p>"));
    }
}

} // namespace

QString MainWindowCaption()
{
    const AppState& s = appState();
    QString title = s.AppTitle;
    QString version = s.AppVersion;
    // Version info is read only when both title and version are empty; if just one is empty, the
    // empty value is kept.
    if (title.isEmpty() && version.isEmpty()) {
        TVersionInfo info;
        title = info.FileDescription();
        version = info.FileVersion();
    }
    const int at = int(version.indexOf(QStringLiteral(".0.0.0")));
    if (at >= 0)
        version.replace(at, 6, QStringLiteral(".0"));
    return title + QStringLiteral(" v") + version;
}

QString PreviewFilePath()
{
    const AppState& s = appState();
    // The page sits in the data folder and takes the database's default name, for example
    // <DataFolder>/<DefaultDbName>.htm.
    return IncludeTrailingPathDelimiter(s.DataFolder) + s.DefaultDbName + QStringLiteral(".htm");
}

QByteArray RenderQuestionnaireHtml(TData& data, qlonglong surveyId, const QString& language,
                                   const QString& windowCaption)
{
    // Any language other than exactly "PT-BR" gets English hours, date order and month names, but
    // the lang attribute still carries the value as given.
    const bool portuguese = language == QLatin1String("PT-BR");
    const QStringList months =
        formatsFor(portuguese ? QStringLiteral("PT-BR") : QStringLiteral("EN-US")).shortMonthNames;
    QString name, introduction, closing;
    {
        QSqlQuery s = data.Conn.query(data.sql(Sql::SurveyById), {{QStringLiteral("RecId"), surveyId}});
        // If no survey has this RecId, name, introduction and closing stay empty and the page is
        // still built with whatever questions the query returns.
        if (s.next()) {
            name = s.value(QStringLiteral("Name")).toString();
            introduction = s.value(QStringLiteral("Introduction")).toString();
            closing = s.value(QStringLiteral("Closing")).toString();
        }
    }
    PageWriter w;
    w.line(0, QStringLiteral("<!DOCTYPE HTML>"));
    w.line(0, QStringLiteral("<html lang=\"") + language + QStringLiteral("\">"));
    w.line(0, QStringLiteral("<head>"));
    w.line(0, QStringLiteral("<title>") + windowCaption + QStringLiteral(" - ") + name + QStringLiteral("</title>"));
    // The declared charset matches the Latin-1 bytes that PageWriter::bytes returns.
    w.line(0, QStringLiteral("<meta charset=\"ISO-8859-1\" />"));
    w.line(0, QStringLiteral("<meta http-equiv=\"Cache-Control\" content=\"no-cache, no-store\" />"));
    w.line(0, QStringLiteral("<meta http-equiv=\"Pragma\" content=\"no-cache, no-store\" />"));
    w.line(0, QStringLiteral("<meta http-equiv=\"Expires\" content=\"0\" />"));
    w.line(0, QStringLiteral("<style>"));
    w.line(0, QStringLiteral("BODY { font-family: Arial, sans-serif; color: Black; background-color: White }"));
    w.line(0, QStringLiteral("INPUT, SELECT, TEXTAREA { font-size: 12pt }"));
    w.line(0, QStringLiteral("</style>"));
    w.line(0, QStringLiteral("</head>"));
    w.line(0, QStringLiteral("<body>"));
    w.line(0, QStringLiteral("<h1>") + name + QStringLiteral("</h1>"));
    w.line(0, QStringLiteral("<p>") + introduction + QStringLiteral("</p>"));
    w.line(0, QStringLiteral("<form method=\"post\">"));
    {
        QSqlQuery q = data.Conn.query(data.sql(Sql::QuestionsForPreview), {{QStringLiteral("Survey"), surveyId}});
        // Read the questions first: the choice queries must not run while this one is being walked.
        QList<QVariantMap> questions;
        while (q.next()) {
            QVariantMap m;
            // Only these six columns are kept; writeQuestion reads nothing else from a row.
            for (const char* f : {"RecId", "Sequence", "Question", "FormType", "Complete", "Label"})
                m.insert(QString::fromLatin1(f), q.value(QString::fromLatin1(f)));
            questions << m;
        }
        for (const QVariantMap& m : questions)
            writeQuestion(w, data, m, portuguese, months);
    }
    w.line(0, QStringLiteral("</form>"));
    w.line(0, QStringLiteral("<p>") + closing + QStringLiteral("</p>"));
    w.line(0, QStringLiteral("</body>"));
    w.line(0, QStringLiteral("</html>"));
    return w.bytes();
}

PreviewResult WriteQuestionnaireHtml(TData& data, qlonglong surveyId, const QString& path)
{
    PreviewResult r;
    r.path = path;
    // Render before touching the file, so a failing read leaves the older page whole.
    QByteArray page;
    {
        CursorGuard cursor(CursorShape::Hourglass);
        page = RenderQuestionnaireHtml(data, surveyId, appState().AppLanguage, MainWindowCaption());
    }
    QFile f(path);
    // If the file cannot be opened, the user hears a beep and sees an error dialog, written stays
    // false, and the rendered page is discarded.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Beep();
        MessageDialog(QStringLiteral("Error writing to file ") + path, mtError, mbOK);
    } else {
        f.write(page);
        f.close();
        r.written = true;
    }
    // exists is checked separately from written, so a failed open over an older page reports
    // exists true with written false.
    r.exists = QFileInfo::exists(path);
    return r;
}

PreviewResult BuildHtmlPreview(TData& data)
{
    // With no current survey, id 0 is passed on and a page is still rendered and written.
    const qlonglong survey = data.TSurveys.active() && !data.TSurveys.isEmpty()
                                 ? data.TSurveys.value(QStringLiteral("RecId")).toLongLong()
                                 : 0;
    return WriteQuestionnaireHtml(data, survey, PreviewFilePath());
}

} // namespace quillon
