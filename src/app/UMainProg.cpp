#include "UMainProg.h"

#include "AppHooks.h"
#include "AppState.h"
#include "Captions.h"
#include "DialogFolders.h"
#include "EditorState.h"
#include "Errors.h"
#include "Folders.h"
#include "LanguageFormats.h"
#include "Pictures.h"
#include "Reachability.h"
#include "ToolkitLanguage.h"
#include "UAbout.h"
#include "UDataModule.h"
#include "UiHooks.h"
#include "VersInfo.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace quillon {

QWidget* NewTabSheet(QTabWidget* pages, const QString& objectName, const QString& caption)
{
    auto* sheet = new QWidget;
    sheet->setObjectName(objectName);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(0);
    pages->addTab(sheet, caption);
    return sheet;
}

QGroupBox* NewBoxWithPanel(QWidget* parent, const QString& boxName, const QString& panelName, Panel** panel, int border)
{
    auto* box = new QGroupBox(boxName, parent);
    box->setObjectName(boxName);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(2, 2, 2, 2);
    *panel = new Panel(panelName, box);
    boxLayout->addWidget(*panel);
    auto* inner = new QVBoxLayout(*panel);
    inner->setContentsMargins(border, border, border, border);
    inner->setSpacing(0);
    if (parent && parent->layout())
        parent->layout()->addWidget(box);
    return box;
}

QLabel* NewLabel(QWidget* parent, const QString& name, const QString& text, int x, int y)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->move(x, y);
    l->adjustSize();
    return l;
}

void ApplyDateFormat(QDateTimeEdit* picker)
{
    const QString format = ShortDateEditFormat();
    if (picker->displayFormat() != format)
        picker->setDisplayFormat(format);
}

void KeepTextReadableWhenDisabled(QWidget* control)
{
    // A greyed box still shows its record's value; the toolkit's pale grey on the grey of a greyed
    // box cannot be read, so the text keeps its own colour and only the background greys.
    QPalette p = control->palette();
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        p.setColor(QPalette::Disabled, role, p.color(QPalette::Active, role));
    control->setPalette(p);
}

void StyleAsLink(QToolButton* button)
{
    // A flat button shows nothing but its word; drawn as a link it reads as something to click.
    QPalette p = button->palette();
    p.setColor(QPalette::ButtonText, p.color(QPalette::Active, QPalette::Link));
    button->setPalette(p);
    QFont f = button->font();
    f.setUnderline(true);
    button->setFont(f);
    button->setCursor(Qt::PointingHandCursor);
}

void PaintControl(QWidget* control, bool windowColour)
{
    const QWidget* parent = control->parentWidget();
    const QColor colour =
        windowColour ? QApplication::palette(control).color(QPalette::Active, QPalette::Base)
                     : (parent ? parent->palette() : QApplication::palette()).color(QPalette::Active, QPalette::Window);
    QPalette p = control->palette();
    if (p.color(QPalette::Active, QPalette::Base) == colour && p.color(QPalette::Disabled, QPalette::Base) == colour)
        return;
    p.setColor(QPalette::Base, colour);
    control->setPalette(p);
}

TMainProg::TMainProg(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainProg"));
    execDialog = [](QDialog& d) { return d.exec(); };
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PageControl1 = new QTabWidget(central);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    QFont tabFont = f;
    tabFont.setPixelSize(13);
    PageControl1->tabBar()->setFont(tabFont);
    layout->addWidget(PageControl1, 1);
    setCentralWidget(central);

    BuildTabSurveys();
    BuildTabQuestions();
    BuildTabChoices();
    BuildTabConditionals();
    BuildTabComplete();
    BuildTabBrowse();
    BuildTabOperators();
    BuildTabSync();
    BuildTabResponses();
    BuildTabReport();
    BuildTabWorkSheet();
    BuildBottomStrip();
    layout->addWidget(Panel1);

    // Group-box titles stand out in bold, larger type; what the boxes hold keeps the window's font.
    QFont titleFont = f;
    titleFont.setPixelSize(13);
    titleFont.setBold(true);
    for (QGroupBox* box : findChildren<QGroupBox*>()) {
        // A child's own font inherits what it does not set itself, so each child keeps its whole
        // current font explicitly before the box changes.
        QList<QPair<QWidget*, QFont>> kept;
        for (QWidget* child : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            QFont own = child->font();
            own.setBold(own.bold());
            own.setUnderline(own.underline());
            own.setPixelSize(own.pixelSize() > 0 ? own.pixelSize() : f.pixelSize());
            own.setFamily(own.family());
            kept.append({child, own});
        }
        box->setFont(titleFont);
        for (const auto& [child, own] : kept)
            child->setFont(own);
    }

    for (QPlainTextEdit* memo : findChildren<QPlainTextEdit*>())
        memo->setTabChangesFocus(true);
    RichEdit1->setTabChangesFocus(true);
    for (QLineEdit* edit : findChildren<QLineEdit*>()) {
        // date pickers and the Sequence boxes bring their own rules
        if (!edit->validator() && !qobject_cast<QAbstractSpinBox*>(edit->parentWidget()))
            edit->setValidator(new OneLineValidator(edit));
    }
    for (QWidget* w : findChildren<QWidget*>())
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QComboBox*>(w) ||
            qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<DBText*>(w))
            KeepTextReadableWhenDisabled(w);
    StyleAsLink(BtnAllDatesReport);
    StyleAsLink(BtnAllDatesWorksheet);

    WireNavigator(DBNavigatorSurveys, Navigator::Surveys);
    WireNavigator(DBNavigatorQuestions, Navigator::Questions);
    WireNavigator(DBNavigatorChoices, Navigator::Choices);
    WireNavigator(DBNavigatorConditionals, Navigator::Conditionals);
    WireNavigator(DBNavigatorComplete, Navigator::Complete);
    WireNavigator(DBNavigatorOperators, Navigator::Operators);
    for (Panel* p : findChildren<Panel*>())
        connect(p, &Panel::resized, this, &TMainProg::FormResize);
    for (DBGrid* g : {DBGridConditionals, DBGridOperators, DBGridResponses})
        connect(g, &DBGrid::resized, this, &TMainProg::FitGridColumns);
    connect(DBGridSurveys, &DBGrid::cellClicked, this, &TMainProg::DBGridSurveysCellClick);
    connect(DBGridQuestions, &DBGrid::cellClicked, this, &TMainProg::DBGridQuestionsCellClick);
    connect(DBGridChoices, &DBGrid::cellClicked, this, &TMainProg::DBGridChoicesCellClick);
    connect(DBGridConditionals, &DBGrid::cellClicked, this, &TMainProg::DBGridConditionalsCellClick);
    connect(DBGridOperators, &DBGrid::cellClicked, this, &TMainProg::DBGridOperatorsCellClick);
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int) {
        PageControl1Changing();
        PageControl1Change();
    });

    Probe = new ReachabilityMonitor(this);
    NetworkPresent = [] { return HasNetworkConnection(); };
    // Only what depends on the probe follows its answer; a whole refresh here would also undo
    // the captions set after the last one. Every answer counts, not only a change: the line names
    // the endpoint and the cause, which change while the answer stays "no".
    connect(Probe, &ReachabilityMonitor::finished, this, [this](bool available) {
        ShowProbeLine(available);
        BtnActivate->setEnabled(available && !appState().InternetAvailable);
    });
    ProbeTimer = new QTimer(this);
    ProbeTimer->setObjectName(QStringLiteral("ProbeTimer"));
    ProbeTimer->setInterval(5000);
    connect(ProbeTimer, &QTimer::timeout, this, [this] { Probe->probe(); });

    // The titles name the survey that is current now, whatever moved it (a language switch
    // reopens the tables on their first rows, a delete or a copy moves to another survey).
    if (TData* d = Data())
        for (Dataset* ds : {&d->TSurveys, &d->TQuestions}) {
            connect(ds, &Dataset::currentChanged, this, &TMainProg::PageControl1Changing);
            connect(ds, &Dataset::rowsChanged, this, &TMainProg::PageControl1Changing);
            connect(ds, &Dataset::valueChanged, this, [this] { PageControl1Changing(); });
        }

    // the design captions, until the first activation sets those of the language
    for (const CaptionItem& c : CaptionTable())
        if (c.prop == CaptionProp::Tab)
            PageControl1->setTabText(c.index, QString::fromUtf8(c.english));
    FormCreate();
}

TMainProg::~TMainProg()
{
    // the data module outlives the window: its moves must not reach controls being taken down
    if (TData* d = Data())
        for (Dataset* ds : {&d->TSurveys, &d->TQuestions})
            ds->disconnect(this);
}

void TMainProg::FormCreate()
{
    AppState& s = appState();
    // 1-3: the screen's work area, and a minimum height that keeps the screen's proportions
    double ratio = 4.0 / 3.0;
    ScreenWidth = 800;
    ScreenHeight = 572;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect full = screen->geometry();
        const QRect avail = screen->availableGeometry();
        if (full.height() > 0 && full.width() > 0 && avail.height() > 0) {
            ScreenWidth = full.width();
            ScreenHeight = avail.height();
            ratio = double(full.width()) / double(full.height());
        }
    }
    resize(ScreenWidth, ScreenHeight);
    move((ScreenWidth - width()) / 2, (ScreenHeight - height()) / 2);
    setMinimumSize(800, int(800 / ratio));

    // 4-5: identity
    {
        TVersionInfo info;
        s.ExeName = QCoreApplication::applicationFilePath();
        s.AppTitle = info.FileDescription();
        s.AppVersion = info.FileVersion();
        lblCopyright->setText(QStringLiteral("Copyright ") + info.LegalCopyRight());
        lblCopyright->adjustSize();
        info.Close();
    }
    QString version = s.AppVersion;
    const int at = version.indexOf(QLatin1String(".0.0.0"));
    if (at >= 0)
        version.replace(at, 6, QStringLiteral(".0"));
    setWindowTitle(s.AppTitle + QStringLiteral(" v") + version);

    // 6: folders; the save and print dialogs of a new window open in the data folder
    SetUpFolders();
    ForgetDialogFolder();

    // 8: initial control states
    PageControl1->setCurrentIndex(0);
    cmbUser->clear();
    grpSyncItem0->setChecked(true);
    MemoSync->clear();
    const QDateTime now = QDateTime::currentDateTime();
    for (QDateTimeEdit* d : {DateTimePicker1, DateTimePicker2, DateTimePicker3, DateTimePicker4})
        d->setDateTime(now);
    RichEdit1->clear();
    SaveDialog1Filter = CaptionText(QStringLiteral("SaveDialog1"), CaptionProp::Value, QStringLiteral("EN-US"));
    SaveDialog1FilterIndex = 1;
    SaveDialog1DefaultExt = QStringLiteral(".rtf");
    SaveDialog2Filter = CaptionText(QStringLiteral("SaveDialog2"), CaptionProp::Value, QStringLiteral("EN-US"));
    SaveDialog2FilterIndex = 1;
    SaveDialog2DefaultExt = QStringLiteral(".csv");
    Button1->setEnabled(false);
    BitBtn1->setEnabled(true);
    BitBtn2->setEnabled(false);
    BitBtn3->setEnabled(false);

    // 9
    s.Activated = false;
    s.InternetAvailable = false;
}

void TMainProg::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Without a window manager a window may never be told it is active; showing it counts too.
    QTimer::singleShot(0, this, [this] {
        if (!m_activationTried && isVisible())
            FormActivate();
    });
}

void TMainProg::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        if (m_skipActivation) {
            // the window becomes active again as the error box of a failed first activation closes
            m_skipActivation = false;
            return;
        }
        FormActivate();
    }
}

void TMainProg::FormActivate()
{
    AppState& s = appState();
    if (s.Activated || m_activating)
        return;
    m_activating = true;
    m_activationTried = true;
    if (!EscShortcut) {
        EscShortcut =
            new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &TMainProg::EscHotKey, Qt::ApplicationShortcut);
        F10Shortcut =
            new QShortcut(QKeySequence(Qt::Key_F10), this, this, &TMainProg::F10HotKey, Qt::ApplicationShortcut);
    }
    try {
        Data()->ReadIniFile();
        LabeledEdit2->setText(ExcludeTrailingPathDelimiter(ExtractFileDir(s.DbDatabase)));
        LabeledEdit1->setText(s.WebUsername);
        LabeledEdit3->setText(s.WebPassword);
        PageControl1->setTabVisible(PageControl1->indexOf(TabSync), true);
        Data()->OpenDatabase();
        RefreshEditorState();
        ApplyCaptions(s.AppLanguage);
        s.Activated = true;
        FitGridColumns();
        if (QFileInfo::exists(IncludeTrailingPathDelimiter(s.DataFolder) + QStringLiteral("Responses.xml"))) {
            if (PageControl1->isTabVisible(PageControl1->indexOf(TabSync)))
                PageControl1->setCurrentWidget(TabSync);
            if (ImportPendingFiles)
                ImportPendingFiles();
        }
    } catch (const QuillonError& e) {
        m_skipActivation = true;
        ShowException(e.message(), e.helpContext());
    } catch (const std::exception& e) {
        m_skipActivation = true;
        ShowException(QString::fromLocal8Bit(e.what()));
    }
    m_activating = false;
}

void TMainProg::ActivateFromOtherCopy()
{
    // back from the task bar as it was before, maximised or not
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TMainProg::guarded(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const QuillonError& e) {
        SetCursor(CursorShape::Default);
        ShowException(e.message(), e.helpContext());
    }
}

// ---- language and hot keys

void TMainProg::FlagClick(QObject* sender)
{
    guarded([this, sender] {
        SetCursor(CursorShape::Hourglass);
        AppState& s = appState();
        s.AppLanguage = sender == USAFlag ? QStringLiteral("EN-US") : QStringLiteral("PT-BR");
        Data()->CloseDatabase();
        Data()->OpenDatabase();
        // the tables are on their first rows now: what the tabs show follows that survey
        DropResultsOfOtherSurvey();
        PageControl1Changing();
        RefreshEditorState();
        // the collections list is not read on opening: the tab that shows it reads it again
        if (PageControl1->currentWidget() == TabResponses && !Data()->QResponses.active())
            ShowCollectionsReading();
        ApplyCaptions(s.AppLanguage);
        FormResize();
        SetCursor(CursorShape::Default);
        Beep();
    });
}

void TMainProg::EscHotKey()
{
    appState().StopRequested = true;
    // The shortcut takes Esc before any dialog sees it; a dialog that is up still closes with it.
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        dialog->reject();
}

void TMainProg::F10HotKey()
{
    // Reopening the database under an open dialog (a delete confirmation, say) or a running
    // operation would move every table to its first row, and the operation would then act on
    // another record than the one the user confirmed.
    if (QApplication::activeModalWidget() || !PageControl1->isEnabled() || LongOperation)
        return;
    FlagClick(appState().AppLanguage == QLatin1String("EN-US") ? static_cast<QObject*>(BrazilFlag)
                                                               : static_cast<QObject*>(USAFlag));
}

// ---- captions

void TMainProg::setLabelText(QLabel* label, const QString& text)
{
    label->setText(text);
    label->adjustSize();
}

void TMainProg::ApplyCaptions(const QString& language)
{
    SetLanguageFormats();
    UseToolkitLanguage(language);
    const bool pt = language == QLatin1String("PT-BR");

    // 2: the table
    for (const CaptionItem& c : CaptionTable()) {
        const QString text = QString::fromUtf8(pt ? c.portuguese : c.english);
        const QString name = QString::fromLatin1(c.object);
        switch (c.prop) {
        case CaptionProp::Tab:
            PageControl1->setTabText(c.index, text);
            break;
        case CaptionProp::Value:
            if (name == QLatin1String("DeleteConfirmText"))
                appState().DeleteConfirmText = text;
            else if (name == QLatin1String("SaveDialog1"))
                SaveDialog1Filter = text;
            else if (name == QLatin1String("SaveDialog2"))
                SaveDialog2Filter = text;
            break;
        case CaptionProp::NavHint:
            break; // the list is replaced as a whole below
        case CaptionProp::EditLabel:
            if (auto* l = findChild<QLabel*>(name + QStringLiteral("Label")))
                setLabelText(l, text);
            break;
        case CaptionProp::Item:
            if (auto* b = findChild<QRadioButton*>(name + QStringLiteral("Item") + QString::number(c.index)))
                b->setText(text);
            break;
        case CaptionProp::Hint:
            if (auto* w = findChild<QWidget*>(name))
                w->setToolTip(text);
            break;
        case CaptionProp::Title:
            if (auto* g = findChild<QGroupBox*>(name))
                g->setTitle(text);
            break;
        case CaptionProp::Text:
            if (auto* l = findChild<QLabel*>(name))
                setLabelText(l, text);
            else if (auto* b = findChild<QAbstractButton*>(name))
                b->setText(text);
            break;
        }
    }
    TData* data = Data();
    data->ApplyFieldCaptions(language);
    for (DBGrid* g : findChildren<DBGrid*>())
        g->refreshHeaders();
    // Values shown before the formats changed (dates, Yes/No) are shown again in the new ones.
    for (FieldLink* link : findChildren<FieldLink*>())
        emit link->refresh();
    const QStringList hints = NavigatorHints(language);
    for (DBNavigator* nav : findChildren<DBNavigator*>())
        nav->setHints(hints);

    // 3: one title for the box, the same the editor refresh gives it, so a language switch and a
    // change of tab never show two different ones
    BoxDatabase->setTitle(BoxDatabaseCaption(*data));
    for (QDateTimeEdit* picker : findChildren<QDateTimeEdit*>())
        ApplyDateFormat(picker);

    // 4: panel labels from the field labels just set
    auto colon = [this](QLabel* l, Dataset& ds, const char* field) {
        if (const Field* f = ds.findField(QString::fromLatin1(field)))
            setLabelText(l, f->displayLabel + QStringLiteral(":"));
    };
    if (data->TSurveys.active()) {
        colon(Label1, data->TSurveys, "Name");
        colon(Label2, data->TSurveys, "Comments");
        colon(lblIntroduction, data->TSurveys, "Introduction");
        colon(lblClosing, data->TSurveys, "Closing");
    }
    if (data->TQuestions.active()) {
        colon(Label17, data->TQuestions, "Sequence");
        colon(Label3, data->TQuestions, "Summary");
        colon(Label4, data->TQuestions, "Question");
        colon(Label5, data->TQuestions, "FormType");
        colon(Label19, data->TQuestions, "Label");
        for (auto [box, name] : {std::pair{DBCheckBox2, "Complete"}, std::pair{DBCheckBox1, "Required"}})
            if (const Field* f = data->TQuestions.findField(QString::fromLatin1(name))) {
                box->setText(f->displayLabel);
                box->resize(qMax(91, box->sizeHint().width()), box->height());
            }
    }
    if (data->TChoices.active()) {
        colon(Label6, data->TChoices, "Sequence");
        colon(Label7, data->TChoices, "Choice");
        colon(Label8, data->TChoices, "Description");
    }
    if (data->TConditionals.active()) {
        colon(Label9, data->TConditionals, "Question");
        colon(Label10, data->TConditionals, "Choice");
        colon(Label11, data->TConditionals, "JumpTo");
    }
    if (data->TOperators.active()) {
        colon(Label12, data->TOperators, "User");
        colon(Label18, data->TOperators, "Password");
        colon(Label13, data->TOperators, "Location");
        colon(Label14, data->TOperators, "Target");
        colon(Label22, data->TOperators, "Serial");
        colon(Label23, data->TOperators, "LastSync");
        if (const Field* f = data->TOperators.findField(QStringLiteral("Password")))
            setLabelText(Label21, (pt ? QStringLiteral("Confirme a ") : QStringLiteral("Confirm ")) + f->displayLabel +
                                      QStringLiteral(":"));
    }

    // 6: the log starts with what the last probe found; a fresh probe corrects it when it differs
    MemoSync->clear();
    ShowProbeLine(Probe->available());
    Probe->probe();

    // 7
    FormResize();
}

QString TMainProg::SyncServiceAddress()
{
    const QUrl url(appState().WebEndpoint);
    QString host = url.host();
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return host + QLatin1Char(':') + QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
}

void TMainProg::ShowProbeLine(bool available)
{
    const QString yes = tr2(QStringLiteral("> Esta aplicação pode sincronizar dispositivos Quillon via Web Service."),
                            QStringLiteral("> This application can synchronize Quillon devices via Web Service."));
    const QString no = tr2(QStringLiteral("> Sem conexão à Internet. Sincronização indisponível!"),
                           QStringLiteral("> No Internet connection. Synchronization unavailable!"));
    QString line = yes;
    if (!available) {
        // With a network up, the one that did not answer is the service: the Internet is not to blame.
        line = NetworkPresent && !NetworkPresent()
                   ? no
                   : tr2(QStringLiteral("> O serviço de sincronização em %1 não está respondendo. Sincronização "
                                        "indisponível!"),
                         QStringLiteral("> The sync service at %1 is not answering. Synchronization unavailable!"))
                         .arg(SyncServiceAddress());
    }
    const QString before = m_probeLine;
    m_probeLine = line;
    if (MemoSync->toPlainText().isEmpty()) {
        MemoSync->setPlainText(line + QStringLiteral("\n"));
        return;
    }
    // only the probe's own first line is corrected; what the sync wrote below stays
    QStringList lines = MemoSync->toPlainText().split(QLatin1Char('\n'));
    if (lines.first() == line)
        return;
    if (lines.first() == before || lines.first() == yes || lines.first() == no) {
        lines.first() = line;
        MemoSync->setPlainText(lines.join(QLatin1Char('\n')));
    }
}

void TMainProg::UpdateProbeTimer()
{
    const bool shown = PageControl1->currentWidget() == TabSync &&
                       PageControl1->isTabVisible(PageControl1->indexOf(TabSync)) && !appState().InternetAvailable;
    if (!shown)
        ProbeTimer->stop();
    else if (!ProbeTimer->isActive())
        ProbeTimer->start();
}

// ---- editor state

QWidget* TMainProg::control(const QString& name)
{
    QPointer<QWidget>& w = m_controls[name];
    if (!w)
        w = name == objectName() ? this : findChild<QWidget*>(name);
    return w;
}

EditorInputs TMainProg::CurrentEditorInputs() const
{
    const TData* d = Data();
    EditorInputs in;
    if (d && d->TQuestions.active() && !d->TQuestions.isEmpty() && DBLookupComboBox1->currentIndex() >= 0)
        in.formType = DBLookupComboBox1->keyValue().toInt();
    in.completeTicked = DBCheckBox2->isChecked();
    in.bitBtn1Enabled = BitBtn1->isEnabled();
    in.labeledEdit2Text = LabeledEdit2->text();
    in.richEdit1Empty = RichEdit1->toPlainText().isEmpty();
    // The last answer of the probe; a fresh one is asked for by the refresh and BtnActivate follows
    // it when it comes, so the window never waits on the network.
    in.probeSucceeded = Probe->available();
    in.activeTab = PageControl1->currentWidget() ? PageControl1->currentWidget()->objectName() : QString();
    return in;
}

void TMainProg::RefreshEditorState()
{
    TData* d = Data();
    if (!d)
        return;
    EditorInputs in = CurrentEditorInputs();
    EditorState state = ComputeEditorState(*d, in);

    // Hiding the active tab moves the page control elsewhere; that is not a tab change of the user's.
    {
        const QSignalBlocker blocker(PageControl1);
        // show first, so hiding the current one never lands on a hidden page
        for (int pass = 0; pass < 2; ++pass)
            for (auto it = state.tabVisible.cbegin(); it != state.tabVisible.cend(); ++it)
                if (it.value() == (pass == 0))
                    if (QWidget* tab = control(it.key()))
                        PageControl1->setTabVisible(PageControl1->indexOf(tab), it.value());
    }
    FitTabTitles();
    const QString nowActive = PageControl1->currentWidget() ? PageControl1->currentWidget()->objectName() : QString();
    if (nowActive != in.activeTab) {
        in.activeTab = nowActive;
        const EditorState moved = ComputeEditorState(*d, in);
        state.focus = moved.focus;
        state.repaint = moved.repaint;
    }
    ApplyEditorState(state);
    Probe->probe();
    UpdateProbeTimer();
}

void TMainProg::ApplyEditorState(const EditorState& state)
{
    TData* d = Data();
    for (auto it = state.enabled.cbegin(); it != state.enabled.cend(); ++it)
        if (QWidget* w = control(it.key()))
            w->setEnabled(it.value());
    for (auto it = state.visible.cbegin(); it != state.visible.cend(); ++it)
        if (QWidget* w = control(it.key()))
            w->setVisible(it.value());
    for (auto it = state.paint.cbegin(); it != state.paint.cend(); ++it)
        if (QWidget* w = control(it.key()))
            PaintControl(w, it.value() == Paint::Window);
    for (auto it = state.text.cbegin(); it != state.text.cend(); ++it) {
        QWidget* w = control(it.key());
        if (auto* box = qobject_cast<QGroupBox*>(w))
            box->setTitle(it.value());
        else if (auto* label = qobject_cast<QLabel*>(w))
            setLabelText(label, it.value());
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            edit->setText(it.value());
    }
    // The choice limit holds between refreshes too, when the navigator re-enables its own buttons.
    DBNavigatorChoices->setButtonBlocked(DBNavigator::nbInsert,
                                         state.isTabVisible(QStringLiteral("TabChoices")) &&
                                             !state.navEnabled(QStringLiteral("DBNavigatorChoices"), nbInsert));
    for (auto it = state.navigatorButtons.cbegin(); it != state.navigatorButtons.cend(); ++it) {
        auto* nav = qobject_cast<DBNavigator*>(control(it.key()));
        if (!nav)
            continue;
        for (int b = 0; b < NavButtonCount; ++b)
            nav->setButtonEnabled(DBNavigator::Button(b), it.value()[b]);
    }

    Dataset* choiceList = state.choiceLookupList == QLatin1String("TChoices") ? &d->TChoices : &d->TOptions;
    if (DBLookupComboBox3->listSource() != choiceList)
        DBLookupComboBox3->setListSource(choiceList);

    UpdateLabelEditLook();
    if (!state.focus.isEmpty())
        if (QWidget* w = control(state.focus); w && w->isEnabled())
            w->setFocus();
    for (const QString& name : state.repaint)
        if (auto* grid = qobject_cast<DBGrid*>(control(name)))
            grid->viewport()->update();
}

void TMainProg::UpdateLabelEditLook()
{
    Label19->setEnabled(DBEdit9->isEnabled());
    PaintControl(DBEdit9, DBEdit9->isEnabled());
}

void TMainProg::AnyChange(QObject* sender)
{
    if (sender != DBCheckBox2)
        return;
    DBEdit9->setEnabled(LabelBoxEnabled(*Data(), DBCheckBox2->isChecked()));
    UpdateLabelEditLook();
}

void TMainProg::PageControl1Changing()
{
    TData* d = Data();
    if (!d || !d->TSurveys.active())
        return;
    const QMap<QString, QString> captions = quillon::PageControl1Changing(*d, DBLookupComboBox1->currentText());
    for (auto it = captions.cbegin(); it != captions.cend(); ++it)
        if (auto* box = qobject_cast<QGroupBox*>(control(it.key())))
            box->setTitle(it.value());
}

void TMainProg::PageControl1Change()
{
    TData* d = Data();
    if (!d)
        return;
    guarded([this, d] {
        QWidget* page = PageControl1->currentWidget();
        if (page == TabBrowse)
            BuildHtmlPreview();
        else if (page == TabOperators)
            FillOperatorUsers();
        else if (page == TabResponses && !d->QResponses.active())
            ShowCollectionsReading();
        DropResultsOfOtherSurvey();
    });
    if (BitBtn3->isEnabled())
        BitBtn3Click();
    else
        RefreshEditorState();
}

void TMainProg::DropResultsOfOtherSurvey()
{
    TData* d = Data();
    if (!d)
        return;
    const qlonglong survey = d->CurrentSurveyId();
    if (survey != ReportSurveyId)
        RichEdit1->clear();
    if (survey != WorksheetSurveyId && d->TWorksheet.active())
        d->TWorksheet.close();
}

// ---- bottom strip

void TMainProg::Image1Click()
{
    if (!appState().InternetAvailable)
        showMinimized();
    dialogs::OpenUrl(QUrl(MakerWebSite()));
}

void TMainProg::lblCopyrightClick()
{
    if (!About)
        About = new TAbout(this);
    About->FormActivate();
    execDialog(*About);
}

} // namespace quillon
