#include "WorksheetGrid.h"

#include "LanguageFormats.h"

#include <QHeaderView>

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
    if (v.isNull())
        return QString();
    if (m_table->columns().at(index.column()).type == FieldType::DateTime)
        return DateTimeToStr(v.toDateTime());
    return v.toString();
}

QVariant WorksheetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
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
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    connect(m_model, &QAbstractItemModel::modelReset, this, &WorksheetGrid::applyWidths);
}

void WorksheetGrid::applyWidths()
{
    const int charWidth = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    for (int c = 0; c < m_model->columnCount(); ++c)
        setColumnWidth(c, m_table->columns().at(c).displayWidth * charWidth + 6);
}

} // namespace quillon
