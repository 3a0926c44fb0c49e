/*
 * Lays out the main window's panels by hand whenever it resizes, placing and sizing each control
 * from the edges of its neighbours and its panel. FormResize walks the panels in a fixed order,
 * because later controls are placed from the positions earlier ones were just given. It then calls
 * AlignLabels to line each caption up with its box and FitTabTitles to make the tab titles fit.
 * Finally FitGridColumns stretches the grids' columns over their spare width, with
 * FixDBGridColumnsWidth doing the sharing and each field's tag acting as its column's minimum
 * width.
 */
#include "UMainProg.h"

#include "AppState.h"
#include "UDataModule.h"

#include <QHeaderView>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTextDocument>

namespace quillon {

namespace {
// The x just past a widget's right edge, which is where the next widget in a row starts.
int right(const QWidget* w)
{
    return w->x() + w->width();
}
void setLeft(QWidget* w, int left)
{
    w->move(left, w->y());
}
void setWidth(QWidget* w, int width)
{
    // A negative width from the arithmetic below is clamped to 0.
    w->resize(qMax(0, width), w->height());
}
const QWidget* wider(const QWidget* preferred, const QWidget* other)
{
    // On a tie the preferred widget is returned.
    return preferred->width() < other->width() ? other : preferred;
}
// A group box's client width, measured as its contents inside the frame.
int clientWidth(const QGroupBox* box)
{
    return box->contentsRect().width();
}
} // namespace

void TMainProg::FormResize()
{
    // A nested call while a layout is running returns at once, and before Panel1 exists there is
    // nothing to lay out.
    if (m_inResize || !Panel1)
        return;
    m_inResize = true;

    // 1: bottom strip
    setLeft(Image1, Panel1->width() - Image1->width() - 10);
    Label30->move(right(lblCopyright) + (Image1->x() - Label30->width() - right(lblCopyright)) / 2,
                  (Panel1->height() - Label30->height()) / 2);

    // 2: Surveys
    {
        const int W = PanelSurveys->width();
        setLeft(DBEdit1, right(Label2) + 5);
        // The edit takes half of what is left once the margins and the Duplicate button are taken
        // off, and the button then sits 5 to its right.
        setWidth(DBEdit1, (W - DBEdit1->x() - 5 - DuplicateSurvey->width() - 10) * 50 / 100);
        setLeft(DuplicateSurvey, right(DBEdit1) + 5);
        DBMemo1->setGeometry(DBEdit1->x(), DBMemo1->y(), DBEdit1->width(), DBMemo1->height());
        setLeft(USAFlag, W - USAFlag->width() - 10);
        setLeft(BrazilFlag, USAFlag->x() - USAFlag->width() - 5);
        // The database box takes 40% of the panel and is kept 10 pixels from its right edge; its
        // buttons are laid inside it from its own width B.
        setWidth(BoxDatabase, W * 40 / 100);
        setLeft(BoxDatabase, W - BoxDatabase->width() - 10);
        const int B = BoxDatabase->width();
        setWidth(LabeledEdit2, B - LabeledEdit2->x() - SpeedButton5->width() - 15);
        setLeft(SpeedButton5, right(LabeledEdit2) + 5);
        // The three buttons are stacked leftwards from the box's right edge with no gap between
        // them.
        setLeft(BitBtn3, B - BitBtn3->width() - 10);
        setLeft(BitBtn2, BitBtn3->x() - BitBtn2->width());
        setLeft(BitBtn1, BitBtn2->x() - BitBtn1->width());
    }

    // 3: Questions
    {
        const int W = PanelQuestions->width();
        setLeft(DBEdit2, right(Label5) + 5);
        setWidth(DBEdit2, (W - DBEdit2->x() - 10) * 50 / 100);
        setLeft(edtQSeq, DBEdit2->x());
        setLeft(SpeedButton1, right(edtQSeq) + 5);
        setLeft(SpeedButton2, right(SpeedButton1));
        setLeft(Label34, right(SpeedButton2) + 10);
        for (QWidget* w : {static_cast<QWidget*>(DBMemo2), static_cast<QWidget*>(DBLookupComboBox1)})
            w->setGeometry(DBEdit2->x(), w->y(), DBEdit2->width(), w->height());
        setLeft(DBCheckBox2, DBEdit2->x());
        setLeft(Label19, right(DBCheckBox2) + 10);
        setLeft(DBEdit9, right(Label19) + 5);
        // DBEdit9 runs from just past its caption to DBEdit2's right edge, so both boxes end on
        // the same line.
        setWidth(DBEdit9, right(DBEdit2) - DBEdit9->x());
        setLeft(DBCheckBox1, DBEdit2->x());
    }

    // 4: Choices
    {
        const int W = PanelChoices->width();
        // The edit starts after the wider of the two captions, so that it clears both of them.
        setLeft(DBEdit4, right(wider(Label8, Label6)) + 5);
        setWidth(DBEdit4, (W - DBEdit4->x() - 10) * 50 / 100);
        setLeft(edtCSeq, DBEdit4->x());
        setLeft(SpeedButton3, right(edtCSeq) + 5);
        setLeft(SpeedButton4, right(SpeedButton3));
        setLeft(LabelChoices, right(SpeedButton4) + 10);
        DBMemo3->setGeometry(DBEdit4->x(), DBMemo3->y(), DBEdit4->width(), DBMemo3->height());
    }

    // 5: Conditionals
    {
        const int W = PanelConditionals->width();
        setLeft(DBLookupComboBox2, right(wider(Label11, Label9)) + 5);
        setWidth(DBLookupComboBox2, (W - DBLookupComboBox2->x() - 10) * 50 / 100);
        for (QWidget* w : {DBLookupComboBox3, DBLookupComboBox4})
            w->setGeometry(DBLookupComboBox2->x(), w->y(), DBLookupComboBox2->width(), w->height());
    }

    // 6: Complete
    {
        const QRect c = PanelComplete->contentsRect();
        const int left = right(lblIntroduction) + 5;
        // The introduction and closing editors share equally the height left over after the
        // navigator and 30 pixels: with 400 inside and a 30 high navigator each gets
        // (400-60)/2=170.
        const int h = (c.height() - (DBNavigatorComplete->height() + 30)) / 2;
        edtIntroduction->setGeometry(left, edtIntroduction->y(), c.width() - left - 10, qMax(0, h));
        // The closing editor sits 5 below the introduction and takes the same width and height;
        // its caption follows it down.
        edtClosing->setGeometry(left, edtIntroduction->y() + edtIntroduction->height() + 5, edtIntroduction->width(),
                                edtIntroduction->height());
        lblClosing->move(lblClosing->x(), edtClosing->y());
    }

    // 7: Operators
    {
        const int W = PanelOperators->width();
        setLeft(cmbUser, right(wider(Label13, Label18)) + 5);
        setWidth(cmbUser, (W - cmbUser->x() - 10) * 50 / 100);
        setLeft(DBEdit8, cmbUser->x());
        setLeft(Label21, right(DBEdit8) + 10);
        setLeft(Edit1, right(Label21) + 5);
        DBEdit5->setGeometry(cmbUser->x(), DBEdit5->y(), cmbUser->width(), DBEdit5->height());
        setLeft(DBEdit6, cmbUser->x());
        setLeft(Label22, right(cmbUser) + 10);
        setLeft(Label23, Label22->x());
        setLeft(DBText1, right(wider(Label23, Label22)) + 5);
        setLeft(DBText2, DBText1->x());
        setLeft(DBMemo6, DBText1->x());
        setWidth(DBMemo6, W - DBMemo6->x() - 10);
    }

    // 8: Synchronization
    {
        const int W = PanelSync->width();
        // the two choices are never cut, whatever the language and the font
        setWidth(grpSync, qMax(421, grpSync->sizeHint().width()));
        setWidth(BoxUserId, W * 40 / 100);
        setLeft(BoxUserId, W - BoxUserId->width());
        // When a 40% box would overlap the choices, it is pushed 10 past them and shrinks to end
        // at the panel's edge.
        if (BoxUserId->x() < right(grpSync) + 10) {
            setLeft(BoxUserId, right(grpSync) + 10);
            setWidth(BoxUserId, W - BoxUserId->x());
        }
        const int B = BoxUserId->width();
        // The two edits split the box's width less 30: with B=300 each is 135, and LabeledEdit3
        // starts at 300-135-10=155.
        setWidth(LabeledEdit1, (B - 30) / 2);
        setWidth(LabeledEdit3, (B - 30) / 2);
        setLeft(LabeledEdit3, B - LabeledEdit1->width() - 10);
        LabeledEdit1Label->move(LabeledEdit1->x(), LabeledEdit1Label->y());
        LabeledEdit3Label->move(LabeledEdit3->x(), LabeledEdit3Label->y());
    }

    // 9, 10: Report and Worksheet rows
    auto row = [](std::initializer_list<QWidget*> chain) {
        QWidget* prev = nullptr;
        for (QWidget* w : chain) {
            if (prev)
                setLeft(w, right(prev) + 5);
            prev = w;
        }
    };
    // the row of a period box sits inside the frame, below its title, with a margin all round
    auto frameRow = [](QGroupBox* box, std::initializer_list<QWidget*> chain) {
        const QRect inside = box->contentsRect();
        const int margin = 3;
        const int rowHeight = 21;
        const int top = inside.top() + margin;
        for (QWidget* w : chain)
            w->move(w->x(), top + (rowHeight - w->height()) / 2);
        const int frameBelow = box->height() - 1 - inside.bottom();
        box->resize(box->width(), top + rowHeight + margin + frameBelow);
    };
    // The rows are first placed vertically inside their frames and then chained horizontally,
    // before each box is widened to fit its row.
    frameRow(GroupBox1, {Label25, DateTimePicker1, Label26, DateTimePicker2, Label27, BtnAllDatesReport});
    frameRow(GroupBox2, {Label24, DateTimePicker3, Label28, DateTimePicker4, Label29, BtnAllDatesWorksheet});
    row({Label25, DateTimePicker1, Label26, DateTimePicker2, Label27, BtnAllDatesReport});
    // The box's width is the row's end plus 10, plus the frame's own share of the width (outer
    // width less client width).
    GroupBox1->resize(right(BtnAllDatesReport) + 10 + (GroupBox1->width() - clientWidth(GroupBox1)),
                      GroupBox1->height());
    // The report buttons follow the resized box, so they must come after it.
    setLeft(BtnRunReport, right(GroupBox1) + 10);
    setLeft(BtnPrint, right(BtnRunReport) + 5);
    setLeft(BtnExport, right(BtnPrint) + 5);
    row({Label24, DateTimePicker3, Label28, DateTimePicker4, Label29, BtnAllDatesWorksheet});
    GroupBox2->resize(right(BtnAllDatesWorksheet) + 10 + (GroupBox2->width() - clientWidth(GroupBox2)),
                      GroupBox2->height());
    setLeft(SPSSCompatible, right(GroupBox2) + 10);
    // the check box on the buttons' middle line, the Esc notice below it
    SPSSCompatible->move(SPSSCompatible->x(),
                         BtnRunWorksheet->y() + (BtnRunWorksheet->height() - SPSSCompatible->height()) / 2);
    Label33->move(SPSSCompatible->x(), SPSSCompatible->y() + SPSSCompatible->height() + 2);
    // The worksheet button follows the check box, and the Esc notice shares the check box's x.
    setLeft(BtnRunWorksheet, right(SPSSCompatible) + 10);
    setLeft(BtnSave, right(BtnRunWorksheet) + 5);
    // The progress bar is a 7 pixel strip spanning the bottom of the worksheet panel.
    ProgressBar1->setGeometry(0, PanelWorkSheet->height() - 7, PanelWorkSheet->width(), 7);

    AlignLabels();
    FitTabTitles();
    // The guard is cleared before the grids are fitted, so FitGridColumns runs outside it.
    m_inResize = false;
    // 11
    FitGridColumns();
}

void TMainProg::AlignLabels()
{
    // A box may appear in more than one pair, as edtQSeq does with Label17 and Label34, which puts
    // every caption on the same line.
    const std::pair<QLabel*, QWidget*> pairs[] = {
        {Label1, DBEdit1},
        {Label2, DBMemo1},
        {Label17, edtQSeq},
        {Label34, edtQSeq},
        {Label3, DBEdit2},
        {Label4, DBMemo2},
        {Label5, DBLookupComboBox1},
        {Label19, DBEdit9},
        {Label6, edtCSeq},
        {LabelChoices, edtCSeq},
        {Label7, DBEdit4},
        {Label8, DBMemo3},
        {Label9, DBLookupComboBox2},
        {Label10, DBLookupComboBox3},
        {Label11, DBLookupComboBox4},
        {lblIntroduction, edtIntroduction},
        {lblClosing, edtClosing},
        {Label12, cmbUser},
        {Label18, DBEdit8},
        {Label21, Edit1},
        {Label13, DBEdit5},
        {Label14, DBEdit6},
        {Label25, DateTimePicker1},
        {Label26, DateTimePicker2},
        {Label27, DateTimePicker2},
        {Label24, DateTimePicker3},
        {Label28, DateTimePicker4},
        {Label29, DateTimePicker4},
    };
    for (const auto& [label, box] : pairs) {
        // a one-line box centres its text; a memo starts its first line below its frame and margin
        int centre = box->y() + box->height() / 2;
        if (auto* memo = qobject_cast<QPlainTextEdit*>(box))
            centre = memo->y() + memo->frameWidth() + int(memo->document()->documentMargin()) +
                     memo->fontMetrics().height() / 2;
        label->move(label->x(), centre - label->height() / 2);
    }
}

namespace {
// The tabs' own spacing, made narrower when the row of titles is short of room.
class TabSpacingStyle : public QProxyStyle
{
public:
    // Any value below 0 leaves the style's own tab spacing in place.
    int spacing = -1; // the style's own
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_TabBarTabHSpace && spacing >= 0)
            return spacing;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};
} // namespace

void TMainProg::FitTabTitles()
{
    QTabBar* bar = PageControl1->tabBar();
    // The proxy style is created on the first call and parented to the bar, so it is deleted along
    // with the bar; later calls find it again through the cast.
    auto* style = dynamic_cast<TabSpacingStyle*>(bar->style());
    if (!style) {
        style = new TabSpacingStyle;
        style->setParent(bar);
        bar->setStyle(style);
    }
    // 4 pixels of the tab control's width are kept out of the room the titles may use.
    const int room = PageControl1->width() - 4;
    // first the spacing around the titles narrows, then their type shrinks, never below 11 pixels
    struct Step
    {
        int spacing;
        int pixelSize;
    };
    // The steps are tried in order and the first one whose tab row fits is kept; when none fits,
    // the last one stays. Each call starts again from the first step, so the titles grow back when
    // the window widens.
    const Step steps[] = {{-1, 13}, {14, 13}, {10, 13}, {10, 12}, {8, 12}, {8, 11}, {6, 11}};
    for (const Step& step : steps) {
        QFont f = bar->font();
        // The font and the spacing are set only when they change, to spare needless relayouts of
        // the bar.
        if (f.pixelSize() != step.pixelSize) {
            f.setPixelSize(step.pixelSize);
            bar->setFont(f);
        }
        if (style->spacing != step.spacing) {
            style->spacing = step.spacing;
            bar->setIconSize(bar->iconSize()); // has the tabs measured again
        }
        if (bar->sizeHint().width() <= room)
            break;
    }
}

void TMainProg::FitGridColumns()
{
    // Nothing is fitted before the application is activated.
    if (!appState().Activated)
        return;
    TData* d = Data();
    // the title as the header draws it, padding included, so no title is ever cut
    auto minimumFromTitle = [](DBGrid* grid, std::initializer_list<const char*> names) {
        // Only the named fields get their title's width as their tag, and a non-zero tag both
        // marks a column as stretchable and sets its minimum width in FixDBGridColumnsWidth.
        for (int c = 0; c < grid->columnCountShown(); ++c)
            if (Field* f = grid->columnField(c))
                for (const char* n : names)
                    if (f->name == QLatin1String(n))
                        f->tag = grid->titleWidth(c);
    };
    if (d->TConditionals.active()) {
        minimumFromTitle(DBGridConditionals, {"QuestionBase", "WhenChoices", "JumpToQuestion"});
        FixDBGridColumnsWidth(DBGridConditionals);
        // The viewport is repainted so that the new widths show at once.
        DBGridConditionals->viewport()->update();
    }
    if (d->TOperators.active()) {
        minimumFromTitle(DBGridOperators, {"User", "Location"});
        FixDBGridColumnsWidth(DBGridOperators);
        DBGridOperators->viewport()->update();
    }
    if (d->QResponses.active()) {
        FixDBGridColumnsWidth(DBGridResponses);
        DBGridResponses->viewport()->update();
    }
    // its date-time column follows the language's format
    DBGridWorkSheet->fitColumns();
}

void TMainProg::FixDBGridColumnsWidth(DBGrid* grid)
{
    const int columns = grid->columnCountShown();
    // used adds up the 1 pixel start, every column's width, one grid line per column when lines
    // are shown, 11 for a visible row header, and a scroll bar's width when the dataset is open
    // but empty.
    int used = 1;
    int stretched = 0;
    for (int c = 0; c < columns; ++c) {
        used += grid->columnWidth(c);
        if (Field* f = grid->columnField(c); f && f->tag != 0)
            ++stretched;
    }
    if (grid->showGrid())
        used += columns;
    if (grid->verticalHeader()->isVisible())
        used += 11;
    if (grid->dataset()->active() && grid->dataset()->isEmpty())
        used += grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid);
    // A grid with no tagged column keeps its widths as they are.
    if (stretched == 0)
        return;
    const int spare = grid->clientWidth() - used;
    // The spare width is shared equally among the tagged columns: 100 over 3 columns gives 33
    // each, with 1 over. A negative spare shrinks them instead, but never below their tag.
    const int share = spare / stretched;
    const int remainder = spare % stretched;
    for (int c = 0; c < columns; ++c) {
        Field* f = grid->columnField(c);
        if (!f || f->tag == 0)
            continue;
        int w = grid->columnWidth(c) + share;
        if (w < f->tag)
            w = f->tag;
        // The remainder goes only to the last shown column, and only when that column is itself
        // tagged.
        if (c == columns - 1)
            w += remainder;
        grid->setColumnWidthKept(c, w);
    }
}

} // namespace quillon
