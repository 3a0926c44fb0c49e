/*
 * Builds the current survey's answer worksheet for the period set in the two date pickers, either
 * as an .xlsx file or as a worksheet table shown in the grid. It saves that result as CSV, or as
 * SPSS or Stata data. A run disables the tab's controls and asks which output to make. It then
 * hands the builder a WorksheetRequest and a WorksheetFeedback, which reports progress and checks
 * for a stop. EndWorksheetRun restores everything, whether the run finished, was stopped with Esc,
 * or threw. WorksheetSurveyId records the survey of the last run: the SPSS and Stata formats are
 * rebuilt from that survey, and the CSV is written from the grid's table.
 */
#include "UMainProg.h"

#include "AppState.h"
#include "DialogFolders.h"
#include "Errors.h"
#include "MessageDialog.h"
#include "OutputFile.h"
#include "SyncHold.h"
#include "UDataModule.h"
#include "UiHooks.h"
#include "Worksheet.h"
#include "WorksheetCsv.h"
#include "WorksheetStat.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

namespace quillon {

void TMainProg::WireTabWorkSheet()
{
    // guarded shows a QuillonError in a box; the run button is connected directly because its
    // handler catches its own errors.
    connect(BtnAllDatesWorksheet, &QToolButton::clicked, this,
            [this] { guarded([this] { BtnAllDatesWorksheetClick(); }); });
    connect(BtnRunWorksheet, &QPushButton::clicked, this, &TMainProg::BtnRunWorksheetClick);
    connect(BtnSave, &QPushButton::clicked, this, [this] { guarded([this] { BtnSaveClick(); }); });
}

void TMainProg::BtnAllDatesWorksheetClick()
{
    TData* d = Data();
    CursorGuard cursor(CursorShape::SqlWait);
    const AnswerSpan span = ReadAnswerSpan(d->Conn, d->CurrentSurveyId());
    // With no answers, both pickers keep their dates.
    if (span.count <= 0) {
        Beep();
        MessageDialog(NoResponsesText(), mtWarning, mbOK, 0);
        return;
    }
    DateTimePicker3->setDateTime(span.first);
    DateTimePicker4->setDateTime(span.last);
}

void TMainProg::BtnRunWorksheetClick()
{
    TData* d = Data();
    AppState& s = appState();
    const bool pt = isPortuguese();
    const QString separator = pt ? QStringLiteral("ponto-e-vírgula") : QStringLiteral("semicolon");
    // The build lets window events run inside its transaction; import jobs wait until it has ended.
    const SyncHold hold(Sync());
    // EscHotKey sets this flag; clearing it here keeps a stop left from an earlier run from ending
    // this one.
    s.StopRequested = false;
    // F10HotKey refuses to switch language while the pages are disabled or LongOperation is set,
    // because reopening the database mid-run would move the tables.
    PageControl1->setEnabled(false);
    LongOperation = true;
    // DropResultsOfOtherSurvey closes the worksheet table once the current survey differs from
    // this one.
    WorksheetSurveyId = d->CurrentSurveyId();

    // The pickers show whole days, from 00:00:00.000 on the first date to 23:59:59.999 on the
    // last.
    DateTimePicker3->setTime(QTime(0, 0, 0, 0));
    DateTimePicker4->setTime(QTime(23, 59, 59, 999));
    for (QWidget* w : std::initializer_list<QWidget*>{DateTimePicker3, DateTimePicker4, BtnAllDatesWorksheet,
                                                      SPSSCompatible, BtnRunWorksheet, BtnSave})
        w->setEnabled(false);
    Label33->show();
    // Lets the disabled controls and the label paint before the long query starts.
    ProcessPendingEvents();
    SetCursor(CursorShape::SqlWait);

    // only a run into the grid replaces the table; an .xlsx file leaves the grid as it was
    bool tableRun = false;
    try {
        ProgressBar1->setValue(0);
        ProgressBar1->setToolTip(QString());
        ProgressBar1->show();

        const QList<WorksheetQuestion> questions = ReadWorksheetQuestions(d->Conn, WorksheetSurveyId);
        const bool several = HasSeveralAnswerQuestions(questions);
        // A worksheet that is too wide is refused before anything is built; EndWorksheetRun still
        // restores the controls.
        if (WorksheetTooWide(int(questions.size()))) {
            Beep();
            MessageDialog(TooManyColumnsText(), mtError, mbOK, 0);
        } else {
            // the spreadsheet is an .xlsx file that the desktop opens
            const bool spreadsheet =
                MessageDialog(pt ? QStringLiteral("Este programa tentará exportar os dados diretamente para uma "
                                                  "planilha .xlsx. Responda NÃO para criar uma planilha na grade do "
                                                  "Quillon ao invés do arquivo .xlsx.")
                                 : QStringLiteral("This program will try export the data directly to an .xlsx "
                                                  "spreadsheet file. Answer NO to create a spreadsheet on Quillon "
                                                  "grid instead of the .xlsx file."),
                              mtConfirmation, mbYes | mbNo, 0) == mrYes;
            const bool spss = SPSSCompatible->isChecked();
            // With answers that can hold several choices: SPSS output joins them in one cell, an
            // .xlsx file keeps only the first, and a grid run without SPSS gives no warning.
            if (several) {
                Beep();
                if (spss)
                    MessageDialog((pt ? QStringLiteral("A planilha mostrará as múltiplas opções (se existirem) em uma "
                                                       "mesma célula, mas separadas por")
                                      : QStringLiteral("The spreadsheet will show multiple choices (if exist) in a "
                                                       "same cell but separated by")) +
                                      QLatin1Char(' ') + separator + QLatin1Char('.'),
                                  mtWarning, mbOK, 0);
                else if (spreadsheet)
                    MessageDialog(pt ? QStringLiteral("A planilha não terá múltiplas opções se existirem. Apenas a "
                                                      "primeira resposta será exibida neste formato!")
                                     : QStringLiteral("The spreadsheet will not contain multiple choices if exist. "
                                                      "Just the first answer will be shown on this format!"),
                                  mtWarning, mbOK, 0);
            }
            WorksheetRequest request;
            request.survey = WorksheetSurveyId;
            request.period = Period::wholeDays(DateTimePicker3->date(), DateTimePicker4->date());
            request.spss = spss;
            request.surveyName = d->TSurveys.value(QStringLiteral("Name")).toString();
            QElapsedTimer painted;
            painted.start();
            WorksheetFeedback feedback;
            feedback.progress = [this, &painted](qint64 done, qint64 total) {
                // QProgressBar takes int, so totals are capped; for example, 3,000,000,000 answers
                // give a maximum of INT_MAX.
                if (ProgressBar1->maximum() != int(std::min<qint64>(total, INT_MAX)))
                    ProgressBar1->setMaximum(int(std::min<qint64>(total, INT_MAX)));
                // the window (and Esc) gets its turn a few dozen times a second, not per answer
                if (painted.elapsed() >= 30 || done == total) {
                    ProgressBar1->setValue(int(std::min<qint64>(done, INT_MAX)));
                    ProcessPendingEvents();
                    painted.restart();
                }
            };
            // The builder polls this flag, which Esc sets while ProcessPendingEvents runs.
            feedback.stopRequested = [&s] { return s.StopRequested; };
            // Esc during the questions above already stops the run before anything is built
            if (!s.StopRequested) {
                RefreshEditorState();
                // The editor refresh may enable the run button again, so it is disabled once more
                // for the build.
                BtnRunWorksheet->setEnabled(false);
                if (spreadsheet) {
                    const QString name =
                        request.surveyName.isEmpty() ? QStringLiteral("Worksheet") : request.surveyName;
                    const QString path = AskSaveFileName(
                        QString(), InDialogFolder(FileNameFromTitle(name, QStringLiteral(".xlsx"))),
                        pt ? QStringLiteral("Planilha (*.xlsx)|*.XLSX") : QStringLiteral("Spreadsheet (*.xlsx)|*.XLSX"),
                        QStringLiteral(".xlsx"));
                    // An empty path means the dialog was cancelled: nothing is written, and the
                    // run ends normally.
                    if (!path.isEmpty()) {
                        RememberDialogFolder(path);
                        // A non-empty result is a message about the chosen path clashing with the
                        // database file; it is thrown and shown by the catch below.
                        const QString clash = CheckOutputPath(path, appState().DbDatabase);
                        if (!clash.isEmpty())
                            throw QuillonError(clash);
                        const WorksheetOutcome written =
                            WriteWorksheetXlsx(d->Conn, request, questions, path, feedback);
                        if (!written.stopped) {
                            // the desktop may have no program for the file: the user is told where it is
                            OpenWithDesktop(path);
                            MessageDialog(XlsxDoneText(written.rows, path), mtCustom, mbOK, 0);
                        }
                    }
                } else {
                    // Set before the table is dropped, so a stop or an error during the build
                    // makes EndWorksheetRun clear the partial table.
                    tableRun = true;
                    // The dataset is closed first, so it no longer reads the table that is dropped
                    // next.
                    d->TWorksheet.close();
                    DropWorksheetTable(d->Conn);
                    BuildWorksheetTable(d->Conn, request, questions, feedback);
                    d->TWorksheet.setDisplayLabels(WorksheetDisplayLabels(questions));
                    d->TWorksheet.open();
                }
                RefreshEditorState();
            }
        }
    } catch (const QuillonError& e) {
        // The controls are restored before the error box appears.
        EndWorksheetRun(tableRun);
        Beep();
        ShowException(e.message(), e.helpContext());
        return;
    }
    EndWorksheetRun(tableRun);
}

void TMainProg::EndWorksheetRun(bool tableRun)
{
    TData* d = Data();
    AppState& s = appState();
    Label33->hide();
    ProcessPendingEvents();
    if (s.StopRequested) {
        Beep();
        MessageDialog(isPortuguese() ? QStringLiteral("Processo interrompido pelo usuário!")
                                     : QStringLiteral("Process was stopped by user!"),
                      mtWarning, mbOK, 0);
        try {
            // A stopped grid run leaves a partly built table; it is emptied and the dataset is
            // read again.
            if (tableRun && WorksheetTable::exists(d->Conn)) {
                d->Conn.exec(d->sql(Sql::ClearWorksheet));
                d->TWorksheet.refresh();
            }
        } catch (const QuillonError& e) {
            // A failure while clearing is shown, but the rest of the cleanup still runs.
            ShowException(e.message(), e.helpContext());
        }
    }
    if (d->TWorksheet.active()) {
        const int rows = d->TWorksheet.recordCount();
        // With SPSS ticked, Save needs at least two rows, so a single-row table leaves it
        // disabled; otherwise one row is enough.
        BtnSave->setEnabled(SPSSCompatible->isChecked() ? rows > 1 : rows >= 1);
        DBGridWorkSheet->scrollToTop();
    } else {
        BtnSave->setEnabled(false);
    }
    ProgressBar1->hide();
    for (Dataset* ds : {&d->TQuestions, &d->TChoices, &d->TConditionals})
        if (ds->active())
            ds->first();
    SetCursor(CursorShape::Default);
    // BtnSave is not in this list; its state comes only from the row count above.
    for (QWidget* w : std::initializer_list<QWidget*>{DateTimePicker3, DateTimePicker4, BtnAllDatesWorksheet,
                                                      SPSSCompatible, BtnRunWorksheet, PageControl1})
        w->setEnabled(true);
    LongOperation = false;
}

namespace {

// The survey of the last run over the whole days the pickers show, as the run reads them, written as
// a data file of SPSS or Stata.
void SaveWorksheetStat(qlonglong survey, const Period& period, const QString& path, StatFormat format)
{
    // The survey name is read from the Surveys table by id, since the current survey may have
    // changed since the run.
    TData* d = Data();
    WorksheetRequest request;
    request.survey = survey;
    request.period = period;
    WorksheetOutcome outcome;
    {
        CursorGuard cursor(CursorShape::SqlWait);
        try {
            request.surveyName = d->Conn
                                     .scalar(QStringLiteral("SELECT Name FROM Surveys WHERE RecId = :RecId"),
                                             {{QStringLiteral("RecId"), request.survey}})
                                     .toString();
            // The file is built again from the database for that survey and period, not from the
            // grid's table.
            outcome =
                WriteWorksheetStat(d->Conn, request, ReadWorksheetQuestions(d->Conn, request.survey), format, path);
        } catch (const QuillonError& e) {
            Beep();
            MessageDialog(e.message(), mtError, mbOK, 0);
            // After an error no completion message is shown.
            return;
        }
    }
    MessageDialog(StatDoneText(outcome.respondents), mtCustom, mbOK, 0);
}

} // namespace

void TMainProg::BtnSaveClick()
{
    TData* d = Data();
    const bool pt = isPortuguese();
    // the dialog opens with the last name used, without folder or extension, and the last type;
    // beside the CSV text it offers the data files of SPSS and Stata
    static const char* const kExtensions[] = {".csv", ".sav", ".dta"};
    SaveFileRequest request;
    request.filter =
        SaveDialog2Filter + tr2(QStringLiteral("|Arquivo de dados do SPSS (*.sav)|*.SAV|Arquivo de dados do "
                                               "Stata (*.dta)|*.DTA"),
                                QStringLiteral("|SPSS data file (*.sav)|*.SAV|Stata data file (*.dta)|*.DTA"));
    // Keeps the remembered type within the three offered, which also keeps the index into
    // kExtensions from 0 to 2.
    request.filterIndex = std::clamp(SaveDialog2FilterIndex, 1, 3);
    request.defaultExt = QString::fromLatin1(kExtensions[request.filterIndex - 1]);
    // completeBaseName drops the folder and only the last extension; for example,
    // "/data/Survey.v2.csv" opens as "Survey.v2".
    request.fileName = InDialogFolder(QFileInfo(SaveDialog2FileName).completeBaseName());
    if (!AskSaveFileName(request) || request.fileName.isEmpty())
        return;
    QString path = request.fileName;
    RememberDialogFolder(path);
    // a name's own extension decides the type; a name without one takes the chosen type's
    const QString suffix = QFileInfo(path).suffix().toLower();
    // For example, "results.dta" saved with the CSV type chosen becomes type 3; "results" with the
    // SPSS type chosen becomes type 2, and ".sav" is appended below.
    const int type = suffix == QLatin1String("csv")   ? 1
                     : suffix == QLatin1String("sav") ? 2
                     : suffix == QLatin1String("dta") ? 3
                                                      : std::clamp(request.filterIndex, 1, 3);
    // Only the SPSS and Stata extensions are appended; a name with another extension, such as
    // report.txt, keeps it and takes the chosen type.
    if (type > 1 && suffix.isEmpty())
        path += QString::fromLatin1(kExtensions[type - 1]);
    // The type, extension and full path are remembered for the next time the dialog opens.
    SaveDialog2FilterIndex = type;
    SaveDialog2DefaultExt = QString::fromLatin1(kExtensions[type - 1]);
    SaveDialog2FileName = path;
    if (QFileInfo::exists(path) && MessageDialog(pt ? QStringLiteral("Arquivo já existe. Sobrescrever?")
                                                    : QStringLiteral("File already exists. Overwrite?"),
                                                 mtWarning, mbYes | mbNo, 0) != mrYes)
        return;
    const QString clash = CheckOutputPath(path, appState().DbDatabase);
    if (!clash.isEmpty()) {
        Beep();
        MessageDialog(clash, mtError, mbOK, 0);
        return;
    }
    // The SPSS and Stata formats use the survey of the last run with the dates the pickers show
    // now.
    if (type > 1) {
        SaveWorksheetStat(WorksheetSurveyId, Period::wholeDays(DateTimePicker3->date(), DateTimePicker4->date()), path,
                          type == 3 ? StatFormat::Stata : StatFormat::Spss);
        return;
    }
    // The CSV is written from the worksheet table's columns, so the table is opened if it is
    // closed.
    if (!d->TWorksheet.active())
        d->TWorksheet.open();
    qint64 count = 0;
    {
        CursorGuard cursor(CursorShape::SqlWait);
        try {
            count = ExportWorksheetCsv(d->Conn, d->TWorksheet.columns(), SPSSCompatible->isChecked(), path);
        } catch (const QuillonError& e) {
            Beep();
            MessageDialog(e.message(), mtError, mbOK, 0);
            return;
        }
    }
    MessageDialog(CsvDoneText(count), mtCustom, mbOK, 0);
}

} // namespace quillon
