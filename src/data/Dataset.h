#pragma once

#include "Database.h"
#include "FieldType.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>

namespace quillon {

class Dataset;

struct Field
{
    QString name;
    FieldType type = FieldType::Unknown;
    int size = 0;
    bool stored = true; // false for lookup fields
    bool primaryKey = false;
    bool required = false;
    QString displayLabel;
    bool visible = true;
    int displayWidth = 0;  // characters; 0 = from the type
    int tag = 0;           // minimum grid column width in pixels for grid fitting; 0 = never stretched
    QString displayValues; // boolean columns: "Yes;No"
    bool readOnly = false;
    // lookup fields
    QString keyField;
    Dataset* lookupDataset = nullptr;
    QString lookupKeyField;
    QString lookupResultField;
    // Asked when the key is not among the lookup view's rows (row of this dataset, key value).
    std::function<QVariant(const Dataset&, int, const QVariant&)> lookupFallback;
};

// A table or query view over the one connection with a current row and the states browse, edit
// and insert: the small stand-in for the data-aware datasets that the editing screens rely on.
// Rows are held in memory in index-field order; a detail view holds only its master's rows.
class Dataset : public QObject
{
    Q_OBJECT
public:
    enum State
    {
        dsInactive,
        dsBrowse,
        dsEdit,
        dsInsert
    };
    using Handler = std::function<void(Dataset&)>;

    Dataset(const QString& name, Database* db, QObject* parent = nullptr);

    QString name() const { return objectName(); }
    Database* database() const { return m_db; }

    // configuration
    void setTableName(const QString& table) { m_table = table; }
    QString tableName() const { return m_table; }
    void setIndexFieldNames(const QStringList& fields) { m_indexFields = fields; }
    QStringList indexFieldNames() const { return m_indexFields; }
    void setMaster(Dataset* master, const QString& linkField, const QString& masterField = QStringLiteral("RecId"));
    Dataset* master() const { return m_master; }
    QString linkField() const { return m_linkField; }
    // A query view: the statement, its parameters and the types of its result columns.
    void setQuery(const QString& sql, const QList<QPair<QString, FieldType>>& columns);
    void setParam(const QString& name, const QVariant& value);
    QVariant param(const QString& name) const { return m_params.value(name); }
    void addLookupField(const QString& name, const QString& keyField, Dataset* lookupDataset,
                        const QString& lookupKeyField, const QString& lookupResultField, int size, int displayWidth);
    void setLookupFallback(const QString& name, std::function<QVariant(const Dataset&, int, const QVariant&)> fallback);

    // Where set, a query view takes its rows from here (values in the order of its columns) instead
    // of running its statement.
    std::function<QList<QVariantList>()> RowSource;

    // events
    Handler BeforeOpen, AfterOpen, AfterInsert, BeforePost, AfterPost, AfterScroll, AfterCancel, BeforeDelete,
        AfterDelete;

    // state
    void open();
    void close();
    bool active() const { return m_state != dsInactive; }
    State state() const { return m_state; }
    bool isEditing() const { return m_state == dsEdit || m_state == dsInsert; }
    bool isInserting() const { return m_state == dsInsert; }

    // navigation
    int recordCount() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    int currentIndex() const { return m_current; } // -1 when empty
    int recNo() const { return m_current + 1; }
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }
    void first();
    void prior();
    void next();
    void last();
    void moveTo(int index);
    bool locate(const QString& field, const QVariant& value);
    int findRow(const QString& field, const QVariant& value) const;

    // editing
    void insert();
    void append() { insert(); }
    void edit();
    void post();
    void cancel();
    void deleteRecord();
    void refresh(); // reads the rows again and stays on the same record
    void requery() { refresh(); }

    // fields
    QList<Field>& fields() { return m_fields; }
    const QList<Field>& fields() const { return m_fields; }
    Field* findField(const QString& name);
    const Field* findField(const QString& name) const;
    Field& field(const QString& name);
    int fieldIndex(const QString& name) const;
    QVariant value(const QString& name) const;
    QVariant valueAt(int row, const QString& name) const;
    QVariant valueAt(int row, int fieldIndex) const;
    void setValue(const QString& name, const QVariant& value);
    QString displayText(int row, int fieldIndex) const;
    QString displayText(const QString& name) const;
    QVariant keyValue() const; // primary key of the current row

    // Shows the rows without any engine access; used while replacing a whole view's rows.
    void disableControls() { ++m_disabled; }
    void enableControls();

signals:
    void stateChanged();
    void rowsChanged();    // the whole row set was read again or changed in number
    void currentChanged(); // another row became current
    void valueChanged(const QString& fieldName);

private:
    void buildFields();
    void readRows();
    QString selectStatement(SqlParams* params) const;
    QVariant masterValue() const;
    void setCurrent(int index, bool forceNotify = false);
    void onMasterMoved();
    QVariant coerce(const Field& f, const QVariant& raw) const;
    QStringList keyFields() const;
    void checkActive() const;
    void checkBrowse(const char* what) const;

    Database* m_db;
    QString m_table;
    QStringList m_indexFields;
    Dataset* m_master = nullptr;
    QString m_linkField;
    QString m_masterField;
    QString m_sql;
    QList<QPair<QString, FieldType>> m_queryColumns;
    QMap<QString, QVariant> m_params;
    QList<Field> m_fields;
    QList<Field> m_lookupDefs;
    QVector<QVector<QVariant>> m_rows;
    QVector<QVariant> m_saved; // the row as it was before Edit
    int m_current = -1;
    bool m_bof = true;
    bool m_eof = true;
    State m_state = dsInactive;
    int m_disabled = 0;
    QVariant m_lastNotifiedKey;
};

} // namespace quillon
