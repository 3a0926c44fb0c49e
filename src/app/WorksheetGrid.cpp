/*
 * Shows a worksheet table in a read-only grid: WorksheetModel reads counts, cells and titles
 * straight from the table, and WorksheetGrid sizes the columns. A change of the table's rows or
 * state resets the model. Each reset, like each resize, shares the view's width among the columns
 * again.
 */
#include "WorksheetGrid.h"

#include "LanguageFormats.h"

#include <QHeaderView>
#include <QStyle>
#include <vector>

namespace quillon {

WorksheetModel::WorksheetModel(WorksheetTable* table, QObject* parent) : QAbstractTableModel(parent), m_table(table)
{
    auto reset = [this] {
        beginResetModel();
        endResetModel();
    };
    connect(table, &WorksheetTable::rowsChanged, this, reset);
    connect(table, &WorksheetTable::stateChanged, this, reset);
}

int WorksheetModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: a valid parent has no children, and an inactive table shows no rows at all.
    return parent.isValid() || !m_table->active() ? 0 : m_table->recordCount();
}

int WorksheetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_table->active() ? 0 : int(m_table->columns().size());
}

QVariant WorksheetModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return QVariant();
    const QVariant v = m_table->valueAt(index.row(), index.column());
    // Empty cells show as empty text; date-time values are written the way the current language
    // writes them, and every other value as its plain text.
    if (v.isNull())
        return QString();
    if (m_table->columns().at(index.column()).type == FieldType::DateTime)
        return DateTimeToStr(v.toDateTime());
    return v.toString();
}

QVariant WorksheetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only column titles exist; a vertical section, or one outside the columns, gets none.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_table->columns().size())
        return QVariant();
    return m_table->columns().at(section).displayLabel;
}

Qt::ItemFlags WorksheetModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

WorksheetGrid::WorksheetGrid(WorksheetTable* table, const QString& objectName, QWidget* parent)
    : QTableView(parent), m_model(new WorksheetModel(table, this)), m_table(table)
{
    setObjectName(objectName);
    setModel(m_model);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    verticalHeader()->hide();
    // fixed row heights: the view never measures rows it does not show
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Row height is the font's line height plus 4: a 16-pixel line gives 20-pixel rows.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    connect(m_model, &QAbstractItemModel::modelReset, this, &WorksheetGrid::fitColumns);
}

int WorksheetGrid::minimumColumnWidth(int column) const
{
    const WorksheetTable::Column& c = m_table->columns().at(column);
    // the margins the cell's text is drawn within, and the grid line
    const int padding = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 1;
    // Room for displayWidth zeros plus 6 pixels: 15 characters at 7 pixels a zero give 111. No
    // column is made narrower than its title asks.
    int width = c.displayWidth * fontMetrics().horizontalAdvance(QLatin1Char('0')) + 6;
    if (c.type == FieldType::DateTime) {
        // the widest date and time the current language writes
        const QString widest = DateTimeToStr(QDateTime(QDate(2028, 12, 28), QTime(23, 58, 58)));
        width = std::max(width, fontMetrics().horizontalAdvance(widest) + padding);
    }
    return std::max(width, horizontalHeader()->sectionSizeHint(column));
}

void WorksheetGrid::fitColumns()
{
    const int columns = m_model->columnCount();
    if (columns == 0)
        return;
    std::vector<int> widths(static_cast<size_t>(columns));
    int used = 0;
    for (int c = 0; c < columns; ++c) {
        widths[size_t(c)] = minimumColumnWidth(c);
        used += widths[size_t(c)];
    }
    // Spare width is shared evenly, and the remainder goes to the last column: 210 spare pixels
    // over 4 columns add 52 to each and 2 more to the last. Columns that already fill the viewport
    // keep their minimum widths.
    const int spare = viewport()->width() - used;
    if (spare > 0) {
        for (int& w : widths)
            w += spare / columns;
        widths.back() += spare % columns;
    }
    for (int c = 0; c < columns; ++c)
        setColumnWidth(c, widths[size_t(c)]);
}

void WorksheetGrid::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    // Refitted after every resize so that spare width follows the view's size.
    fitColumns();
}

} // namespace quillon
