#pragma once

#include "WorksheetTable.h"

#include <QAbstractTableModel>
#include <QTableView>

namespace quillon {

// The worksheet table as grid rows: the row count is known at once, the values of a row are read
// (a page at a time) only when the row scrolls into view.
class WorksheetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit WorksheetModel(WorksheetTable* table, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    WorksheetTable* m_table;
};

// Read-only grid over the worksheet table; every column 15 characters wide.
class WorksheetGrid : public QTableView
{
    Q_OBJECT
public:
    WorksheetGrid(WorksheetTable* table, const QString& objectName, QWidget* parent);
    WorksheetModel* worksheetModel() const { return m_model; }

private:
    void applyWidths();
    WorksheetModel* m_model;
    WorksheetTable* m_table;
};

} // namespace quillon
