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

// Read-only grid over the worksheet table. Its columns fit as the window's other grids fit theirs:
// each is at least as wide as its title and its values (15 characters, a date-time as the current
// language writes it), and width to spare is shared out among them, the remainder to the last.
class WorksheetGrid : public QTableView
{
    Q_OBJECT
public:
    WorksheetGrid(WorksheetTable* table, const QString& objectName, QWidget* parent);
    WorksheetModel* worksheetModel() const { return m_model; }
    // Fits the columns again to the width shown (after a change of language, say).
    void fitColumns();
    // The width under which a column's title or values would be cut.
    int minimumColumnWidth(int column) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    WorksheetModel* m_model;
    WorksheetTable* m_table;
};

} // namespace quillon
