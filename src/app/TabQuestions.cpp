/*
 * Builds the Questions and Choices tabs and handles their buttons. Each tab has a grid and a panel
 * of editors bound to TQuestions or TChoices. Its Sequence box takes only digits and sits beside
 * up and down buttons. Those buttons call free functions of the same name on the data module, and
 * ApplyActionResult brings each outcome into the window. Copying a question returns a
 * DuplicationResult, and the editor state is refreshed only when that copy was confirmed.
 */
#include "UMainProg.h"

#include "Duplication.h"
#include "Errors.h"
#include "Pictures.h"
#include "Sequencing.h"
#include "UDataModule.h"
#include "UiHooks.h"

#include <QRegularExpressionValidator>

namespace quillon {

namespace {
// Auto-raise keeps the button flat until the pointer is over it. Its icon is drawn by GlyphIcon,
// not loaded from a file.
QToolButton* glyphButton(QWidget* parent, const QString& name, Glyph glyph, QRect geometry)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(GlyphIcon(glyph));
    b->setAutoRaise(true);
    b->setGeometry(geometry);
    return b;
}

// A Sequence is a small whole number; letters would only be refused later by the checks.
void acceptDigitsOnly(QLineEdit* box, int digits)
{
    // QRegularExpressionValidator matches the whole text. With 3 digits, "", "7" and "253" pass,
    // while "1000" is refused at its fourth character. The empty text is allowed, so the box can
    // be cleared while typing.
    box->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(digits)), box));
}
} // namespace

void TMainProg::BuildTabQuestions()
{
    TData* d = Data();
    Dataset* q = &d->TQuestions;
    TabQuestions = NewTabSheet(PageControl1, QStringLiteral("TabQuestions"), QStringLiteral("Questions"));
    BoxQuestions = NewBoxWithPanel(TabQuestions, QStringLiteral("BoxQuestions"), QStringLiteral("Panel2"), &Panel2, 5);
    DBGridQuestions = new DBGrid(q, QStringLiteral("DBGridQuestions"), Panel2);
    PanelQuestions = new Panel(QStringLiteral("PanelQuestions"), Panel2);
    PanelQuestions->setFixedHeight(256);
    Panel2->layout()->addWidget(DBGridQuestions);
    Panel2->layout()->addWidget(PanelQuestions);

    QWidget* p = PanelQuestions;
    Label17 = NewLabel(p, QStringLiteral("Label17"), QStringLiteral("Sequence:"), 10, 10);
    edtQSeq = new DBEdit(q, QStringLiteral("Sequence"), QStringLiteral("edtQSeq"), p);
    edtQSeq->setGeometry(75, 10, 35, 21);
    // Three digits allow up to 999. The 253 limit in the label beside it is a note only and is not
    // enforced by this box.
    acceptDigitsOnly(edtQSeq, 3);
    SpeedButton1 = glyphButton(p, QStringLiteral("SpeedButton1"), Glyph::MoveUp, {110, 10, 23, 21});
    SpeedButton2 = glyphButton(p, QStringLiteral("SpeedButton2"), Glyph::MoveDown, {135, 10, 23, 21});
    Label34 = NewLabel(p, QStringLiteral("Label34"), QStringLiteral("(Limited up to 253 for Worksheet data export)"),
                       170, 13);
    Label3 = NewLabel(p, QStringLiteral("Label3"), QStringLiteral("Summary:"), 10, 35);
    DBEdit2 = new DBEdit(q, QStringLiteral("Summary"), QStringLiteral("DBEdit2"), p);
    DBEdit2->setGeometry(75, 35, 350, 21);
    DBEdit2->setFieldSize(50);
    Label4 = NewLabel(p, QStringLiteral("Label4"), QStringLiteral("Question:"), 10, 60);
    DBMemo2 = new DBMemo(q, QStringLiteral("Question"), QStringLiteral("DBMemo2"), p, 250);
    DBMemo2->setGeometry(75, 60, 350, 89);
    // Placed at the left of the Question memo, under its label.
    btnCopyQuestion = glyphButton(p, QStringLiteral("btnCopyQuestion"), Glyph::Copy, {15, 80, 23, 22});
    Label5 = NewLabel(p, QStringLiteral("Label5"), QStringLiteral("Form Type:"), 10, 155);
    // Unlike the other lookups, this one is keyed by Code in TTypes, not by RecId.
    DBLookupComboBox1 = new DBLookupComboBox(q, QStringLiteral("FormType"), &d->TTypes, QStringLiteral("Code"),
                                             QStringLiteral("FormType"), QStringLiteral("DBLookupComboBox1"), p);
    DBLookupComboBox1->setGeometry(75, 155, 350, 21);
    DBCheckBox2 = new DBCheckBox(q, QStringLiteral("Complete"), QStringLiteral("DBCheckBox2"), p);
    DBCheckBox2->setText(QStringLiteral("Complete"));
    DBCheckBox2->setGeometry(75, 180, 91, 17);
    // QCheckBox::clicked fires on user clicks, not on setChecked, so AnyChange hears only what the
    // user changes. The Required box below has no such handler.
    connect(DBCheckBox2, &QCheckBox::clicked, this, [this] { AnyChange(DBCheckBox2); });
    Label19 = NewLabel(p, QStringLiteral("Label19"), QStringLiteral("Label:"), 170, 181);
    DBEdit9 = new DBEdit(q, QStringLiteral("Label"), QStringLiteral("DBEdit9"), p);
    DBEdit9->setGeometry(215, 180, 210, 21);
    DBEdit9->setFieldSize(50);
    DBCheckBox1 = new DBCheckBox(q, QStringLiteral("Required"), QStringLiteral("DBCheckBox1"), p);
    DBCheckBox1->setText(QStringLiteral("Required"));
    DBCheckBox1->setGeometry(75, 205, 91, 17);
    DBNavigatorQuestions = new DBNavigator(q, QStringLiteral("DBNavigatorQuestions"), p);
    PanelQuestions->setBottomWidget(DBNavigatorQuestions);

    connect(SpeedButton1, &QToolButton::clicked, this, &TMainProg::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TMainProg::SpeedButton2Click);
    connect(btnCopyQuestion, &QToolButton::clicked, this, &TMainProg::btnCopyQuestionClick);
}

void TMainProg::BuildTabChoices()
{
    TData* d = Data();
    Dataset* c = &d->TChoices;
    TabChoices = NewTabSheet(PageControl1, QStringLiteral("TabChoices"), QStringLiteral("Choices"));
    BoxChoices = NewBoxWithPanel(TabChoices, QStringLiteral("BoxChoices"), QStringLiteral("Panel3"), &Panel3, 5);
    DBGridChoices = new DBGrid(c, QStringLiteral("DBGridChoices"), Panel3);
    PanelChoices = new Panel(QStringLiteral("PanelChoices"), Panel3);
    PanelChoices->setFixedHeight(186);
    Panel3->layout()->addWidget(DBGridChoices);
    Panel3->layout()->addWidget(PanelChoices);

    QWidget* p = PanelChoices;
    Label6 = NewLabel(p, QStringLiteral("Label6"), QStringLiteral("Sequence:"), 10, 10);
    edtCSeq = new DBEdit(c, QStringLiteral("Sequence"), QStringLiteral("edtCSeq"), p);
    // Narrower than the Questions tab's Sequence box, but it takes the same three digits.
    edtCSeq->setGeometry(75, 10, 25, 21);
    acceptDigitsOnly(edtCSeq, 3);
    SpeedButton3 = glyphButton(p, QStringLiteral("SpeedButton3"), Glyph::MoveUp, {105, 10, 23, 21});
    SpeedButton4 = glyphButton(p, QStringLiteral("SpeedButton4"), Glyph::MoveDown, {130, 10, 23, 21});
    // Made with empty text. Nothing in this file fills it.
    LabelChoices = NewLabel(p, QStringLiteral("LabelChoices"), QString(), 165, 13);
    Label7 = NewLabel(p, QStringLiteral("Label7"), QStringLiteral("Choice:"), 10, 35);
    DBEdit4 = new DBEdit(c, QStringLiteral("Choice"), QStringLiteral("DBEdit4"), p);
    DBEdit4->setGeometry(75, 35, 350, 21);
    DBEdit4->setFieldSize(50);
    Label8 = NewLabel(p, QStringLiteral("Label8"), QStringLiteral("Description:"), 10, 60);
    DBMemo3 = new DBMemo(c, QStringLiteral("Description"), QStringLiteral("DBMemo3"), p, 250);
    DBMemo3->setGeometry(75, 60, 350, 89);
    DBNavigatorChoices = new DBNavigator(c, QStringLiteral("DBNavigatorChoices"), p);
    PanelChoices->setBottomWidget(DBNavigatorChoices);

    connect(SpeedButton3, &QToolButton::clicked, this, &TMainProg::SpeedButton3Click);
    connect(SpeedButton4, &QToolButton::clicked, this, &TMainProg::SpeedButton4Click);
}

void TMainProg::DBGridQuestionsCellClick()
{
    RefreshEditorState();
}

void TMainProg::DBGridChoicesCellClick()
{
    RefreshEditorState();
}

void TMainProg::SpeedButton1Click()
{
    // The data work is done by the free function of the same name. This method only applies the
    // ActionResult it returns. The other three move buttons follow the same pattern.
    guarded([this] { ApplyActionResult(quillon::SpeedButton1Click(*Data())); });
}

void TMainProg::SpeedButton2Click()
{
    guarded([this] { ApplyActionResult(quillon::SpeedButton2Click(*Data())); });
}

void TMainProg::SpeedButton3Click()
{
    guarded([this] { ApplyActionResult(quillon::SpeedButton3Click(*Data())); });
}

void TMainProg::SpeedButton4Click()
{
    guarded([this] { ApplyActionResult(quillon::SpeedButton4Click(*Data())); });
}

void TMainProg::btnCopyQuestionClick()
{
    // result is declared outside the lambda so it can be read after guarded returns. If the call
    // never assigns it, it keeps its default value.
    DuplicationResult result;
    guarded([this, &result] { result = quillon::btnCopyQuestionClick(*Data()); });
    // Placed outside guarded, so the cursor is reset whether or not the copy finished.
    SetCursor(CursorShape::Default);
    // Only a confirmed copy refreshes the editor state.
    if (result.confirmed)
        RefreshEditorState();
}

} // namespace quillon
