/*
 * Builds the Responses tab, where the current survey's collection days are listed in a grid beside
 * a Delete button and status labels, and deletes the days chosen there. The grid shows Data()'s
 * QResponses query. ShowCollectionsReading starts a background read, and the collectionsRead
 * handler set up in WireTabResponses ends it. BtnDeleteClick takes the selected days and their
 * shown counts, holds import jobs and asks for confirmation. It then checks and re-selects through
 * SelectedCollectionsAsShown until the stored data matches, and only then deletes, compacts and
 * reopens. ImportJobsFinished rereads the list after imports.
 */
#include "UMainProg.h"

#include "AppState.h"
#include "Collections.h"
#include "EditorState.h"
#include "Errors.h"
#include "LanguageFormats.h"
#include "MessageDialog.h"
#include "SyncHold.h"
#include "UDataModule.h"
#include "UiHooks.h"

#include <QHBoxLayout>
#include <algorithm>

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
    // ExtendedSelection lets several days be picked at once; BtnDeleteClick reads them all through
    // selectedRows.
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
    // Label32 is the status line, shown only while collections are being read or deleted.
    Label32 = NewLabel(PanelResponses, QStringLiteral("Label32"), QString(), 10, 65);
    Label32->hide();
    AnimatedDelete = NewLabel(PanelResponses, QStringLiteral("AnimatedDelete"), QString(), 10, 85);
    AnimatedDelete->setToolTip(QStringLiteral("Deleting selected date collection..."));
    AnimatedDelete->hide();
    // Connections are made after every widget exists, since the handlers use Label32 and the grid.
    WireTabResponses();
}

void TMainProg::WireTabResponses()
{
    connect(BtnDelete, &QPushButton::clicked, this, &TMainProg::BtnDeleteClick);
    // Undoes what ShowCollectionsReading set up; an empty error string means the read succeeded.
    connect(Data(), &TData::collectionsRead, this, [this](const QString& error) {
        DBGridResponses->unsetCursor();
        Label32->hide();
        FitGridColumns();
        RefreshEditorState();
        if (!error.isEmpty()) {
            Beep();
            ShowException(error);
        }
    });
}

void TMainProg::ShowCollectionsReading()
{
    // counting a big survey's answers takes a moment: the window stays free meanwhile
    Label32->setText(tr2(QStringLiteral("Lendo as coletas..."), QStringLiteral("Reading the collections...")));
    Label32->show();
    DBGridResponses->setCursor(Qt::BusyCursor);
    Data()->ReadCollectionsInBackground();
}

void TMainProg::BtnDeleteClick()
{
    TData* d = Data();
    const bool pt = isPortuguese();
    const QString confirm = pt ? QStringLiteral("Apagar todos os dados coletados nas datas selecionadas?")
                               : QStringLiteral("Delete all data collection for the selected dates?");
    QModelIndexList selected = DBGridResponses->selectionModel()->selectedRows();
    // Rows are read from QResponses below, so a closed query is treated like an empty selection.
    if (selected.isEmpty() || !d->QResponses.active()) {
        Beep();
        MessageDialog(pt ? QStringLiteral("Nenhuma coleta selecionada!") : QStringLiteral("No collection selected!"),
                      mtError, mbOK, 0);
        Label32->hide();
        return;
    }
    // the days in the order the grid shows them, with the answer counts it shows for them
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QList<QDate> days;
    QHash<QDate, qint64> shown;
    for (const QModelIndex& index : selected) {
        const QDate day = d->QResponses.valueAt(index.row(), QStringLiteral("Collection")).toDate();
        days << day;
        shown.insert(day, d->QResponses.valueAt(index.row(), QStringLiteral("Records")).toLongLong());
    }
    // From the question on, import jobs wait: nothing is added to a day between the check below
    // and its deletion.
    const SyncHold hold(Sync());
    if (MessageDialog(confirm, mtConfirmation, mbYes | mbNo, 0) != mrYes) {
        Label32->hide();
        return;
    }
    // The list may be older than what is stored (an import, another program on the same data):
    // what is deleted must be what the user saw, so changed days are shown and asked about again.
    try {
        // Each failed check narrows days to those still listed and selects them again; the loop
        // ends on a match, on an empty list, or when the user declines.
        while (!SelectedCollectionsAsShown(days, shown)) {
            Beep();
            if (days.isEmpty()) {
                MessageDialog(
                    tr2(QStringLiteral("As coletas selecionadas não existem mais; a lista foi atualizada."),
                        QStringLiteral("The selected collections no longer exist; the list has been updated.")),
                    mtWarning, mbOK, 0);
                Label32->hide();
                RefreshEditorState();
                return;
            }
            if (MessageDialog(
                    tr2(QStringLiteral("As coletas das datas selecionadas mudaram desde que a lista foi mostrada; a "
                                       "lista foi atualizada. Apagar todos os dados coletados nas datas selecionadas?"),
                        QStringLiteral("The collections of the selected dates changed since the list was shown; the "
                                       "list has been updated. Delete all data collection for the selected dates?")),
                    mtConfirmation, mbYes | mbNo, 0) != mrYes) {
                Label32->hide();
                return;
            }
        }
    } catch (const QuillonError& e) {
        Beep();
        ShowException(e.message(), e.helpContext());
        return;
    }

    // busy: only this tab is reachable, its controls wait
    LongOperation = true;
    SetCursor(CursorShape::SqlWait);
    for (int i = 0; i < PageControl1->count(); ++i)
        if (PageControl1->widget(i) != TabResponses)
            PageControl1->setTabVisible(i, false);
    for (QWidget* w :
         {static_cast<QWidget*>(DBGridResponses), static_cast<QWidget*>(Label31), static_cast<QWidget*>(BtnDelete)})
        w->setEnabled(false);
    AnimatedDelete->show();
    // Lets the hidden tabs and the animation paint before the deletion blocks the window.
    ProcessPendingEvents();

    // Taken before deleting, so the same survey can be located again after compaction reopens the
    // tables.
    const qlonglong survey = d->CurrentSurveyId();
    QString failure;
    try {
        // For each day it is given, the callback moves QResponses to that day and shows its name
        // in Label32, pumping events so the progress shows.
        DeleteCollections(d->Conn, survey, days, [this, d, pt](const QDate& day) {
            d->QResponses.locate(QStringLiteral("Collection"), day);
            Label32->setText((pt ? QStringLiteral("Apagando coletas de ") : QStringLiteral("Deleting collection of ")) +
                             ShortDate(day) + QStringLiteral("..."));
            Label32->adjustSize();
            Label32->show();
            ProcessPendingEvents();
        });
    } catch (const QuillonError& e) {
        // The error is kept rather than shown, so that the reopening and re-enabling below still
        // run.
        failure = e.message();
    }
    DBGridResponses->clearSelection();

    // compact the local file once, then the same survey again; what failed is shown after the
    // window is whole again
    try {
        if (appState().IsAccess) {
            d->CompactAndReopen();
            d->TSurveys.locate(QStringLiteral("RecId"), survey);
        }
        d->QResponses.close();
        d->OpenCollections();
    } catch (const QuillonError& e) {
        // A deletion error takes priority; a reopening error is reported only if the deletion
        // succeeded.
        if (failure.isEmpty())
            failure = e.message();
    }
    AnimatedDelete->hide();
    for (QWidget* w :
         {static_cast<QWidget*>(DBGridResponses), static_cast<QWidget*>(Label31), static_cast<QWidget*>(BtnDelete)})
        w->setEnabled(true);
    ProcessPendingEvents();
    LongOperation = false;
    RefreshEditorState();
    SetCursor(CursorShape::Default);
    Label32->hide();
    if (!failure.isEmpty()) {
        Beep();
        ShowException(failure);
    }
}

// Reads the stored collections into a map from day to record count. A selected day that is gone
// counts as -1, so a shown count of 120 fails against 135 and against a deleted day alike. On a
// full match it returns true and leaves the UI alone. Otherwise it refreshes the grid and selects
// the surviving days again. It then rewrites days and shown in grid order and returns false.
bool TMainProg::SelectedCollectionsAsShown(QList<QDate>& days, QHash<QDate, qint64>& shown)
{
    TData* d = Data();
    QHash<QDate, qint64> stored;
    for (const Collection& c : ReadCollections(d->Conn, d->CurrentSurveyId()))
        stored.insert(c.day, c.records);
    bool same = true;
    for (const QDate& day : std::as_const(days))
        if (stored.value(day, -1) != shown.value(day))
            same = false;
    if (same)
        return true;

    // the list as stored now, with the same days selected where they are still there
    d->QResponses.refresh();
    FitGridColumns();
    DBGridResponses->clearSelection();
    QList<QDate> kept;
    shown.clear();
    for (int row = 0; row < d->QResponses.recordCount(); ++row) {
        const QDate day = d->QResponses.valueAt(row, QStringLiteral("Collection")).toDate();
        // Days that disappeared are dropped; days that are new in the list stay unselected.
        if (!days.contains(day))
            continue;
        kept << day;
        shown.insert(day, d->QResponses.valueAt(row, QStringLiteral("Records")).toLongLong());
        DBGridResponses->selectionModel()->select(DBGridResponses->model()->index(row, 0),
                                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    days = kept;
    return false;
}

void TMainProg::ImportJobsFinished()
{
    // The flag is cleared at once, so repeated calls do nothing until imports are seen again.
    if (!m_importsSeen)
        return;
    m_importsSeen = false;
    TData* d = Data();
    if (!d || !d->Conn.isConnected())
        return;
    guarded([this, d] {
        // Counts are reread only when the list is open.
        if (d->QResponses.active())
            ShowCollectionsReading();
        // The survey's first collections bring its Responses tab; a full refresh only then, since
        // it also moves the focus to the tab's first box.
        const EditorState state = ComputeEditorState(*d, CurrentEditorInputs());
        // A full refresh happens only when the computed visibility of the Responses tab differs
        // from what the page control shows.
        if (state.isTabVisible(QStringLiteral("TabResponses")) !=
            PageControl1->isTabVisible(PageControl1->indexOf(TabResponses)))
            RefreshEditorState();
    });
}

} // namespace quillon
