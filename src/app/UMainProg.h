#pragma once

#include "AuthoringTypes.h"
#include "DbWidgets.h"
#include "Widgets.h"
#include "WorksheetGrid.h"

#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLayout>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <functional>

class QDialog;
class QTimer;
class QWebEngineView;

namespace quillon {

class ReachabilityMonitor;
class SyncLog;
class Synchronizer;
class TAbout;
struct EditorInputs;
struct EditorState;

// The program's working window: eleven tabs over the bottom strip. Controls carry their own names
// as object names; each tab's controls and handlers live in a source file of their own.
class TMainProg : public QMainWindow
{
    Q_OBJECT
public:
    explicit TMainProg(QWidget* parent = nullptr);
    ~TMainProg() override;

    // lifecycle
    void FormCreate();
    void FormActivate();
    void FormResize();
    void FitGridColumns();
    void FixDBGridColumnsWidth(DBGrid* grid);
    void ApplyCaptions(const QString& language);
    void RefreshEditorState();
    // A later copy of the program asked this one to come to the front.
    void ActivateFromOtherCopy();

    // language and hot keys
    void FlagClick(QObject* sender);
    void EscHotKey();
    void F10HotKey();

    // database-folder box
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void Button1Click();
    void SpeedButton5Click();

    // bottom strip
    void Image1Click();
    void lblCopyrightClick();

    // tabs
    // The box titles that name the current survey (and question); they follow every move of the
    // current survey, so the title of the Synchronization tab names the survey an upload sends.
    void PageControl1Changing();
    void PageControl1Change();
    // Clears the report and closes the worksheet when they belong to another survey than the
    // current one.
    void DropResultsOfOtherSurvey();
    void AnyChange(QObject* sender);
    void UpdateLabelEditLook();

    // record navigators: the editing rules around every press
    void NavigatorPress(Navigator nav, NavButton button);
    EditorTexts CollectEditorTexts() const;
    void ApplyActionResult(const ActionResult& result);

    // grids: a click only brings the editor state up to date
    void DBGridSurveysCellClick();
    void DBGridQuestionsCellClick();
    void DBGridChoicesCellClick();
    void DBGridConditionalsCellClick();
    void DBGridOperatorsCellClick();

    // Surveys, Questions and Choices tabs
    void DuplicateSurveyClick();
    void btnCopyQuestionClick();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void SpeedButton4Click();

    // Conditionals, Browse and Operators tabs
    void DBLookupComboBox2Click();
    void BuildHtmlPreview();
    void ShowPreviewPage(const QString& path);
    void FillOperatorUsers();

    // Synchronization tab
    void BtnActivateClick();
    void BtnDeactivateClick();
    void MemoSyncChange();
    // The exchange with the sync service, made on first use over the data module.
    Synchronizer& Sync();
    // Responses and Worksheet tabs
    void BtnDeleteClick();
    void BtnAllDatesWorksheetClick();
    void BtnRunWorksheetClick();
    void BtnSaveClick();
    // Report tab
    void BtnAllDatesReportClick();
    void BtnRunReportClick();
    void BtnPrintClick();
    void BtnExportClick();
    void ExportToExcel(const QString& fileName);
    // the name last chosen in the report's save dialog
    QString SaveDialog1FileName;

    // The surveys of the last report and the last worksheet; a tab change clears what belongs to
    // another survey.
    qlonglong ReportSurveyId = 0;
    qlonglong WorksheetSurveyId = 0;

    void setAbout(TAbout* about) { About = about; }
    ReachabilityMonitor* probe() const { return Probe; }
    // Probes the sync service again while the Synchronization tab is shown (every 5 s), so
    // Activate comes back by itself when the service does; the probe runs on the monitor's worker.
    QTimer* ProbeTimer = nullptr;
    // True when any network besides the loopback one is up: a failed probe then blames the
    // service, not the network. Tests replace it.
    std::function<bool()> NetworkPresent;
    // "host:port" of the sync endpoint of the settings, as the probe line names it.
    static QString SyncServiceAddress();

    // Shows a modal box; tests replace it so nothing waits on a person.
    std::function<int(QDialog&)> execDialog;
    // Runs the import of a pending response file found at start; set by the sync code when it lands.
    std::function<void()> ImportPendingFiles;

    // window-wide texts of the current language
    QString SaveDialog1Filter;
    QString SaveDialog2Filter;
    QString SaveDialog1DefaultExt;
    QString SaveDialog2DefaultExt;
    int SaveDialog1FilterIndex = 1;
    int SaveDialog2FilterIndex = 1;
    int ScreenWidth = 800;
    int ScreenHeight = 572;

    // top level
    QTabWidget* PageControl1 = nullptr;
    Panel* Panel1 = nullptr;
    ClickLabel* lblCopyright = nullptr;
    QLabel* Label30 = nullptr;
    ClickLabel* Image1 = nullptr;
    QWidget* TabSurveys = nullptr;
    QWidget* TabQuestions = nullptr;
    QWidget* TabChoices = nullptr;
    QWidget* TabConditionals = nullptr;
    QWidget* TabComplete = nullptr;
    QWidget* TabBrowse = nullptr;
    QWidget* TabOperators = nullptr;
    QWidget* TabSync = nullptr;
    QWidget* TabResponses = nullptr;
    QWidget* TabReport = nullptr;
    QWidget* TabWorkSheet = nullptr;

    // Surveys
    DBGrid* DBGridSurveys = nullptr;
    Panel* PanelSurveys = nullptr;
    QLabel* Label1 = nullptr;
    DBEdit* DBEdit1 = nullptr;
    QLabel* Label2 = nullptr;
    DBMemo* DBMemo1 = nullptr;
    QToolButton* DuplicateSurvey = nullptr;
    ClickLabel* BrazilFlag = nullptr;
    ClickLabel* USAFlag = nullptr;
    QGroupBox* BoxDatabase = nullptr;
    QLineEdit* LabeledEdit2 = nullptr;
    QLabel* LabeledEdit2Label = nullptr;
    QToolButton* SpeedButton5 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* BitBtn3 = nullptr;
    DBNavigator* DBNavigatorSurveys = nullptr;

    // Questions
    QGroupBox* BoxQuestions = nullptr;
    Panel* Panel2 = nullptr;
    DBGrid* DBGridQuestions = nullptr;
    Panel* PanelQuestions = nullptr;
    QLabel* Label17 = nullptr;
    DBEdit* edtQSeq = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QLabel* Label34 = nullptr;
    QLabel* Label3 = nullptr;
    DBEdit* DBEdit2 = nullptr;
    QLabel* Label4 = nullptr;
    DBMemo* DBMemo2 = nullptr;
    QToolButton* btnCopyQuestion = nullptr;
    QLabel* Label5 = nullptr;
    DBLookupComboBox* DBLookupComboBox1 = nullptr;
    DBCheckBox* DBCheckBox2 = nullptr;
    QLabel* Label19 = nullptr;
    DBEdit* DBEdit9 = nullptr;
    DBCheckBox* DBCheckBox1 = nullptr;
    DBNavigator* DBNavigatorQuestions = nullptr;

    // Choices
    QGroupBox* BoxChoices = nullptr;
    Panel* Panel3 = nullptr;
    DBGrid* DBGridChoices = nullptr;
    Panel* PanelChoices = nullptr;
    QLabel* Label6 = nullptr;
    DBEdit* edtCSeq = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    QToolButton* SpeedButton4 = nullptr;
    QLabel* LabelChoices = nullptr;
    QLabel* Label7 = nullptr;
    DBEdit* DBEdit4 = nullptr;
    QLabel* Label8 = nullptr;
    DBMemo* DBMemo3 = nullptr;
    DBNavigator* DBNavigatorChoices = nullptr;

    // Conditionals
    QGroupBox* BoxConditionals = nullptr;
    Panel* Panel4 = nullptr;
    DBGrid* DBGridConditionals = nullptr;
    Panel* PanelConditionals = nullptr;
    QLabel* Label9 = nullptr;
    DBLookupComboBox* DBLookupComboBox2 = nullptr;
    QLabel* Label10 = nullptr;
    DBLookupComboBox* DBLookupComboBox3 = nullptr;
    QLabel* Label11 = nullptr;
    DBLookupComboBox* DBLookupComboBox4 = nullptr;
    DBNavigator* DBNavigatorConditionals = nullptr;

    // Complete
    QGroupBox* BoxComplete = nullptr;
    Panel* PanelComplete = nullptr;
    QLabel* lblIntroduction = nullptr;
    DBMemo* edtIntroduction = nullptr;
    QLabel* lblClosing = nullptr;
    DBMemo* edtClosing = nullptr;
    DBNavigator* DBNavigatorComplete = nullptr;

    // Browse; the browser is made the first time a page is shown, since it starts a helper process
    QGroupBox* BoxBrowse = nullptr;
    Panel* Panel8 = nullptr;
    QWebEngineView* WebBrowser1 = nullptr;

    // Operators
    DBGrid* DBGridOperators = nullptr;
    Panel* PanelOperators = nullptr;
    QLabel* Label12 = nullptr;
    DBComboBox* cmbUser = nullptr;
    QLabel* Label18 = nullptr;
    DBEdit* DBEdit8 = nullptr;
    QLabel* Label21 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label13 = nullptr;
    DBEdit* DBEdit5 = nullptr;
    QLabel* Label14 = nullptr;
    DBEdit* DBEdit6 = nullptr;
    QLabel* Label22 = nullptr;
    DBText* DBText1 = nullptr;
    QLabel* Label23 = nullptr;
    DBText* DBText2 = nullptr;
    DBMemo* DBMemo6 = nullptr;
    DBNavigator* DBNavigatorOperators = nullptr;

    // Synchronization
    QGroupBox* BoxSync = nullptr;
    Panel* Panel5 = nullptr;
    Panel* PanelSync = nullptr;
    QGroupBox* grpSync = nullptr;
    QRadioButton* grpSyncItem0 = nullptr;
    QRadioButton* grpSyncItem1 = nullptr;
    QPushButton* BtnActivate = nullptr;
    QPushButton* BtnDeactivate = nullptr;
    QGroupBox* BoxUserId = nullptr;
    QLineEdit* LabeledEdit1 = nullptr;
    QLabel* LabeledEdit1Label = nullptr;
    QLineEdit* LabeledEdit3 = nullptr;
    QLabel* LabeledEdit3Label = nullptr;
    QPlainTextEdit* MemoSync = nullptr;

    // Responses
    QGroupBox* BoxResponses = nullptr;
    DBGrid* DBGridResponses = nullptr;
    Panel* PanelResponses = nullptr;
    QLabel* Label31 = nullptr;
    QPushButton* BtnDelete = nullptr;
    QLabel* Label32 = nullptr;
    QLabel* AnimatedDelete = nullptr;

    // Report
    QGroupBox* BoxReport = nullptr;
    Panel* Panel6 = nullptr;
    Panel* PanelReport = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label25 = nullptr;
    QDateTimeEdit* DateTimePicker1 = nullptr;
    QLabel* Label26 = nullptr;
    QDateTimeEdit* DateTimePicker2 = nullptr;
    QLabel* Label27 = nullptr;
    QToolButton* BtnAllDatesReport = nullptr;
    QPushButton* BtnRunReport = nullptr;
    QPushButton* BtnPrint = nullptr;
    QPushButton* BtnExport = nullptr;
    QTextEdit* RichEdit1 = nullptr;

    // Worksheet
    QGroupBox* BoxWorkSheet = nullptr;
    Panel* Panel7 = nullptr;
    Panel* PanelWorkSheet = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QLabel* Label24 = nullptr;
    QDateTimeEdit* DateTimePicker3 = nullptr;
    QLabel* Label28 = nullptr;
    QDateTimeEdit* DateTimePicker4 = nullptr;
    QLabel* Label29 = nullptr;
    QToolButton* BtnAllDatesWorksheet = nullptr;
    QCheckBox* SPSSCompatible = nullptr;
    QLabel* Label33 = nullptr;
    QPushButton* BtnRunWorksheet = nullptr;
    QPushButton* BtnSave = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    WorksheetGrid* DBGridWorkSheet = nullptr;
    // the CSV file name last chosen, bare
    QString SaveDialog2FileName;
    // A deletion of collections or a worksheet run is under way: the language key waits.
    bool LongOperation = false;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildBottomStrip();
    void BuildTabSurveys();
    void BuildTabQuestions();
    void BuildTabChoices();
    void BuildTabConditionals();
    void BuildTabComplete();
    void BuildTabBrowse();
    void BuildTabOperators();
    void BuildTabSync();
    void WireTabSync();
    void BuildTabResponses();
    void BuildTabReport();
    void BuildTabWorkSheet();
    void WireTabResponses();
    void WireTabWorkSheet();
    // Ends a worksheet run: the tab's controls, the page control and the cursor as they were. A
    // stopped run into the grid (tableRun) leaves its table empty; an .xlsx run leaves the table alone.
    void EndWorksheetRun(bool tableRun);
    void WireNavigator(DBNavigator* nav, Navigator which);
    void ApplyEditorState(const EditorState& state);
    // What the editor rules read from the controls, as they stand now.
    EditorInputs CurrentEditorInputs() const;
    QWidget* control(const QString& name);
    void ShowProbeLine(bool available);
    // Runs the probe timer exactly while the Synchronization tab is the one shown and no exchange is
    // active.
    void UpdateProbeTimer();
    void ShowCollectionsReading();
    // The import jobs of a download have all run: the list of collections shows what is stored.
    void ImportJobsFinished();
    // Reads the selected days' answer counts again; true when they are what the grid shows. When
    // not, the list is read again with the same days (those still there) selected.
    bool SelectedCollectionsAsShown(QList<QDate>& days, QHash<QDate, qint64>& shown);
    // The sync log follows what the memo shows, and the memo what the log holds.
    void LoadSyncLogFromMemo();
    void ShowSyncLog();
    bool ProbeNow();
    void setLabelText(QLabel* label, const QString& text);
    // Every tab title in sight at any window width down to the minimum: the titles' type shrinks a
    // little only when the row of tabs would otherwise need scroll arrows.
    void FitTabTitles();
    // Labels beside a box centred on the box's first line of text.
    void AlignLabels();
    // Runs a handler and shows an error of the data layer with its own text.
    void guarded(const std::function<void()>& fn);

    TAbout* About = nullptr;
    ReachabilityMonitor* Probe = nullptr;
    SyncLog* MemoLog = nullptr;
    Synchronizer* Syncer = nullptr;
    bool m_exchanging = false; // inside Activate's exchange
    bool m_memoWriting = false;
    // the probe's own first line of the memo, as last written
    QString m_probeLine;
    // An import job was queued or ran since the collections list was last brought up to date.
    bool m_importsSeen = false;
    QShortcut* EscShortcut = nullptr;
    QShortcut* F10Shortcut = nullptr;
    bool m_activating = false;
    bool m_activationTried = false;
    bool m_skipActivation = false;
    bool m_inResize = false;
    QHash<QString, QPointer<QWidget>> m_controls;
};

// The sheet of one tab with its border of 5, laid out top to bottom.
QWidget* NewTabSheet(QTabWidget* pages, const QString& objectName, const QString& caption);
// A group box holding one panel that fills it.
QGroupBox* NewBoxWithPanel(QWidget* parent, const QString& boxName, const QString& panelName, Panel** panel,
                           int border);
QLabel* NewLabel(QWidget* parent, const QString& name, const QString& text, int x, int y);
// Shows and takes dates in the short date format of the current language.
void ApplyDateFormat(QDateTimeEdit* picker);
void KeepTextReadableWhenDisabled(QWidget* control);
void StyleAsLink(QToolButton* button);
// Paints the background of an edit box in the window colour (in use) or in its parent's colour (greyed).
void PaintControl(QWidget* control, bool windowColour);

} // namespace quillon
