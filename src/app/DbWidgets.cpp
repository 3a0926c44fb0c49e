/*
 * Qt widgets bound to a Dataset: a read-only table model and grid, a ten-button record navigator,
 * and single-field editors that share a FieldLink. Dataset signals for rows, state, current record
 * and values drive model resets, grid selection, button enabling and editor redisplay. User input
 * goes back through Dataset::moveTo, the navigator actions and FieldLink::write. The flags
 * m_syncing, m_writing, m_showing and m_filling mark changes a widget makes itself, so its own
 * handlers do not echo them back. QuillonError thrown by dataset calls in grid and navigator
 * handlers is shown with ShowException instead of leaving the Qt signal handler.
 */
#include "DbWidgets.h"

#include "Errors.h"
#include "MessageDialog.h"
#include "Pictures.h"

#include <QHeaderView>
#include <QPainter>
#include <QResizeEvent>
#include <QTreeView>

namespace quillon {

// recNo is 1-based, because the delegate passes row + 1. Selection takes precedence over striping.
// Example: row 0 gives recNo 1 and a cream background; row 1 gives recNo 2 and the palette's Base.
RowColours DBGridDrawColorRow(int recNo, bool selected, const QPalette& palette)
{
    if (selected)
        return {palette.color(QPalette::Highlight), palette.color(QPalette::HighlightedText)};
    if (recNo % 2 == 1)
        return {QColor(255, 251, 240), palette.color(QPalette::Text)};
    return {palette.color(QPalette::Base), palette.color(QPalette::Text)};
}

// ---- model

DatasetModel::DatasetModel(Dataset* dataset, QObject* parent) : QAbstractTableModel(parent), m_ds(dataset)
{
    // Takes the first column snapshot before any signal is connected. A plain rebuild is enough
    // here because no view is attached yet.
    rebuild();
    // Rows or state changing, such as the dataset opening or closing, can change both the rows and
    // the column set, so the whole model is reset.
    connect(m_ds, &Dataset::rowsChanged, this, &DatasetModel::reset);
    connect(m_ds, &Dataset::stateChanged, this, &DatasetModel::reset);
    // the view's own handlers may hide fields after it has announced its rows
    connect(m_ds, &Dataset::currentChanged, this, [this] {
        if (visibleColumns() != m_columns)
            reset();
    });
    // A value edit repaints only the current row across all its columns; the changed field's name
    // is ignored. The bounds check skips the repaint when there is no current record or the model
    // has no columns.
    connect(m_ds, &Dataset::valueChanged, this, [this](const QString&) {
        const int row = m_ds->currentIndex();
        if (row >= 0 && row < rowCount() && columnCount() > 0)
            emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    });
}

// Returns indexes into fields() for the visible fields, in field order. An inactive dataset yields
// an empty list, which makes columnCount 0.
QVector<int> DatasetModel::visibleColumns() const
{
    QVector<int> columns;
    if (!m_ds->active())
        return columns;
    const QList<Field>& fields = m_ds->fields();
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].visible)
            columns.append(i);
    return columns;
}

void DatasetModel::rebuild()
{
    m_columns = visibleColumns();
}

void DatasetModel::reset()
{
    // The reset bracket must surround rebuild, so attached views never read m_columns halfway
    // through a change.
    beginResetModel();
    rebuild();
    endResetModel();
}

int DatasetModel::rowCount(const QModelIndex& parent) const
{
    // The row count is read live from the dataset rather than cached; it stays consistent because
    // rowsChanged resets the model.
    return parent.isValid() || !m_ds->active() ? 0 : m_ds->recordCount();
}

int DatasetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

Field* DatasetModel::fieldAt(int column) const
{
    // Returns null outside the cached columns or while the dataset is inactive. Callers such as
    // headerData and the grid's width code rely on this check.
    if (column < 0 || column >= m_columns.size() || !m_ds->active())
        return nullptr;
    return &m_ds->fields()[m_columns[column]];
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const
{
    // Guards against the cached columns and the live row count, so a view repainting between a
    // dataset change and the model reset gets an empty value.
    if (!index.isValid() || index.column() >= m_columns.size() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole)
        return m_ds->displayText(index.row(), m_columns[index.column()]);
    if (role == Qt::TextAlignmentRole) {
        const Field& f = m_ds->fields()[m_columns[index.column()]];
        // Numbers are right-aligned, but Boolean, though treated as numeric, stays left-aligned
        // like text.
        if (isNumericType(f.type) && f.type != FieldType::Boolean)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Falls back to the field's name when it has no display label.
    if (Field* f = fieldAt(section))
        return f->displayLabel.isEmpty() ? f->name : f->displayLabel;
    return {};
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void DatasetModel::refreshHeaders()
{
    // If field visibility changed, the column count itself differs and only a full reset is
    // correct. Otherwise a header repaint over all columns re-reads the titles.
    if (visibleColumns() != m_columns) {
        reset();
        return;
    }
    if (columnCount() > 0)
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

// ---- grid

void DBGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    // Draws the cell itself instead of calling the base paint: a full-cell background fill and
    // elided text only, with no focus frame or decoration.
    initStyleOption(&opt, index);
    const bool selected = opt.state & QStyle::State_Selected;
    // Adds one to turn the 0-based model row into the 1-based record number DBGridDrawColorRow
    // expects.
    const RowColours c = DBGridDrawColorRow(index.row() + 1, selected, opt.palette);
    painter->save();
    painter->fillRect(opt.rect, c.background);
    painter->setPen(c.text);
    // Insets the text by 2 pixels on each side, and elides it to that narrower width so it never
    // touches the cell border.
    const QRect r = opt.rect.adjusted(2, 0, -2, 0);
    painter->drawText(r, int(opt.displayAlignment), opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, r.width()));
    painter->restore();
}

DBGrid::DBGrid(Dataset* dataset, const QString& objectName, QWidget* parent)
    : QTableView(parent), m_model(new DatasetModel(dataset, this))
{
    setObjectName(objectName);
    setModel(m_model);
    setItemDelegate(new DBGridDelegate(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    verticalHeader()->hide();
    // Row height is the font height plus 4 pixels of padding.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setMinimumSectionSize(8);
    setWordWrap(false);
    setCornerButtonEnabled(false);

    // A reset drops the selection and may change the columns, so widths are applied again and the
    // current record is reselected.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        applyWidths();
        followDataset();
    });
    connect(dataset, &Dataset::currentChanged, this, &DBGrid::followDataset);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) { userMoved(current); });
    // Records a width the user dragged, keyed by field name so it survives resets. Resizes made by
    // the grid's own code set m_syncing and are skipped.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        if (m_syncing)
            return;
        if (Field* f = columnField(column))
            m_widths[f->name] = size;
    });
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex&) { emit cellClicked(); });
    applyWidths();
    followDataset();
}

// Widths are kept per field name, not per column position, so they survive a reset that hides,
// shows or reorders columns.
void DBGrid::applyWidths()
{
    m_syncing = true;
    const QFontMetrics fm(font());
    for (int c = 0; c < m_model->columnCount(); ++c) {
        Field* f = columnField(c);
        // A width of -1 means the field has no stored width yet.
        int w = m_widths.value(f->name, -1);
        if (w < 0) {
            // Without a stored width, the width in characters is the field's displayWidth, else
            // its size capped at 40, else 10. Example: size 100 with a 7-pixel '0' gives 7 × 40 +
            // 4 = 284 pixels.
            int chars = f->displayWidth > 0 ? f->displayWidth : (f->size > 0 ? qMin(f->size, 40) : 10);
            w = fm.horizontalAdvance(QLatin1Char('0')) * chars + 4;
        }
        // A width taken under another language's title may be too narrow for this one.
        w = qMax(w, titleWidth(c));
        // The widened value is stored back, so a later reset starts from the width that fits the
        // title.
        m_widths[f->name] = w;
        setColumnWidth(c, w);
    }
    m_syncing = false;
}

void DBGrid::setColumnWidthKept(int column, int width)
{
    // Stored first, so the next applyWidths keeps this width, though still raised to the title's
    // width if that is wider.
    if (Field* f = columnField(column))
        m_widths[f->name] = width;
    m_syncing = true;
    setColumnWidth(column, width);
    m_syncing = false;
}

void DBGrid::refreshHeaders()
{
    // Titles must be refreshed before applyWidths, so titleWidth measures the new labels.
    m_model->refreshHeaders();
    applyWidths();
}

int DBGrid::titleWidth(int column) const
{
    return horizontalHeader()->sectionSizeHint(column);
}

void DBGrid::followDataset()
{
    Dataset* ds = dataset();
    // Row -1 stands for no current record, including an inactive dataset.
    const int row = ds->active() ? ds->currentIndex() : -1;
    // The selection changes below would otherwise reach userMoved and move the dataset back to the
    // row it is already on.
    m_syncing = true;
    if (row < 0 || row >= m_model->rowCount()) {
        selectionModel()->clearSelection();
    } else if (!selectionModel()->isRowSelected(row, QModelIndex()) || currentIndex().row() != row) {
        // Keeps the user's current column where there is one, else column 0.
        const QModelIndex idx = m_model->index(row, qMax(0, currentIndex().column()));
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(idx);
    }
    m_syncing = false;
}

void DBGrid::userMoved(const QModelIndex& current)
{
    // Ignores selection changes the grid made itself and invalid indexes.
    if (m_syncing || !current.isValid())
        return;
    Dataset* ds = dataset();
    if (!ds->active() || current.row() == ds->currentIndex())
        return;
    if (ds->isEditing()) {
        followDataset(); // the row being edited stays current until Post or Cancel
        return;
    }
    // moveTo may throw QuillonError. It is reported here because an exception must not leave a Qt
    // signal handler.
    try {
        ds->moveTo(current.row());
    } catch (const QuillonError& e) {
        ShowException(e.message(), e.helpContext());
    }
}

void DBGrid::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    // Emitted after the base handler, so listeners see the new viewport size.
    emit resized();
}

// ---- navigator

DBNavigator::DBNavigator(Dataset* dataset, const QString& objectName, QWidget* parent) : QWidget(parent), m_ds(dataset)
{
    setObjectName(objectName);
    // The order of these names fixes each button's index; Button(i) in the click handler and the
    // hint order both depend on it.
    static const char* names[ButtonCount] = {"nbFirst",  "nbPrior", "nbNext", "nbLast",   "nbInsert",
                                             "nbDelete", "nbEdit",  "nbPost", "nbCancel", "nbRefresh"};
    for (int i = 0; i < ButtonCount; ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(names[i]));
        b->setIcon(NavigatorGlyph(i));
        b->setAutoRaise(false);
        // The buttons never take focus, so when one is clicked the window's focus widget is still
        // the editor that was being typed in, which BtnClick relies on.
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, [this, i] { BtnClick(Button(i)); });
        m_buttons[i] = b;
    }
    setFixedHeight(25);
    // Enabling follows every dataset change that can affect it: state, rows and current record.
    connect(m_ds, &Dataset::stateChanged, this, &DBNavigator::updateButtons);
    connect(m_ds, &Dataset::rowsChanged, this, &DBNavigator::updateButtons);
    connect(m_ds, &Dataset::currentChanged, this, &DBNavigator::updateButtons);
    updateButtons();
}

void DBNavigator::setVisibleButtons(const QList<Button>& buttons)
{
    // Buttons not in the list are hidden, and the remaining ones share the full width again.
    for (int i = 0; i < ButtonCount; ++i)
        m_buttons[i]->setVisible(buttons.contains(Button(i)));
    layoutButtons();
}

void DBNavigator::setHints(const QStringList& hints)
{
    // Assigns hints by position; a shorter list leaves the remaining tooltips as they were, and
    // extra entries are ignored.
    for (int i = 0; i < ButtonCount && i < hints.size(); ++i)
        m_buttons[i]->setToolTip(hints[i]);
}

QStringList DBNavigator::hints() const
{
    QStringList list;
    for (QToolButton* b : m_buttons)
        list << b->toolTip();
    return list;
}

// An inactive dataset disables every button, because browse and editing are then both false. While
// editing, only Post and Cancel are on. Example: browsing 5 records on row 0, First and Prior are
// off while Next and Last are on; on row 4 it is the reverse.
void DBNavigator::updateButtons()
{
    const bool active = m_ds->active();
    const bool editing = active && m_ds->isEditing();
    const bool browse = active && !editing;
    const bool empty = !active || m_ds->isEmpty();
    const int row = active ? m_ds->currentIndex() : -1;
    const int last = active ? m_ds->recordCount() - 1 : -1;
    const bool canBack = browse && !empty && row > 0;
    const bool canForward = browse && !empty && row < last;
    m_buttons[nbFirst]->setEnabled(canBack);
    m_buttons[nbPrior]->setEnabled(canBack);
    m_buttons[nbNext]->setEnabled(canForward);
    m_buttons[nbLast]->setEnabled(canForward);
    m_buttons[nbInsert]->setEnabled(browse);
    m_buttons[nbDelete]->setEnabled(browse && !empty);
    m_buttons[nbEdit]->setEnabled(browse && !empty);
    m_buttons[nbPost]->setEnabled(editing);
    m_buttons[nbCancel]->setEnabled(editing);
    m_buttons[nbRefresh]->setEnabled(browse);
    // Blocks are applied last, so they override the state rules.
    for (int i = 0; i < ButtonCount; ++i)
        if (m_blocked[i])
            m_buttons[i]->setEnabled(false);
}

void DBNavigator::setButtonBlocked(Button b, bool blocked)
{
    // Releasing a block does not re-enable the button; that waits for the next updateButtons or
    // setButtonEnabled.
    m_blocked[b] = blocked;
    if (blocked)
        m_buttons[b]->setEnabled(false);
}

void DBNavigator::BtnClick(Button b)
{
    // The enabled check also covers programmatic presses, so they follow the same rules as clicks.
    if (!m_buttons[b]->isEnabled() || !m_ds->active())
        return;
    // An editor may still hold typed text that has not reached its field.
    if (QWidget* focused = window()->focusWidget())
        if (auto* edit = qobject_cast<DBEdit*>(focused))
            emit edit->editingFinished();
    // When Press is set it replaces everything below, including the call to updateButtons and the
    // error reporting.
    if (Press) {
        Press(b);
        return;
    }
    try {
        RunAction(b);
        updateButtons();
    } catch (const QuillonError& e) {
        // The enabling is updated after a failure too, since the dataset state may already have
        // changed.
        updateButtons();
        ShowException(e.message(), e.helpContext());
    }
}

// Makes exactly one dataset call per button, with no enabling check and no error handling; callers
// must handle QuillonError.
void DBNavigator::RunAction(Button b)
{
    switch (b) {
    case nbFirst:
        m_ds->first();
        break;
    case nbPrior:
        m_ds->prior();
        break;
    case nbNext:
        m_ds->next();
        break;
    case nbLast:
        m_ds->last();
        break;
    case nbInsert:
        m_ds->insert();
        break;
    case nbDelete:
        m_ds->deleteRecord();
        break;
    case nbEdit:
        m_ds->edit();
        break;
    case nbPost:
        m_ds->post();
        break;
    case nbCancel:
        m_ds->cancel();
        break;
    case nbRefresh:
        m_ds->refresh();
        break;
    }
}

void DBNavigator::layoutButtons()
{
    QList<QToolButton*> shown;
    // isHidden rather than isVisible, so buttons count as shown even before the navigator itself
    // appears on screen.
    for (QToolButton* b : m_buttons)
        if (!b->isHidden())
            shown << b;
    if (shown.isEmpty())
        return;
    const int w = width() / int(shown.size());
    int x = 0;
    for (int i = 0; i < shown.size(); ++i) {
        // The last button takes the rounding remainder. Example: width 253 with 10 shown gives
        // nine buttons of 25 pixels and a last one of 28.
        const int bw = i == shown.size() - 1 ? width() - x : w;
        shown[i]->setGeometry(x, 0, bw, height());
        x += bw;
    }
}

void DBNavigator::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutButtons();
}

// ---- field editors

FieldLink::FieldLink(Dataset* dataset, const QString& field, QObject* parent)
    : QObject(parent), m_ds(dataset), m_field(field)
{
    // Every change to the dataset's state, rows or current record redisplays the editor.
    connect(m_ds, &Dataset::stateChanged, this, &FieldLink::refresh);
    connect(m_ds, &Dataset::rowsChanged, this, &FieldLink::refresh);
    connect(m_ds, &Dataset::currentChanged, this, &FieldLink::refresh);
    connect(m_ds, &Dataset::valueChanged, this, [this](const QString& name) {
        // A value change reaches the editor only for its own field, matched case-insensitively,
        // and not while this link is writing. An editor is therefore not reset while its own
        // typing goes through.
        if (!m_writing && name.compare(m_field, Qt::CaseInsensitive) == 0)
            emit refresh();
    });
}

QVariant FieldLink::value() const
{
    // Inactive, empty, or no such field all yield an empty value instead of a dataset call.
    if (!m_ds->active() || m_ds->isEmpty() || m_ds->fieldIndex(m_field) < 0)
        return {};
    return m_ds->value(m_field);
}

QString FieldLink::text() const
{
    if (!m_ds->active() || m_ds->isEmpty() || m_ds->fieldIndex(m_field) < 0)
        return {};
    return m_ds->displayText(m_field);
}

void FieldLink::write(const QVariant& value)
{
    // Writes outside edit mode are dropped, so editors may call write on every change.
    if (!editing())
        return;
    m_writing = true;
    try {
        m_ds->setValue(m_field, value);
    } catch (const QuillonError&) {
        // a text that is not a number yet (while typing); the check before the post reports it
    }
    m_writing = false;
}

namespace {
int fieldSize(Dataset* ds, const QString& name)
{
    // Returns 0 when the dataset is inactive, the field is missing or the field is not a text
    // type; 0 means the engine gives no limit.
    if (!ds->active())
        return 0;
    const Field* f = ds->findField(name);
    return f && isTextType(f->type) ? f->size : 0;
}

// The smaller of the size the engine reports and the one the window knows, when there is one.
int textLimit(int reported, int declared)
{
    // Example: reported 50 and declared 30 gives 30; reported 0 and declared 30 gives 30; both 0
    // gives 32767, the QLineEdit default.
    if (reported > 0 && declared > 0)
        return qMin(reported, declared);
    if (reported > 0 || declared > 0)
        return qMax(reported, declared);
    return 32767;
}
} // namespace

QValidator::State OneLineValidator::validate(QString& input, int& pos) const
{
    Q_UNUSED(pos);
    // Replaces characters in place, so the length and the cursor position stay valid, and the
    // input is always accepted.
    for (QChar& c : input)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return Acceptable;
}

DBEdit::DBEdit(Dataset* dataset, const QString& field, const QString& objectName, QWidget* parent)
    : QLineEdit(parent), m_link(new FieldLink(dataset, field, this))
{
    setObjectName(objectName);
    connect(m_link, &FieldLink::refresh, this, &DBEdit::showValue);
    // textEdited fires only for user typing, not for setText, so redisplay never writes back; each
    // keystroke is written.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& t) { m_link->write(t); });
    connect(this, &QLineEdit::editingFinished, this, [this] {
        // Writes again at the end of editing if the field still differs from the box, for example
        // after a write the dataset rejected.
        if (m_link->editing() && m_link->value().toString() != text())
            m_link->write(text());
    });
    showValue();
}

void DBEdit::setFieldSize(int size)
{
    m_fieldSize = size;
    showValue();
}

void DBEdit::showValue()
{
    // The length limit and read-only state are set again on every refresh, since the field's size
    // and edit mode can change.
    setMaxLength(textLimit(fieldSize(m_link->dataset(), m_link->fieldName()), m_fieldSize));
    setReadOnly(!m_link->editing());
    const QString t = m_link->text();
    // Sets text only when it differs, so a refresh does not move the cursor of a box whose value
    // is already current.
    if (t != text())
        setText(t);
}

DBMemo::DBMemo(Dataset* dataset, const QString& field, const QString& objectName, QWidget* parent, int maxLength)
    : QPlainTextEdit(parent), m_link(new FieldLink(dataset, field, this)), m_maxLength(maxLength)
{
    setObjectName(objectName);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab leaves the box as in every other box of a form; a tab character has no use in these texts.
    setTabChangesFocus(true);
    connect(m_link, &FieldLink::refresh, this, &DBMemo::showValue);
    connect(this, &QPlainTextEdit::textChanged, this, &DBMemo::typed);
    showValue();
}

void DBMemo::showValue()
{
    setReadOnly(!m_link->editing());
    const QString t = m_link->text();
    if (t != toPlainText()) {
        // setPlainText fires textChanged; m_showing makes typed ignore it, so displaying a value
        // never writes it back.
        m_showing = true;
        setPlainText(t);
        m_showing = false;
    }
}

void DBMemo::typed()
{
    if (m_showing)
        return;
    QString t = toPlainText();
    int limit = m_maxLength;
    const int size = fieldSize(m_link->dataset(), m_link->fieldName());
    // The limit is the smaller of the positive values of maxLength and field size. Example:
    // maxLength 0 with size 255 gives 255; maxLength 100 with size 255 gives 100.
    if (size > 0 && (limit == 0 || size < limit))
        limit = size;
    const bool pastedTabs = t.contains(QLatin1Char('\t'));
    t.replace(QLatin1Char('\t'), QLatin1Char(' '));
    // The box is rewritten only when pasted tabs or excess length forced a change, and the cursor
    // is then put at the end.
    if (pastedTabs || (limit > 0 && t.size() > limit)) {
        if (limit > 0)
            t.truncate(limit);
        m_showing = true;
        setPlainText(t);
        moveCursor(QTextCursor::End);
        m_showing = false;
    }
    // Always writes; write itself ignores it when the dataset is not editing.
    m_link->write(t);
}

DBCheckBox::DBCheckBox(Dataset* dataset, const QString& field, const QString& objectName, QWidget* parent)
    : QCheckBox(parent), m_link(new FieldLink(dataset, field, this))
{
    setObjectName(objectName);
    connect(m_link, &FieldLink::refresh, this, &DBCheckBox::showValue);
    connect(this, &QCheckBox::clicked, this, [this](bool checked) {
        // Outside edit mode a click is undone by showing the stored value again.
        if (!m_link->editing()) {
            showValue();
            return;
        }
        m_link->write(checked);
    });
    showValue();
}

void DBCheckBox::showValue()
{
    // A null or missing value shows as unchecked.
    setChecked(m_link->value().toBool());
}

DBLookupComboBox::DBLookupComboBox(Dataset* dataset, const QString& field, Dataset* list, const QString& keyField,
                                   const QString& listField, const QString& objectName, QWidget* parent)
    : QComboBox(parent), m_link(new FieldLink(dataset, field, this)), m_list(nullptr), m_keyField(keyField),
      m_listField(listField)
{
    setObjectName(objectName);
    connect(m_link, &FieldLink::refresh, this, &DBLookupComboBox::showValue);
    connect(this, &QComboBox::activated, this, &DBLookupComboBox::chosen);
    setListSource(list);
}

void DBLookupComboBox::setListSource(Dataset* list)
{
    // The old list's connection is dropped so it no longer refills this box.
    if (m_listConn)
        disconnect(m_listConn);
    m_list = list;
    if (m_list)
        m_listConn = connect(m_list, &Dataset::rowsChanged, this, &DBLookupComboBox::fillItems);
    fillItems();
}

void DBLookupComboBox::setListColumns(const QStringList& columns)
{
    m_listColumns = columns;
    // The list field is always among the columns, so the box has a column to show.
    if (!m_listColumns.contains(m_listField))
        m_listColumns << m_listField;
    // The first call swaps in an item model and a multi-column tree view, and only once; later
    // calls just refill.
    if (!m_columnsModel) {
        m_columnsModel = new QStandardItemModel(this);
        auto* view = new QTreeView(this);
        view->setHeaderHidden(true);
        view->setRootIsDecorated(false);
        view->setItemsExpandable(false);
        view->setAllColumnsShowFocus(true);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        setModel(m_columnsModel);
        setView(view);
    }
    fillItems();
}

void DBLookupComboBox::fillColumns()
{
    m_columnsModel->clear();
    m_columnsModel->setColumnCount(int(m_listColumns.size()));
    const int shown = int(m_listColumns.indexOf(m_listField));
    if (m_list && m_list->active()) {
        for (int r = 0; r < m_list->recordCount(); ++r) {
            QList<QStandardItem*> row;
            for (const QString& col : m_listColumns) {
                auto* item = new QStandardItem(m_list->displayText(r, m_list->fieldIndex(col)));
                item->setEditable(false);
                row << item;
            }
            // The key is stored on the shown column's item because QComboBox::itemData reads the
            // model column, which keeps showValue, keyValue and chosen working in column mode.
            row[shown]->setData(m_list->valueAt(r, m_keyField), Qt::UserRole);
            m_columnsModel->appendRow(row);
        }
    }
    setModelColumn(shown);
    if (auto* tree = qobject_cast<QTreeView*>(view()))
        for (int c = 0; c < m_columnsModel->columnCount(); ++c)
            tree->resizeColumnToContents(c);
}

void DBLookupComboBox::fillItems()
{
    // m_filling makes chosen ignore index changes caused by refilling; showValue then reselects
    // the field's key.
    m_filling = true;
    if (m_columnsModel) {
        fillColumns();
        m_filling = false;
        showValue();
        return;
    }
    clear();
    if (m_list && m_list->active()) {
        const int fi = m_list->fieldIndex(m_listField);
        for (int r = 0; r < m_list->recordCount(); ++r)
            addItem(m_list->displayText(r, fi), m_list->valueAt(r, m_keyField));
    }
    m_filling = false;
    showValue();
}

void DBLookupComboBox::showValue()
{
    m_filling = true;
    const QVariant v = m_link->value();
    int found = -1;
    if (!v.isNull())
        for (int i = 0; i < count(); ++i)
            if (itemData(i) == v || itemData(i).toString() == v.toString()) {
                found = i;
                break;
            }
    // No match, or a null value, gives index -1 and an empty box.
    setCurrentIndex(found);
    m_filling = false;
}

QVariant DBLookupComboBox::keyValue() const
{
    // Without a current item this falls back to the stored field value, such as a key missing from
    // the list.
    return currentIndex() >= 0 ? itemData(currentIndex()) : m_link->value();
}

void DBLookupComboBox::chosen(int index)
{
    if (m_filling)
        return;
    // Outside edit mode the choice is undone. lookupClicked is still emitted in both cases.
    if (!m_link->editing()) {
        showValue();
    } else if (index >= 0) {
        m_link->write(itemData(index));
    }
    emit lookupClicked();
}

DBComboBox::DBComboBox(Dataset* dataset, const QString& field, const QString& objectName, QWidget* parent)
    : QComboBox(parent), m_link(new FieldLink(dataset, field, this))
{
    setObjectName(objectName);
    setEditable(true);
    // NoInsert keeps typed text from being added to the list of items.
    setInsertPolicy(QComboBox::NoInsert);
    connect(m_link, &FieldLink::refresh, this, &DBComboBox::showValue);
    connect(this, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        // Every text change is written unless it comes from showValue or setItemsKeepingText.
        if (!m_showing)
            m_link->write(t);
    });
    showValue();
}

void DBComboBox::setFieldSize(int size)
{
    m_fieldSize = size;
    showValue();
}

QStringList DBComboBox::items() const
{
    QStringList out;
    for (int i = 0; i < count(); ++i)
        out << itemText(i);
    return out;
}

void DBComboBox::setItemsKeepingText(const QStringList& list)
{
    // Adding the first item would make it current and put it into the box.
    const QString text = currentText();
    m_showing = true;
    {
        // Blocking signals keeps clear, addItems and setEditText from firing currentTextChanged
        // and writing to the field.
        const QSignalBlocker blocker(this);
        clear();
        addItems(list);
        setCurrentIndex(-1);
        setEditText(text);
    }
    m_showing = false;
}

void DBComboBox::showValue()
{
    // Only an editable box has a line edit to limit, with the same field-size rule as DBEdit.
    if (lineEdit())
        lineEdit()->setMaxLength(textLimit(fieldSize(m_link->dataset(), m_link->fieldName()), m_fieldSize));
    m_showing = true;
    setEditText(m_link->text());
    m_showing = false;
}

DBText::DBText(Dataset* dataset, const QString& field, const QString& objectName, QWidget* parent)
    : QLabel(parent), m_link(new FieldLink(dataset, field, this))
{
    setObjectName(objectName);
    // The label follows the field's display text on every refresh.
    connect(m_link, &FieldLink::refresh, this, [this] { setText(m_link->text()); });
    setText(m_link->text());
}

} // namespace quillon
