#include "UMainProg.h"

#include "UDataModule.h"

#include <QHBoxLayout>

namespace quillon {

void TMainProg::BuildTabResponses()
{
    TData* d = Data();
    TabResponses = NewTabSheet(PageControl1, QStringLiteral("TabResponses"), QStringLiteral("Responses"));
    BoxResponses = new QGroupBox(QStringLiteral("BoxResponses"), TabResponses);
    BoxResponses->setObjectName(QStringLiteral("BoxResponses"));
    TabResponses->layout()->addWidget(BoxResponses);
    auto* row = new QHBoxLayout(BoxResponses);
    row->setContentsMargins(5, 5, 5, 5);
    DBGridResponses = new DBGrid(&d->QResponses, QStringLiteral("DBGridResponses"), BoxResponses);
    DBGridResponses->setFixedWidth(201);
    DBGridResponses->setSelectionMode(QAbstractItemView::ExtendedSelection);
    PanelResponses = new Panel(QStringLiteral("PanelResponses"), BoxResponses);
    row->addWidget(DBGridResponses);
    row->addWidget(PanelResponses, 1);

    Label31 = NewLabel(PanelResponses, QStringLiteral("Label31"),
                       QStringLiteral("Select the date(s) to delete the collection."), 10, 10);
    BtnDelete = new QPushButton(QStringLiteral("Delete"), PanelResponses);
    BtnDelete->setObjectName(QStringLiteral("BtnDelete"));
    BtnDelete->setGeometry(10, 30, 75, 25);
    Label32 = NewLabel(PanelResponses, QStringLiteral("Label32"), QString(), 10, 65);
    Label32->hide();
    AnimatedDelete = NewLabel(PanelResponses, QStringLiteral("AnimatedDelete"), QString(), 10, 85);
    AnimatedDelete->setToolTip(QStringLiteral("Deleting selected date collection..."));
    AnimatedDelete->hide();
}

} // namespace quillon
