#pragma once

#include "Database.h"
#include "FieldType.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QVariant>
#include <QVector>

namespace quillon {

// The last column of the table on a server, which numbers the lines in the order they were
// written; the view leaves it out.
inline constexpr const char* kRowNumberColumn = "RowNo";

// The view of the generated table `Worksheet`. It can hold a hundred thousand rows and more, so
// only the row count and a few pages of rows around what is being looked at are kept; pages are
// read when first asked for, in respondent order.
class WorksheetTable : public QObject
{
    Q_OBJECT
public:
    struct Column
    {
        QString name;
        FieldType type = FieldType::Unknown;
        QString displayLabel;
        int displayWidth = 15; // characters, as every worksheet column shows
    };

    explicit WorksheetTable(Database* db, QObject* parent = nullptr);

    // Opens the view on the table as it now is; raises QuillonError when there is none.
    void open();
    void close();
    bool active() const { return m_active; }
    // Reads the row count again and forgets the pages read (after the table was rebuilt or cleared).
    void refresh();
    int recordCount() const { return m_count; }

    const QList<Column>& columns() const { return m_columns; }
    // The titles that a run gives the question columns; kept for later openings. A column given
    // an empty title shows its name.
    void setDisplayLabels(const QMap<QString, QString>& labels);

    QVariant valueAt(int row, int column);
    // Pages held at most; the oldest one read goes first.
    static constexpr int kPageRows = 200;
    static constexpr int kPagesKept = 8;

    // True when the connection has a table of this name, whatever its letter case.
    static bool exists(const Database& db);

signals:
    void stateChanged();
    void rowsChanged();

private:
    const QVector<QVariant>* page(int index);

    Database* m_db;
    bool m_active = false;
    int m_count = 0;
    QList<Column> m_columns;
    QMap<QString, QString> m_labels;
    QHash<int, QVector<QVector<QVariant>>> m_pages;
    QList<int> m_pageOrder;
};

} // namespace quillon
