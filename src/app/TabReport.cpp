#include "UMainProg.h"

#include "Pictures.h"
#include "UDataModule.h"
#include "VersInfo.h"

namespace quillon {

namespace {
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
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(11);
    RichEdit1->setFont(mono);
    Panel6->layout()->addWidget(PanelReport);
    Panel6->layout()->addWidget(RichEdit1);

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
}

void TMainProg::BuildTabWorkSheet()
{
    TabWorkSheet = NewTabSheet(PageControl1, QStringLiteral("TabWorkSheet"), QStringLiteral("Worksheet"));
    BoxWorkSheet = NewBoxWithPanel(TabWorkSheet, QStringLiteral("BoxWorkSheet"), QStringLiteral("Panel7"), &Panel7, 5);
    PanelWorkSheet = new Panel(QStringLiteral("PanelWorkSheet"), Panel7);
    PanelWorkSheet->setFixedHeight(61);
    DBGridWorkSheet = new WorksheetGrid(&Data()->TWorksheet, QStringLiteral("DBGridWorkSheet"), Panel7);
    DBGridWorkSheet->setSelectionMode(QAbstractItemView::NoSelection);
    Panel7->layout()->addWidget(PanelWorkSheet);
    Panel7->layout()->addWidget(DBGridWorkSheet);
    static_cast<QBoxLayout*>(Panel7->layout())->addStretch();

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
    Label33->hide();
    BtnRunWorksheet = button(PanelWorkSheet, QStringLiteral("BtnRunWorksheet"), QStringLiteral("Run"), 450, 20);
    BtnSave = button(PanelWorkSheet, QStringLiteral("BtnSave"), QStringLiteral("Save"), 530, 20);
    ProgressBar1 = new QProgressBar(PanelWorkSheet);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();
    WireTabWorkSheet();
}

void TMainProg::BuildBottomStrip()
{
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
    Image1->setPixmap(MakerLogo(90, 14));
    Image1->setGeometry(690, 5, 90, 14);
    Image1->setToolTip(MakerWebSite());
    connect(lblCopyright, &ClickLabel::clicked, this, &TMainProg::lblCopyrightClick);
    connect(Image1, &ClickLabel::clicked, this, &TMainProg::Image1Click);
}

} // namespace quillon
