/*
 * Builds the Surveys tab: a grid and data-bound edits over TSurveys, a duplicate button, two
 * language flags, and a Database box for choosing the database folder. The box works as a small
 * edit mode. Edit (BitBtn1) enables Restore default, Post and Cancel and disables itself, and Post
 * and Cancel switch them back. LabeledEdit2 is never enabled, so only the folder dialog or Restore
 * default change its text. Post checks the folder and offers to create DefaultDbName.db there
 * after testing that the folder is writable. It then switches the open database and returns to the
 * previous one if opening fails.
 */
#include "UMainProg.h"

#include "AppHooks.h"
#include "AppState.h"
#include "Duplication.h"
#include "Errors.h"
#include "Folders.h"
#include "Pictures.h"
#include "SyncHold.h"
#include "UDataModule.h"
#include "UiHooks.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace quillon {

void TMainProg::BuildTabSurveys()
{
    TData* d = Data();
    TabSurveys = NewTabSheet(PageControl1, QStringLiteral("TabSurveys"), QStringLiteral("Surveys"));
    DBGridSurveys = new DBGrid(&d->TSurveys, QStringLiteral("DBGridSurveys"), TabSurveys);
    PanelSurveys = new Panel(QStringLiteral("PanelSurveys"), TabSurveys);
    // Only the panel has a fixed height, so the grid above takes the rest of the tab.
    PanelSurveys->setFixedHeight(163);
    TabSurveys->layout()->addWidget(DBGridSurveys);
    TabSurveys->layout()->addWidget(PanelSurveys);

    Label1 = NewLabel(PanelSurveys, QStringLiteral("Label1"), QStringLiteral("Name:"), 10, 10);
    DBEdit1 = new DBEdit(&d->TSurveys, QStringLiteral("Name"), QStringLiteral("DBEdit1"), PanelSurveys);
    DBEdit1->setGeometry(80, 10, 350, 21);
    DBEdit1->setFieldSize(50);
    Label2 = NewLabel(PanelSurveys, QStringLiteral("Label2"), QStringLiteral("Comments:"), 10, 35);
    DBMemo1 = new DBMemo(&d->TSurveys, QStringLiteral("Comments"), QStringLiteral("DBMemo1"), PanelSurveys, 250);
    DBMemo1->setGeometry(80, 35, 350, 89);
    DuplicateSurvey = new QToolButton(PanelSurveys);
    DuplicateSurvey->setObjectName(QStringLiteral("DuplicateSurvey"));
    DuplicateSurvey->setIcon(GlyphIcon(Glyph::Duplicate));
    DuplicateSurvey->setAutoRaise(true);
    DuplicateSurvey->setGeometry(430, 10, 25, 21);
    connect(DuplicateSurvey, &QToolButton::clicked, this, &TMainProg::DuplicateSurveyClick);

    BrazilFlag = new ClickLabel(QStringLiteral("BrazilFlag"), PanelSurveys);
    BrazilFlag->setPixmap(BrazilFlagPicture());
    BrazilFlag->setGeometry(605, 10, 18, 12);
    USAFlag = new ClickLabel(QStringLiteral("USAFlag"), PanelSurveys);
    USAFlag->setPixmap(USAFlagPicture());
    USAFlag->setGeometry(625, 10, 18, 11);
    connect(BrazilFlag, &ClickLabel::clicked, this, [this] { FlagClick(BrazilFlag); });
    connect(USAFlag, &ClickLabel::clicked, this, [this] { FlagClick(USAFlag); });

    BoxDatabase = new QGroupBox(QStringLiteral(" Database "), PanelSurveys);
    BoxDatabase->setObjectName(QStringLiteral("BoxDatabase"));
    BoxDatabase->setGeometry(465, 25, 301, 101);
    LabeledEdit2Label = NewLabel(BoxDatabase, QStringLiteral("LabeledEdit2Label"),
                                 QStringLiteral("Database full path localization"), 10, 19);
    LabeledEdit2 = new QLineEdit(BoxDatabase);
    LabeledEdit2->setObjectName(QStringLiteral("LabeledEdit2"));
    LabeledEdit2->setGeometry(10, 35, 254, 21);
    // Kept disabled so the path cannot be typed; SpeedButton5 and Button1 are the only writers.
    LabeledEdit2->setEnabled(false);
    SpeedButton5 = new QToolButton(BoxDatabase);
    SpeedButton5->setObjectName(QStringLiteral("SpeedButton5"));
    SpeedButton5->setIcon(GlyphIcon(Glyph::Folder));
    SpeedButton5->setAutoRaise(true);
    SpeedButton5->setGeometry(270, 35, 23, 22);
    Button1 = new QPushButton(QStringLiteral("Restore default"), BoxDatabase);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(10, 65, 55, 25);
    QFont small(QStringLiteral("Arial"));
    small.setPixelSize(8);
    Button1->setFont(small);
    Button1->setStyleSheet(QStringLiteral("color: maroon;"));
    // One row per button: button points at the member to fill, and x is its left edge. All three
    // sit at y 65 and are 75x25, so BitBtn2 spans 140 to 215.
    struct Def
    {
        QPushButton** button;
        const char* name;
        const char* text;
        Glyph glyph;
        int x;
    };
    const Def defs[] = {{&BitBtn1, "BitBtn1", "Edit", Glyph::Edit, 65},
                        {&BitBtn2, "BitBtn2", "Post", Glyph::Post, 140},
                        {&BitBtn3, "BitBtn3", "Cancel", Glyph::Cancel, 215}};
    for (const Def& def : defs) {
        auto* b = new QPushButton(GlyphIcon(def.glyph), QString::fromLatin1(def.text), BoxDatabase);
        b->setObjectName(QString::fromLatin1(def.name));
        b->setGeometry(def.x, 65, 75, 25);
        *def.button = b;
    }
    // Connected after the loop, since the three members are only set inside it.
    connect(BitBtn1, &QPushButton::clicked, this, &TMainProg::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TMainProg::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TMainProg::BitBtn3Click);
    connect(Button1, &QPushButton::clicked, this, &TMainProg::Button1Click);
    connect(SpeedButton5, &QToolButton::clicked, this, &TMainProg::SpeedButton5Click);

    DBNavigatorSurveys = new DBNavigator(&d->TSurveys, QStringLiteral("DBNavigatorSurveys"), PanelSurveys);
    PanelSurveys->setBottomWidget(DBNavigatorSurveys);
}

void TMainProg::DBGridSurveysCellClick()
{
    RefreshEditorState();
}

void TMainProg::DuplicateSurveyClick()
{
    // The tabs stay shut while the copy is made, since the copy lets window events run between its
    // steps; they come back whatever the outcome.
    PageControl1->setEnabled(false);
    // and import jobs wait, since those events come while the copy's transaction is open
    const SyncHold hold(Sync());
    DuplicationResult result;
    try {
        // The qualified name calls the free function in quillon, not this member of the same name.
        result = quillon::DuplicateSurveyClick(*Data());
    } catch (const QuillonError& e) {
        SetCursor(CursorShape::Default);
        ShowException(e.message(), e.helpContext());
        // Marked confirmed so the editor state is refreshed after a failed copy as well as after a
        // confirmed one.
        result.confirmed = true;
    }
    SetCursor(CursorShape::Default);
    PageControl1->setEnabled(true);
    if (result.confirmed)
        RefreshEditorState();
}

void TMainProg::BitBtn1Click()
{
    guarded([this] {
        TData* d = Data();
        // An open edit on TSurveys is cancelled through the navigator before the folder becomes
        // editable.
        if (d->TSurveys.active() && d->TSurveys.isEditing())
            DBNavigatorSurveys->BtnClick(DBNavigator::nbCancel);
        Button1->setEnabled(true);
        BitBtn1->setEnabled(false);
        BitBtn2->setEnabled(true);
        BitBtn3->setEnabled(true);
        RefreshEditorState();
    });
}

void TMainProg::SpeedButton5Click()
{
    const QString chosen =
        dialogs::SelectDirectory(this,
                                 tr2(QStringLiteral("Selecione a pasta de localização da base de dados:"),
                                     QStringLiteral("Select the localization of database folder:")),
                                 LabeledEdit2->text());
    // An empty result means the dialog was cancelled; removing the trailing delimiter lets
    // BitBtn2Click compare the path with DataFolder.
    if (!chosen.isEmpty())
        LabeledEdit2->setText(QDir::toNativeSeparators(ExcludeTrailingPathDelimiter(chosen)));
}

void TMainProg::Button1Click()
{
    // Puts appState's DataFolder in the edit and posts it right away, without Edit mode.
    LabeledEdit2->setText(appState().DataFolder);
    BitBtn2Click();
}

namespace {
// A folder the program cannot write into would only fail later inside the engine.
bool canWriteIn(const QString& folder)
{
    // The XXXXXX template makes open create a uniquely named file, which QTemporaryFile removes
    // when probe goes out of scope.
    QTemporaryFile probe(IncludeTrailingPathDelimiter(folder) + QStringLiteral("quillon-XXXXXX.tmp"));
    return probe.open();
}
} // namespace

void TMainProg::BitBtn2Click()
{
    guarded([this] {
        AppState& s = appState();
        // DataFolder is first reset from the open database's path, so C:\Data\x.db gives C:\Data,
        // and the comparison is with the folder actually in use.
        s.DataFolder = ExcludeTrailingPathDelimiter(ExtractFileDir(s.DbDatabase));
        const QString folder = ExcludeTrailingPathDelimiter(LabeledEdit2->text());
        // An unchanged folder skips straight to leaving edit mode.
        if (folder != s.DataFolder) {
            if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
                Beep();
                MessageDialog(tr2(QStringLiteral("Pasta inexistente!"), QStringLiteral("Folder do not exist!")),
                              mtError, mbOK, 0);
                return;
            }
            // The file name is always DefaultDbName plus .db in the chosen folder.
            const QString file = IncludeTrailingPathDelimiter(folder) + s.DefaultDbName + QStringLiteral(".db");
            if (!QFileInfo::exists(file)) {
                if (MessageDialog(
                        tr2(QStringLiteral("ATENÇÃO: base de dados Quillon inexistente; uma nova base de dados Quillon "
                                           "será criada na localização selecionada. Confirmar?"),
                            QStringLiteral("WARNING: Quillon database not exists; a new Quillon database will be "
                                           "created at the selected localization. Confirm?")),
                        mtConfirmation, mbYes | mbNo, 0) != mrYes)
                    return;
                // Write access is tested only when a new file would be created there.
                if (!canWriteIn(folder)) {
                    Beep();
                    MessageDialog(
                        tr2(QStringLiteral("Sem permissão para gravar na pasta ") + folder + QStringLiteral("!"),
                            QStringLiteral("No permission to write in the folder ") + folder + QStringLiteral("!")),
                        mtError, mbOK, 0);
                    return;
                }
            }
            const QString previous = s.DbDatabase;
            // Close, set the path, write the ini file, open: the ini file holds the new path
            // before the open is tried.
            Data()->CloseDatabase();
            s.DbDatabase = file;
            Data()->WriteIniFile();
            try {
                Data()->OpenDatabase();
            } catch (const QuillonError&) {
                // A file there that does not open (not a database, damaged) must not leave the
                // program without one: go back to the database that was open, and say why.
                Data()->CloseDatabase();
                s.DbDatabase = previous;
                Data()->WriteIniFile();
                Data()->OpenDatabase();
                RefreshEditorState();
                // Rethrowing leaves the lambda before the button changes below, so the box stays
                // in edit mode after the previous database is back.
                throw;
            }
            LabeledEdit2->setText(s.DataFolder);
        }
        Button1->setEnabled(false);
        BitBtn1->setEnabled(true);
        BitBtn2->setEnabled(false);
        BitBtn3->setEnabled(false);
        RefreshEditorState();
    });
}

void TMainProg::BitBtn3Click()
{
    Button1->setEnabled(false);
    BitBtn1->setEnabled(true);
    BitBtn2->setEnabled(false);
    BitBtn3->setEnabled(false);
    RefreshEditorState();
}

} // namespace quillon
