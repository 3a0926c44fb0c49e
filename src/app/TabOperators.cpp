/*
 * Builds the Operators tab and handles its events, with every editor bound to TOperators except
 * the password confirmation box. Unlike the other tabs, there is no box: the grid and the panel go
 * straight into the tab sheet's layout. FillOperatorUsers merges the users the data module knows
 * with those the User box already offers.
 */
#include "UMainProg.h"

#include "EditorState.h"
#include "UDataModule.h"

#include <QRegularExpressionValidator>

namespace quillon {

void TMainProg::BuildTabOperators()
{
    TData* d = Data();
    Dataset* o = &d->TOperators;
    TabOperators = NewTabSheet(PageControl1, QStringLiteral("TabOperators"), QStringLiteral("Operators"));
    // The grid and panel are added directly to TabOperators' layout, so NewTabSheet must give the
    // sheet a layout.
    DBGridOperators = new DBGrid(o, QStringLiteral("DBGridOperators"), TabOperators);
    PanelOperators = new Panel(QStringLiteral("PanelOperators"), TabOperators);
    PanelOperators->setFixedHeight(143);
    TabOperators->layout()->addWidget(DBGridOperators);
    TabOperators->layout()->addWidget(PanelOperators);

    QWidget* p = PanelOperators;
    Label12 = NewLabel(p, QStringLiteral("Label12"), QStringLiteral("User:"), 10, 10);
    cmbUser = new DBComboBox(o, QStringLiteral("User"), QStringLiteral("cmbUser"), p);
    cmbUser->setGeometry(75, 10, 340, 21);
    cmbUser->setFieldSize(50);
    Label18 = NewLabel(p, QStringLiteral("Label18"), QStringLiteral("Password:"), 10, 35);
    DBEdit8 = new DBEdit(o, QStringLiteral("Password"), QStringLiteral("DBEdit8"), p);
    DBEdit8->setGeometry(75, 35, 95, 21);
    // Password echo hides the typed characters.
    DBEdit8->setEchoMode(QLineEdit::Password);
    DBEdit8->setFieldSize(10);
    Label21 = NewLabel(p, QStringLiteral("Label21"), QStringLiteral("Confirm Password:"), 185, 35);
    // A plain QLineEdit bound to no field: its text lives only in the widget and is never written
    // to TOperators.
    Edit1 = new QLineEdit(p);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(285, 35, 95, 21);
    Edit1->setEchoMode(QLineEdit::Password);
    // the confirmation can never match a longer text than the password box takes
    Edit1->setMaxLength(10);
    Label13 = NewLabel(p, QStringLiteral("Label13"), QStringLiteral("Location:"), 10, 60);
    DBEdit5 = new DBEdit(o, QStringLiteral("Location"), QStringLiteral("DBEdit5"), p);
    DBEdit5->setGeometry(75, 60, 340, 21);
    DBEdit5->setFieldSize(50);
    Label14 = NewLabel(p, QStringLiteral("Label14"), QStringLiteral("Target:"), 10, 85);
    DBEdit6 = new DBEdit(o, QStringLiteral("Target"), QStringLiteral("DBEdit6"), p);
    DBEdit6->setGeometry(75, 85, 35, 21);
    // a collection target is a count
    DBEdit6->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), DBEdit6));
    Label22 = NewLabel(p, QStringLiteral("Label22"), QStringLiteral("Serial No.:"), 430, 10);
    // DBText shows Serial and LastSync read-only. The operator never types them on this tab.
    DBText1 = new DBText(o, QStringLiteral("Serial"), QStringLiteral("DBText1"), p);
    DBText1->setGeometry(485, 10, 120, 13);
    Label23 = NewLabel(p, QStringLiteral("Label23"), QStringLiteral("Last Sync:"), 430, 25);
    DBText2 = new DBText(o, QStringLiteral("LastSync"), QStringLiteral("DBText2"), p);
    DBText2->setGeometry(485, 25, 160, 13);
    // Log is shown read-only, without a frame and without taking focus. Its scroll bar appears
    // only when the text overflows the box.
    DBMemo6 = new DBMemo(o, QStringLiteral("Log"), QStringLiteral("DBMemo6"), p);
    DBMemo6->setGeometry(430, 40, 176, 61);
    DBMemo6->setFrameShape(QFrame::NoFrame);
    DBMemo6->setReadOnly(true);
    DBMemo6->setFocusPolicy(Qt::NoFocus);
    DBMemo6->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    DBNavigatorOperators = new DBNavigator(o, QStringLiteral("DBNavigatorOperators"), p);
    PanelOperators->setBottomWidget(DBNavigatorOperators);
}

void TMainProg::DBGridOperatorsCellClick()
{
    RefreshEditorState();
}

void TMainProg::FillOperatorUsers()
{
    // The list only grows: every user seen since start-up stays offered.
    cmbUser->setItemsKeepingText(quillon::FillOperatorUsers(*Data(), cmbUser->items()));
}

} // namespace quillon
