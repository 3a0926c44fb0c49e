#include "UMainProg.h"

#include <QHBoxLayout>

namespace quillon {

void TMainProg::BuildTabSync()
{
    TabSync = NewTabSheet(PageControl1, QStringLiteral("TabSync"), QStringLiteral("Synchronization"));
    BoxSync = NewBoxWithPanel(TabSync, QStringLiteral("BoxSync"), QStringLiteral("Panel5"), &Panel5, 5);
    PanelSync = new Panel(QStringLiteral("PanelSync"), Panel5);
    PanelSync->setFixedHeight(86);
    MemoSync = new QPlainTextEdit(Panel5);
    MemoSync->setObjectName(QStringLiteral("MemoSync"));
    MemoSync->setReadOnly(true);
    Panel5->layout()->addWidget(PanelSync);
    Panel5->layout()->addWidget(MemoSync);

    grpSync = new QGroupBox(QStringLiteral(" Synchronization "), PanelSync);
    grpSync->setObjectName(QStringLiteral("grpSync"));
    grpSync->setGeometry(0, 0, 421, 41);
    auto* row = new QHBoxLayout(grpSync);
    row->setContentsMargins(8, 2, 8, 2);
    grpSyncItem0 = new QRadioButton(QStringLiteral("Upload Survey's Questions to Web"), grpSync);
    grpSyncItem0->setObjectName(QStringLiteral("grpSyncItem0"));
    grpSyncItem1 = new QRadioButton(QStringLiteral("Download Responses from Web"), grpSync);
    grpSyncItem1->setObjectName(QStringLiteral("grpSyncItem1"));
    row->addWidget(grpSyncItem0);
    row->addWidget(grpSyncItem1);

    BtnActivate = new QPushButton(QStringLiteral("Activate"), PanelSync);
    BtnActivate->setObjectName(QStringLiteral("BtnActivate"));
    BtnActivate->setGeometry(5, 50, 85, 25);
    BtnDeactivate = new QPushButton(QStringLiteral("Deactivate"), PanelSync);
    BtnDeactivate->setObjectName(QStringLiteral("BtnDeactivate"));
    BtnDeactivate->setGeometry(95, 50, 85, 25);

    BoxUserId = new QGroupBox(QStringLiteral(" Norvane's User "), PanelSync);
    BoxUserId->setObjectName(QStringLiteral("BoxUserId"));
    BoxUserId->setGeometry(451, 0, 295, 71);
    LabeledEdit1Label = NewLabel(BoxUserId, QStringLiteral("LabeledEdit1Label"), QStringLiteral("User's Id"), 10, 20);
    LabeledEdit1 = new QLineEdit(BoxUserId);
    LabeledEdit1->setObjectName(QStringLiteral("LabeledEdit1"));
    LabeledEdit1->setGeometry(10, 36, 130, 21);
    LabeledEdit3Label = NewLabel(BoxUserId, QStringLiteral("LabeledEdit3Label"), QStringLiteral("Password"), 155, 20);
    LabeledEdit3 = new QLineEdit(BoxUserId);
    LabeledEdit3->setObjectName(QStringLiteral("LabeledEdit3"));
    LabeledEdit3->setGeometry(155, 36, 130, 21);
    LabeledEdit3->setEchoMode(QLineEdit::Password);
}

} // namespace quillon
