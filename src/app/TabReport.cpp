/*
 * Builds the Report and Worksheet tabs and the bottom strip, and handles the report's buttons. Run
 * collects the figures for the current survey and the picked days, then writes them into RichEdit1
 * block by block and puts charts beside the text. Print and the RTF and text exports use what
 * RichEdit1 shows. The CSV export collects the figures again for the period in the pickers. Reads
 * that let window events run hold a SyncHold, and each file is written through QSaveFile, so a
 * failed write leaves any older file unchanged.
 */
#include "UMainProg.h"

#include "AppState.h"
#include "DialogFolders.h"
#include "Errors.h"
#include "MessageDialog.h"
#include "OutputFile.h"
#include "Pictures.h"
#include "Report.h"
#include "ReportChartRender.h"
#include "ReportCharts.h"
#include "SyncHold.h"
#include "UDataModule.h"
#include "UiHooks.h"
#include "VersInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <QSplitter>
#include <QTextBlock>
#include <QTextCursor>

namespace quillon {

namespace {
// Every picker sits at y 20 inside its group box. Only x differs, for the "from" and "to" pickers.
QDateTimeEdit* datePicker(QWidget* parent, const QString& name, int x)
{
    auto* d = new QDateTimeEdit(parent);
    d->setObjectName(name);
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    d->setGeometry(x, 20, 95, 21);
    return d;
}
QPushButton* button(QWidget* parent, const QString& name, const QString& text, int x, int y)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(x, y, 75, 25);
    return b;
}
} // namespace

void TMainProg::BuildTabReport()
{
    TabReport = NewTabSheet(PageControl1, QStringLiteral("TabReport"), QStringLiteral("Report"));
    BoxReport = NewBoxWithPanel(TabReport, QStringLiteral("BoxReport"), QStringLiteral("Panel6"), &Panel6, 5);
    PanelReport = new Panel(QStringLiteral("PanelReport"), Panel6);
    PanelReport->setFixedHeight(61);
    RichEdit1 = new QTextEdit(Panel6);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setReadOnly(true);
    RichEdit1->setLineWrapMode(QTextEdit::NoWrap);
    // The Monospace hint lets another fixed-pitch font stand in when Courier New is missing.
    // Combined with NoWrap, this keeps the report's columns aligned.
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(11);
    RichEdit1->setFont(mono);
    Panel6->layout()->addWidget(PanelReport);
    // the charts of the choice questions stand beside the text
    auto* beside = new QSplitter(Qt::Horizontal, Panel6);
    beside->setObjectName(QStringLiteral("ReportSplitter"));
    // Neither pane can be dragged to zero width.
    beside->setChildrenCollapsible(false);
    beside->addWidget(RichEdit1);
    auto* charts = new ReportChartsPanel(beside);
    charts->setObjectName(QStringLiteral("ReportCharts"));
    beside->addWidget(charts);
    // Extra width is shared 3 to 2: 500 spare pixels give 300 to the text and 200 to the charts.
    beside->setStretchFactor(0, 3);
    beside->setStretchFactor(1, 2);
    Panel6->layout()->addWidget(beside);

    GroupBox1 = new QGroupBox(QStringLiteral(" Collection for the period "), PanelReport);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(0, 0, 301, 51);
    Label25 = NewLabel(GroupBox1, QStringLiteral("Label25"), QStringLiteral("from"), 8, 23);
    DateTimePicker1 = datePicker(GroupBox1, QStringLiteral("DateTimePicker1"), 40);
    Label26 = NewLabel(GroupBox1, QStringLiteral("Label26"), QStringLiteral("to"), 140, 23);
    DateTimePicker2 = datePicker(GroupBox1, QStringLiteral("DateTimePicker2"), 160);
    Label27 = NewLabel(GroupBox1, QStringLiteral("Label27"), QStringLiteral("or"), 260, 23);
    BtnAllDatesReport = new QToolButton(GroupBox1);
    BtnAllDatesReport->setObjectName(QStringLiteral("BtnAllDatesReport"));
    BtnAllDatesReport->setText(QStringLiteral("ALL"));
    BtnAllDatesReport->setAutoRaise(true);
    BtnAllDatesReport->setGeometry(280, 20, 40, 21);
    QFont bold = BtnAllDatesReport->font();
    bold.setBold(true);
    BtnAllDatesReport->setFont(bold);
    BtnRunReport = button(PanelReport, QStringLiteral("BtnRunReport"), QStringLiteral("Run"), 310, 20);
    BtnPrint = button(PanelReport, QStringLiteral("BtnPrint"), QStringLiteral("Print"), 390, 20);
    BtnExport = button(PanelReport, QStringLiteral("BtnExport"), QStringLiteral("Export"), 470, 20);
    connect(BtnAllDatesReport, &QToolButton::clicked, this, &TMainProg::BtnAllDatesReportClick);
    connect(BtnRunReport, &QPushButton::clicked, this, &TMainProg::BtnRunReportClick);
    connect(BtnPrint, &QPushButton::clicked, this, &TMainProg::BtnPrintClick);
    connect(BtnExport, &QPushButton::clicked, this, &TMainProg::BtnExportClick);
}

namespace {

ReportChartsPanel* reportCharts(QWidget* tab)
{
    // Found by the object name given when the Report tab is built, so the two names must stay the
    // same. A mismatch gives null here, and each caller uses the result directly.
    return tab->findChild<ReportChartsPanel*>(QStringLiteral("ReportCharts"));
}

qlonglong currentSurvey(TData* d)
{
    // Returns 0 when TSurveys is closed or has no rows. Otherwise it is the current survey's
    // RecId.
    return d->TSurveys.active() && !d->TSurveys.isEmpty() ? d->TSurveys.value(QStringLiteral("RecId")).toLongLong() : 0;
}

// The lines of the shown report, as its plain text holds them.
QStringList shownLines(const QTextEdit* edit)
{
    // "a\nb" gives ["a", "b"]. An empty editor gives one empty line, not an empty list.
    return edit->toPlainText().split(QLatin1Char('\n'));
}

// Writes a whole file or nothing: an existing file stays as it was when writing fails.
bool writeWhole(const QString& fileName, const QByteArray& bytes, QString* why)
{
    QSaveFile file(fileName);
    // The && chain stops at the first failure. A failed open skips the write, and a short write
    // skips the commit.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    *why = file.errorString();
    // Drops the temporary file, so the target is never replaced by a partial file.
    file.cancelWriting();
    return false;
}

void writeError(const QString& fileName)
{
    Beep();
    MessageDialog(tr2(QStringLiteral("Erro escrevendo o arquivo"), QStringLiteral("Error writing to file")) +
                      QLatin1Char(' ') + fileName,
                  mtError, mbOK);
}

} // namespace

void TMainProg::BtnAllDatesReportClick()
{
    guarded([this] {
        SetCursor(CursorShape::SqlWait);
        // SurveyAnswersPeriod returns no period when the survey has no answers. The cursor is
        // reset before any message.
        const std::optional<Period> whole = SurveyAnswersPeriod(Data()->Conn, currentSurvey(Data()));
        SetCursor(CursorShape::Default);
        if (!whole) {
            Beep();
            MessageDialog(NoResponsesForSurveyText(appState().AppLanguage), mtWarning, mbOK);
            return;
        }
        // Sets the pickers to the whole answered range. Run later replaces their times with the
        // start and end of day.
        DateTimePicker1->setDateTime(whole->from);
        DateTimePicker2->setDateTime(whole->to);
    });
}

void TMainProg::BtnRunReportClick()
{
    TData* d = Data();
    // The report lets window events run while it reads; import jobs wait until it has ended.
    const SyncHold hold(Sync());
    // Tabs cannot be switched while events run during the read. They are enabled again after both
    // guarded blocks.
    PageControl1->setEnabled(false);
    guarded([this, d] {
        const qlonglong survey = currentSurvey(d);
        // Recorded before the read, so it is set even when no responses are found.
        ReportSurveyId = survey;
        RichEdit1->clear();
        reportCharts(TabReport)->setCharts({});
        // Gives the pickers a whole-day range: with dates 01/03 and 05/03 the range runs from
        // 00:00:00.000 on the 1st to 23:59:59.999 on the 5th. ExportToExcel reads these datetimes
        // directly, so a later CSV export covers whole days too.
        DateTimePicker1->setTime(QTime(0, 0, 0, 0));
        DateTimePicker2->setTime(QTime(23, 59, 59, 999));
        const Period period = Period::wholeDays(DateTimePicker1->date(), DateTimePicker2->date());
        const QString language = appState().AppLanguage;
        SetCursor(CursorShape::SqlWait);
        const ReportFigures figures =
            CollectReportFigures(d->Conn, survey, period, [](qint64) { ProcessPendingEvents(); });
        // With no respondents the run stops here. The text and charts stay empty, as they were
        // cleared above.
        if (figures.respondents < 1) {
            SetCursor(CursorShape::Default);
            Beep();
            MessageDialog(NoResponsesInPeriodText(language), mtWarning, mbOK);
            return;
        }
        const ReportText text = BuildReportText(figures, windowTitle(), language);
        QTextCursor cursor(RichEdit1->document());
        cursor.movePosition(QTextCursor::End);
        // The body format is taken at the end of the empty document. The title is a copy of it,
        // bold at 10 points.
        const QTextCharFormat body = cursor.charFormat();
        QTextCharFormat title = body;
        title.setFontWeight(QFont::Bold);
        title.setFontPointSize(10);
        // one insertion per block: a block of a free-form question can hold many thousand lines
        auto append = [&](const QStringList& lines) {
            if (!lines.isEmpty())
                cursor.insertText(QLatin1Char('\n') + lines.join(QLatin1Char('\n')), body);
        };
        // first() requires BuildReportText to return a header with at least one line.
        cursor.insertText(text.header.first(), title);
        append(text.header.mid(1));
        RefreshEditorState();
        SetCursor(CursorShape::Hourglass);
        for (const QStringList& block : text.blocks) {
            append(block);
            // The window repaints after each block. The cursor shows Hourglass until the run ends.
            ProcessPendingEvents();
        }
        // Charts are added only after all the text is in.
        reportCharts(TabReport)->setCharts(BuildReportCharts(figures, language));
    });
    // the datasets the report walked in the original are put back at their first rows
    guarded([d] {
        // This second guarded block runs even when the first returned early for lack of responses.
        d->TQuestions.first();
        d->TChoices.first();
        d->TConditionals.first();
    });
    SetCursor(CursorShape::Default);
    PageControl1->setEnabled(true);
    // a run that found nothing has emptied the report: Print and Export follow it
    RefreshEditorState();
}

void TMainProg::BtnPrintClick()
{
    QPrinter printer;
    const QString title = ReportTitle(windowTitle(), BoxReport->title());
    printer.setDocName(title);
    // Printed to a file, the report is named after its whole title: the dialog's own name would
    // take everything after the title's first dot ("v3.0 - ...") for an extension and drop it.
    printer.setOutputFileName(QDir(DialogStartFolder()).filePath(FileNameFromTitle(title, QStringLiteral(".pdf"))));
    // naming a PDF file makes the printer a PDF writer; a desktop with a printer still offers it first
    if (!QPrinterInfo::defaultPrinterName().isEmpty())
        printer.setOutputFormat(QPrinter::NativeFormat);
    if (!AskPrinter(printer))
        return;
    // The folder is remembered only when the output went to a PDF file.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
        RememberDialogFolder(printer.outputFileName());
    // The shown document and the current charts are printed together.
    PrintReportWithCharts(*RichEdit1->document(), reportCharts(TabReport)->charts(), &printer);
}

void TMainProg::BtnExportClick()
{
    static const char* const kExtensions[] = {".rtf", ".txt", ".csv"};
    SaveFileRequest request;
    request.filter = SaveDialog1Filter;
    request.filterIndex = SaveDialog1FilterIndex;
    request.defaultExt = SaveDialog1DefaultExt;
    // Starts from the last name without its final extension, in the dialog's folder:
    // "report.v2.csv" gives "report.v2".
    request.fileName = InDialogFolder(QFileInfo(SaveDialog1FileName).completeBaseName());
    if (!AskSaveFileName(request))
        return;
    RememberDialogFolder(request.fileName);
    // An out-of-range filter index becomes 1 or 3: 0 gives 1, and 5 gives 3.
    int index = std::clamp(request.filterIndex, 1, 3);
    QString fileName = request.fileName;
    // an extension typed with the name that is one of the offered types chooses that type; any
    // other name gets the chosen type's extension
    const QString typed = QLatin1Char('.') + QFileInfo(fileName).suffix();
    // The match ignores case. "out.TXT" picks index 2 whatever filter was chosen, while "out.doc"
    // with index 1 becomes "out.doc.rtf".
    const auto named = std::find_if(std::begin(kExtensions), std::end(kExtensions), [&typed](const char* ext) {
        return typed.compare(QLatin1String(ext), Qt::CaseInsensitive) == 0;
    });
    if (named != std::end(kExtensions))
        index = int(named - std::begin(kExtensions)) + 1;
    else
        fileName += QString::fromLatin1(kExtensions[index - 1]);
    // The chosen type, its extension and the final name are kept for the next export dialog.
    SaveDialog1FilterIndex = index;
    SaveDialog1DefaultExt = QString::fromLatin1(kExtensions[index - 1]);
    SaveDialog1FileName = fileName;
    // Only an existing file asks first, and any answer but Yes stops the export.
    if (QFileInfo::exists(fileName) && MessageDialog(tr2(QStringLiteral("Arquivo já existe. Sobrescrever?"),
                                                         QStringLiteral("File already exists. Overwrite?")),
                                                     mtWarning, mbYes | mbNo) != mrYes)
        return;
    // A non-empty answer is shown as an error and nothing is written.
    const QString clash = CheckOutputPath(fileName, appState().DbDatabase);
    if (!clash.isEmpty()) {
        Beep();
        MessageDialog(clash, mtError, mbOK);
        return;
    }
    QString why;
    // Types 1 and 2 write the shown lines. Type 3 collects the figures again for a CSV file.
    switch (index) {
    case 1:
        if (!writeWhole(fileName, ReportRtf(shownLines(RichEdit1)), &why))
            writeError(fileName);
        break;
    case 2:
        if (!writeWhole(fileName, ReportPlainText(shownLines(RichEdit1)), &why))
            writeError(fileName);
        break;
    default:
        ExportToExcel(fileName);
        break;
    }
}

void TMainProg::ExportToExcel(const QString& fileName)
{
    // The file is opened before any query, so an unwritable path fails before the read starts.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        writeError(fileName);
        return;
    }
    const SyncHold hold(Sync());
    guarded([&] {
        SetCursor(CursorShape::SqlWait);
        // the pickers as they stand now: the figures of the period shown there, not of the last run
        const Period period{DateTimePicker1->dateTime(), DateTimePicker2->dateTime()};
        const QString language = appState().AppLanguage;
        const ReportFigures figures =
            CollectReportFigures(Data()->Conn, currentSurvey(Data()), period, [](qint64) { ProcessPendingEvents(); });
        if (figures.respondents < 1) {
            SetCursor(CursorShape::Default);
            Beep();
            MessageDialog(NoResponsesInPeriodText(language), mtWarning, mbOK);
        } else {
            SetCursor(CursorShape::Hourglass);
            const QByteArray bytes = ReportCsv(figures, windowTitle(), language);
            // A short write discards the temporary file and returns before the commit, so the
            // existing file stays.
            if (file.write(bytes) != bytes.size()) {
                file.cancelWriting();
                SetCursor(CursorShape::Default);
                writeError(fileName);
                return;
            }
        }
        SetCursor(CursorShape::Default);
        if (!file.commit())
            writeError(fileName);
    });
    SetCursor(CursorShape::Default);
}

void TMainProg::BuildTabWorkSheet()
{
    TabWorkSheet = NewTabSheet(PageControl1, QStringLiteral("TabWorkSheet"), QStringLiteral("Worksheet"));
    BoxWorkSheet = NewBoxWithPanel(TabWorkSheet, QStringLiteral("BoxWorkSheet"), QStringLiteral("Panel7"), &Panel7, 5);
    PanelWorkSheet = new Panel(QStringLiteral("PanelWorkSheet"), Panel7);
    PanelWorkSheet->setFixedHeight(61);
    // Selection is off, so clicks do not highlight cells.
    DBGridWorkSheet = new WorksheetGrid(&Data()->TWorksheet, QStringLiteral("DBGridWorkSheet"), Panel7);
    DBGridWorkSheet->setSelectionMode(QAbstractItemView::NoSelection);
    // The cast requires NewBoxWithPanel to give Panel7 a box layout.
    auto* column = static_cast<QBoxLayout*>(Panel7->layout());
    column->addWidget(PanelWorkSheet);
    // the grid takes the whole height below the buttons; without a table the space stays empty
    column->addWidget(DBGridWorkSheet, 1);
    column->addStretch();

    GroupBox2 = new QGroupBox(QStringLiteral(" Collection for the period "), PanelWorkSheet);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(0, 0, 301, 51);
    Label24 = NewLabel(GroupBox2, QStringLiteral("Label24"), QStringLiteral("from"), 8, 23);
    DateTimePicker3 = datePicker(GroupBox2, QStringLiteral("DateTimePicker3"), 40);
    Label28 = NewLabel(GroupBox2, QStringLiteral("Label28"), QStringLiteral("to"), 140, 23);
    DateTimePicker4 = datePicker(GroupBox2, QStringLiteral("DateTimePicker4"), 160);
    Label29 = NewLabel(GroupBox2, QStringLiteral("Label29"), QStringLiteral("or"), 260, 23);
    BtnAllDatesWorksheet = new QToolButton(GroupBox2);
    BtnAllDatesWorksheet->setObjectName(QStringLiteral("BtnAllDatesWorksheet"));
    BtnAllDatesWorksheet->setText(QStringLiteral("ALL"));
    BtnAllDatesWorksheet->setAutoRaise(true);
    BtnAllDatesWorksheet->setGeometry(280, 20, 40, 21);
    QFont bold = BtnAllDatesWorksheet->font();
    bold.setBold(true);
    BtnAllDatesWorksheet->setFont(bold);
    SPSSCompatible = new QCheckBox(QStringLiteral("SPSS® compatible"), PanelWorkSheet);
    SPSSCompatible->setObjectName(QStringLiteral("SPSSCompatible"));
    SPSSCompatible->setGeometry(310, 12, 130, 17);
    Label33 =
        NewLabel(PanelWorkSheet, QStringLiteral("Label33"), QStringLiteral("Press Esc to stop the process!"), 310, 35);
    QFont warn = Label33->font();
    warn.setBold(true);
    warn.setUnderline(true);
    Label33->setFont(warn);
    // The label and the progress bar below start hidden.
    Label33->hide();
    BtnRunWorksheet = button(PanelWorkSheet, QStringLiteral("BtnRunWorksheet"), QStringLiteral("Run"), 450, 20);
    BtnSave = button(PanelWorkSheet, QStringLiteral("BtnSave"), QStringLiteral("Save"), 530, 20);
    ProgressBar1 = new QProgressBar(PanelWorkSheet);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();
    // Called last, once every widget of the tab exists.
    WireTabWorkSheet();
}

void TMainProg::BuildBottomStrip()
{
    // The strip is parented to the central widget. This method does not place it in a layout.
    Panel1 = new Panel(QStringLiteral("Panel1"), centralWidget());
    Panel1->setFixedHeight(26);
    lblCopyright = new ClickLabel(QStringLiteral("lblCopyright"), Panel1);
    lblCopyright->move(10, 5);
    Label30 = new QLabel(Panel1);
    Label30->setObjectName(QStringLiteral("Label30"));
    QFont notice(QStringLiteral("Arial"));
    notice.setPixelSize(9);
    Label30->setFont(notice);
    Label30->move(260, 5);
    Image1 = new ClickLabel(QStringLiteral("Image1"), Panel1);
    // The logo is drawn at the label's own size, 90 by 14.
    Image1->setPixmap(MakerLogo(90, 14));
    Image1->setGeometry(690, 5, 90, 14);
    Image1->setToolTip(MakerWebSite());
    connect(lblCopyright, &ClickLabel::clicked, this, &TMainProg::lblCopyrightClick);
    connect(Image1, &ClickLabel::clicked, this, &TMainProg::Image1Click);
}

} // namespace quillon
