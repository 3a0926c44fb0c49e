/*
 * Holds a table, or a fixed query, in memory as rows of QVariant slots (one slot per field) and
 * moves a current-row cursor over them, emitting stateChanged, rowsChanged and currentChanged for
 * views. Opening builds the field list from the table's columns, with lookup fields placed after
 * their key fields, or from the declared query columns, then reads the rows and coerces each value
 * to its field's type. Edits change the current row in place; post writes an INSERT or UPDATE
 * keyed by the primary-key fields, then rereads every row and returns to the posted record. A
 * dataset linked by setMaster rereads its rows, filtered on the master's current link value, each
 * time the master moves or its rows change.
 */
#include "Dataset.h"

#include "Errors.h"
#include "LanguageFormats.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace quillon {

Dataset::Dataset(const QString& name, Database* db, QObject* parent) : QObject(parent), m_db(db)
{
    setObjectName(name);
}

// Only the old master's connections into this dataset are cut, so relinking never makes
// onMasterMoved fire twice; a null master unlinks. Both signals are watched, so a master's refresh
// or post also refilters this dataset.
void Dataset::setMaster(Dataset* master, const QString& linkField, const QString& masterField)
{
    if (m_master)
        disconnect(m_master, nullptr, this, nullptr);
    m_master = master;
    m_linkField = linkField;
    m_masterField = masterField;
    if (m_master) {
        connect(m_master, &Dataset::currentChanged, this, &Dataset::onMasterMoved);
        connect(m_master, &Dataset::rowsChanged, this, &Dataset::onMasterMoved);
    }
}

// Takes effect at the next open. A non-empty query wins over the table in buildFields and
// selectStatement.
void Dataset::setQuery(const QString& sql, const QList<QPair<QString, FieldType>>& columns)
{
    m_sql = sql;
    m_queryColumns = columns;
}

// Sent only with the custom query; a second call with the same name replaces the earlier value.
void Dataset::setParam(const QString& name, const QVariant& value)
{
    m_params.insert(name, value);
}

// The field is never stored: valueAt computes its value on each read from the other dataset. It is
// placed into the field list by buildFields, so a lookup added while the dataset is open appears
// only at the next open.
void Dataset::addLookupField(const QString& name, const QString& keyField, Dataset* lookupDataset,
                             const QString& lookupKeyField, const QString& lookupResultField, int size,
                             int displayWidth)
{
    Field f;
    f.name = name;
    f.type = FieldType::String;
    f.size = size;
    f.stored = false;
    f.displayLabel = name;
    f.displayWidth = displayWidth;
    f.keyField = keyField;
    f.lookupDataset = lookupDataset;
    f.lookupKeyField = lookupKeyField;
    f.lookupResultField = lookupResultField;
    m_lookupDefs << f;
}

// Both the definition and the live copy in m_fields are set, because buildFields copies the
// definitions into a new list at each open. The fallback runs only for a non-null key with no
// matching lookup row.
void Dataset::setLookupFallback(const QString& fieldName,
                                std::function<QVariant(const Dataset&, int, const QVariant&)> fallback)
{
    for (Field& f : m_lookupDefs)
        if (f.name.compare(fieldName, Qt::CaseInsensitive) == 0)
            f.lookupFallback = fallback;
    for (Field& f : m_fields)
        if (!f.stored && f.name.compare(fieldName, Qt::CaseInsensitive) == 0)
            f.lookupFallback = fallback;
}

void Dataset::checkActive() const
{
    if (m_state == dsInactive)
        throw QuillonError(QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(name()));
}

// Used by refresh, which must not reread rows under a record that is being edited.
void Dataset::checkBrowse(const char* what) const
{
    checkActive();
    if (isEditing())
        throw QuillonError(
            QStringLiteral("%1: Cannot %2 while a record is being edited").arg(name(), QLatin1String(what)));
}

// Query fields carry no size or key flags, so such a dataset has no key fields. For a table, an
// empty column list is taken to mean the table does not exist.
void Dataset::buildFields()
{
    QList<Field> fresh;
    if (!m_sql.isEmpty()) {
        for (const auto& [colName, type] : m_queryColumns) {
            Field f;
            f.name = colName;
            f.type = type;
            f.displayLabel = colName;
            fresh << f;
        }
    } else {
        const QList<ColumnInfo> cols = m_db->tableColumns(m_table);
        if (cols.isEmpty())
            throw QuillonError(QStringLiteral("The table '%1' does not exist.").arg(m_table));
        for (const ColumnInfo& c : cols) {
            Field f;
            f.name = c.name;
            f.type = c.type;
            f.size = c.size;
            f.primaryKey = c.primaryKey;
            f.required = c.notNull;
            f.displayLabel = c.name;
            fresh << f;
        }
        // Each lookup goes right after the last field whose name matches its key, or at the end
        // when none matches. Example: columns ID, CustId, Date plus a lookup keyed on CustId give
        // ID, CustId, lookup, Date; a second lookup on CustId lands before the first.
        for (const Field& lk : m_lookupDefs) {
            int at = int(fresh.size());
            for (int i = 0; i < fresh.size(); ++i)
                if (fresh[i].name.compare(lk.keyField, Qt::CaseInsensitive) == 0)
                    at = i + 1;
            fresh.insert(at, lk);
        }
    }
    // Labels, visibility and widths set on an earlier opening stay with the fields.
    for (Field& f : fresh) {
        // The match is by name, ignoring case, against the old list, which is still in m_fields
        // until the assignment below. Type, size and key flags always come fresh from the engine.
        if (const Field* old = findField(f.name)) {
            f.displayLabel = old->displayLabel;
            f.visible = old->visible;
            f.displayWidth = old->displayWidth;
            f.tag = old->tag;
            f.displayValues = old->displayValues;
            f.readOnly = old->readOnly;
        }
    }
    m_fields = fresh;
}

// A null value here makes readRows show no rows, so a detail of an empty or closed master stays
// empty.
QVariant Dataset::masterValue() const
{
    if (!m_master || !m_master->active() || m_master->isEmpty())
        return QVariant();
    return m_master->value(m_masterField);
}

// A custom query gets every parameter but no master filter and no ordering. A table is ordered by
// the index fields, then by any key fields not already listed. Example: index fields {Name} and
// keys {ID, Name} give ORDER BY Name, ID, each name quoted by the dialect.
QString Dataset::selectStatement(SqlParams* params) const
{
    if (!m_sql.isEmpty()) {
        for (auto it = m_params.begin(); it != m_params.end(); ++it)
            params->append({it.key(), it.value()});
        return m_sql;
    }
    QString sql = QStringLiteral("SELECT * FROM %1").arg(m_table);
    if (m_master) {
        sql += QStringLiteral(" WHERE %1 = :MasterKey").arg(m_db->dialect().quoteIdentifier(m_linkField));
        params->append({QStringLiteral("MasterKey"), masterValue()});
    }
    QStringList order;
    for (const QString& f : m_indexFields)
        order << m_db->dialect().quoteIdentifier(f);
    for (const QString& k : keyFields())
        if (!m_indexFields.contains(k, Qt::CaseInsensitive))
            order << m_db->dialect().quoteIdentifier(k);
    if (!order.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    return sql;
}

// Null or invalid input always becomes an invalid QVariant, so every stored null looks the same to
// isNull checks.
QVariant Dataset::coerce(const Field& f, const QVariant& raw) const
{
    if (raw.isNull() || !raw.isValid())
        return QVariant();
    switch (f.type) {
    case FieldType::AutoInc:
    case FieldType::Integer:
    case FieldType::Byte: {
        // Text is trimmed; empty text becomes null, and text that is not an integer throws naming
        // the field, e.g. "12a".
        if (raw.metaType().id() == QMetaType::QString) {
            bool ok = false;
            const QString s = raw.toString().trimmed();
            if (s.isEmpty())
                return QVariant();
            const qlonglong v = s.toLongLong(&ok);
            if (!ok)
                throw QuillonError(
                    QStringLiteral("'%1' is not a valid integer value for field '%2'").arg(raw.toString(), f.name));
            return QVariant(v);
        }
        if (raw.metaType().id() == QMetaType::Bool)
            return QVariant(qlonglong(raw.toBool() ? 1 : 0));
        return QVariant(raw.toLongLong());
    }
    case FieldType::Boolean:
        if (raw.metaType().id() == QMetaType::QByteArray) {
            // a BIT column as some drivers deliver it: the bit pattern itself
            for (char c : raw.toByteArray())
                if (c != 0 && c != '0')
                    return QVariant(true);
            return QVariant(false);
        }
        // A one-character string whose code is 0 or 1 is read as a raw bit. Otherwise only "true",
        // "1" and "-1" are true, so "0", "yes" and "false" are false.
        if (raw.metaType().id() == QMetaType::QString) {
            const QString s = raw.toString().trimmed().toLower();
            if (s.size() == 1 && s[0].unicode() <= 1)
                return QVariant(s[0].unicode() == 1);
            return QVariant(s == QLatin1String("true") || s == QLatin1String("1") || s == QLatin1String("-1"));
        }
        return QVariant(raw.toBool());
    case FieldType::String:
    case FieldType::Memo:
        return QVariant(raw.toString());
    // Storage text that does not parse into a valid date-time becomes null instead of throwing.
    case FieldType::DateTime: {
        const QDateTime dt = DateTimeFromStorage(raw);
        return dt.isValid() ? QVariant(dt) : QVariant();
    }
    case FieldType::Date: {
        const QDateTime dt = DateTimeFromStorage(raw);
        return dt.isValid() ? QVariant(dt.date()) : QVariant();
    }
    case FieldType::Float:
        return QVariant(raw.toDouble());
    case FieldType::Unknown:
        break;
    }
    return raw;
}

// The rows are cleared first, so every early return leaves the dataset empty, not holding stale
// rows.
void Dataset::readRows()
{
    m_rows.clear();
    if (m_master && masterValue().isNull())
        return; // a detail of an empty master shows nothing
    // RowSource values are matched to fields by position: extra values are ignored and missing
    // ones stay null.
    if (RowSource && !m_sql.isEmpty()) {
        for (const QVariantList& values : RowSource()) {
            QVector<QVariant> row(m_fields.size());
            for (int i = 0; i < m_fields.size() && i < values.size(); ++i)
                row[i] = coerce(m_fields[i], values.at(i));
            m_rows.append(std::move(row));
        }
        return;
    }
    SqlParams params;
    const QString sql = selectStatement(&params);
    QSqlQuery q = m_db->query(sql, params);
    const QSqlRecord rec = q.record();
    // Query columns are matched to fields by name. Lookup fields and fields absent from the result
    // keep index -1 and stay null in the row.
    QVector<int> map(m_fields.size(), -1);
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].stored)
            map[i] = rec.indexOf(m_fields[i].name);
    while (q.next()) {
        QVector<QVariant> row(m_fields.size());
        for (int i = 0; i < m_fields.size(); ++i)
            if (map[i] >= 0)
                row[i] = coerce(m_fields[i], q.value(map[i]));
        m_rows.append(std::move(row));
    }
}

// BeforeOpen runs before the fields are built, so it can still change the query, parameters or
// table. The forced setCurrent at the end sends currentChanged even when no rows were read.
void Dataset::open()
{
    if (active())
        return;
    if (BeforeOpen)
        BeforeOpen(*this);
    buildFields();
    readRows();
    m_state = dsBrowse;
    m_current = m_rows.isEmpty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.isEmpty();
    emit stateChanged();
    emit rowsChanged();
    if (AfterOpen)
        AfterOpen(*this);
    setCurrent(m_current, true);
}

// The field list is kept, so the next buildFields can carry over labels and widths. Clearing the
// last notified key makes the first row after reopening count as a change.
void Dataset::close()
{
    if (!active())
        return;
    m_rows.clear();
    m_current = -1;
    m_state = dsInactive;
    m_lastNotifiedKey = QVariant();
    emit stateChanged();
    emit rowsChanged();
    emit currentChanged();
}

// The index is clamped into range. Example: with 5 rows, 9 becomes 4 and -3 becomes 0; with no
// rows, any index becomes -1.
void Dataset::setCurrent(int index, bool forceNotify)
{
    if (m_rows.isEmpty())
        index = -1;
    else
        index = std::clamp(index, 0, int(m_rows.size()) - 1);
    const bool moved = index != m_current;
    m_current = index;
    const QVariant key = m_current >= 0 ? keyValue() : QVariant();
    // Notifying on a changed key as well as on a moved index means a reread that puts a different
    // record at the same index still reaches listeners.
    const bool keyChanged = key != m_lastNotifiedKey || (key.isNull() != m_lastNotifiedKey.isNull());
    m_lastNotifiedKey = key;
    // While controls are disabled the cursor and last key still update, but no signal or
    // AfterScroll fires; enableControls sends them once later.
    if (m_disabled > 0)
        return;
    if (moved || keyChanged || forceNotify) {
        emit currentChanged();
        if (AfterScroll)
            AfterScroll(*this);
    }
}

// Only the call that brings the counter to zero notifies; calls made while it is already zero do
// nothing.
void Dataset::enableControls()
{
    if (m_disabled > 0 && --m_disabled == 0) {
        emit rowsChanged();
        setCurrent(m_current, true);
    }
}

// Each navigation posts a pending edit first; if that post throws, the cursor does not move.
void Dataset::first()
{
    checkActive();
    if (isEditing())
        post();
    m_bof = true;
    m_eof = m_rows.isEmpty();
    setCurrent(0);
}

void Dataset::last()
{
    checkActive();
    if (isEditing())
        post();
    m_eof = true;
    m_bof = m_rows.isEmpty();
    setCurrent(int(m_rows.size()) - 1);
}

// At the last row only the eof flag is set, with no move and no notification.
void Dataset::next()
{
    checkActive();
    if (isEditing())
        post();
    if (m_rows.isEmpty() || m_current >= m_rows.size() - 1) {
        m_eof = true;
        return;
    }
    m_bof = false;
    m_eof = false;
    setCurrent(m_current + 1);
}

void Dataset::prior()
{
    checkActive();
    if (isEditing())
        post();
    if (m_current <= 0) {
        m_bof = true;
        return;
    }
    m_bof = false;
    m_eof = false;
    setCurrent(m_current - 1);
}

// The flags follow the requested index before it is clamped. Example: moveTo(10) on 3 rows sets
// eof and puts the cursor on row 2.
void Dataset::moveTo(int index)
{
    checkActive();
    if (isEditing())
        post();
    m_bof = index <= 0;
    m_eof = index >= m_rows.size() - 1;
    setCurrent(index);
}

// A null search value never matches. Numeric and AutoInc fields compare as 64-bit integers; all
// other fields compare as text, ignoring case. The first matching row wins, and lookup fields are
// searched through their computed values.
int Dataset::findRow(const QString& fieldName, const QVariant& value) const
{
    const int fi = fieldIndex(fieldName);
    if (fi < 0 || value.isNull())
        return -1;
    for (int r = 0; r < m_rows.size(); ++r) {
        const QVariant v = m_fields[fi].stored ? m_rows[r][fi] : valueAt(r, fi);
        if (v.isNull())
            continue;
        if (isNumericType(m_fields[fi].type) || m_fields[fi].type == FieldType::AutoInc) {
            if (v.toLongLong() == value.toLongLong())
                return r;
        } else if (v.toString().compare(value.toString(), Qt::CaseInsensitive) == 0) {
            return r;
        }
    }
    return -1;
}

// When nothing matches, a pending edit stays unposted and the cursor stays where it was.
bool Dataset::locate(const QString& fieldName, const QVariant& value)
{
    checkActive();
    const int r = findRow(fieldName, value);
    if (r < 0)
        return false;
    if (isEditing())
        post();
    m_bof = m_eof = false;
    setCurrent(r);
    return true;
}

QStringList Dataset::keyFields() const
{
    QStringList keys;
    for (const Field& f : m_fields)
        if (f.stored && f.primaryKey)
            keys << f.name;
    return keys;
}

// Only the first key field counts. With no key fields, the row index serves as the key, so
// setCurrent still notices when the cursor moves.
QVariant Dataset::keyValue() const
{
    if (m_current < 0)
        return QVariant();
    const QStringList keys = keyFields();
    if (keys.isEmpty())
        return QVariant(m_current);
    return value(keys.first());
}

// A blank row goes in before the current row, or at row 0 when the dataset is empty. Its link
// field is filled from the master, so post writes the link. The snapshot is cleared, so cancel
// removes the row instead of restoring it.
void Dataset::insert()
{
    checkActive();
    if (isEditing())
        post();
    QVector<QVariant> row(m_fields.size());
    if (m_master) {
        const int li = fieldIndex(m_linkField);
        if (li >= 0)
            row[li] = coerce(m_fields[li], masterValue());
    }
    const int at = m_current < 0 ? 0 : m_current;
    m_rows.insert(at, row);
    m_saved.clear();
    m_state = dsInsert;
    m_current = at;
    emit stateChanged();
    emit rowsChanged();
    emit currentChanged();
    if (AfterInsert)
        AfterInsert(*this);
}

void Dataset::edit()
{
    checkActive();
    if (isEditing())
        return;
    if (m_current < 0)
        throw QuillonError(QStringLiteral("%1: Cannot perform this operation on an empty dataset").arg(name()));
    // The snapshot restores the row on cancel, and it supplies the old key values to the UPDATE's
    // WHERE, so a record whose key was edited is still found.
    m_saved = m_rows[m_current];
    m_state = dsEdit;
    emit stateChanged();
}

// BeforePost can throw to stop the post before any SQL runs. If exec throws, the state stays in
// insert or edit.
void Dataset::post()
{
    checkActive();
    if (!isEditing())
        return;
    if (m_table.isEmpty())
        throw QuillonError(QStringLiteral("%1: Cannot modify a read-only dataset").arg(name()));
    if (BeforePost)
        BeforePost(*this);
    const auto& d = m_db->dialect();
    QStringList cols, holders, sets;
    SqlParams params;
    const QVector<QVariant>& row = m_rows[m_current];
    int n = 0;
    for (int i = 0; i < m_fields.size(); ++i) {
        const Field& f = m_fields[i];
        // Lookup and AutoInc fields are never written; placeholders are numbered p0, p1 and so on
        // over the written fields only.
        if (!f.stored || f.type == FieldType::AutoInc)
            continue;
        const QString p = QStringLiteral("p%1").arg(n++);
        QVariant v = row[i];
        if (v.isNull()) {
            // a typed NULL, so that every driver binds it as NULL
            v = QVariant(f.type == FieldType::String || f.type == FieldType::Memo ? QMetaType(QMetaType::QString)
                                                                                  : QMetaType(QMetaType::Int));
        }
        // INSERT lists every written column, nulls included, and UPDATE sets every one, not only
        // the changed ones.
        if (m_state == dsInsert) {
            cols << d.quoteIdentifier(f.name);
            holders << QLatin1Char(':') + p;
        } else {
            sets << QStringLiteral("%1 = :%2").arg(d.quoteIdentifier(f.name), p);
        }
        params.append({p, v});
    }
    const QStringList keys = keyFields();
    if (m_state == dsInsert) {
        m_db->exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                       .arg(m_table, cols.join(QStringLiteral(", ")), holders.join(QStringLiteral(", "))),
                   params);
        // Each AutoInc field receives the same last insert id.
        for (int i = 0; i < m_fields.size(); ++i)
            if (m_fields[i].type == FieldType::AutoInc)
                m_rows[m_current][i] = QVariant(m_db->lastInsertId().toLongLong());
    } else {
        if (keys.isEmpty())
            throw QuillonError(QStringLiteral("%1: The table has no key to update by").arg(name()));
        QStringList where;
        for (const QString& k : keys) {
            const QString p = QStringLiteral("k%1").arg(where.size());
            where << QStringLiteral("%1 = :%2").arg(d.quoteIdentifier(k), p);
            // When there is no snapshot, the current row's value is used instead.
            params.append({p, m_saved.isEmpty() ? value(k) : m_saved[fieldIndex(k)]});
        }
        m_db->exec(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                       .arg(m_table, sets.join(QStringLiteral(", ")), where.join(QStringLiteral(" AND "))),
                   params);
    }
    // The key is captured before the reread, because readRows replaces the rows and the cursor
    // index may then point at another record.
    const QVariant key = keyValue();
    m_state = dsBrowse;
    m_saved.clear();
    emit stateChanged();
    // Read back what the engine stored, in index order, and stay on the posted row.
    const int oldIndex = m_current;
    readRows();
    // Example: a new record with key 42 that sorts to row 7 is found by key; if the key is not
    // found, the old index is kept and clamped.
    int r = keys.isEmpty() ? -1 : findRow(keys.first(), key);
    setCurrent(r >= 0 ? r : oldIndex, true);
    emit rowsChanged();
    if (AfterPost)
        AfterPost(*this);
}

// Needs no active check: an inactive dataset is never editing, so it returns at once.
void Dataset::cancel()
{
    if (!isEditing())
        return;
    if (m_state == dsInsert) {
        m_rows.remove(m_current);
        m_state = dsBrowse;
        emit stateChanged();
        emit rowsChanged();
        const int idx = m_current;
        m_current = -2; // force a notification for the row now under the cursor
        setCurrent(idx, true);
    } else {
        // After an edit is undone, the cursor stays put, so no currentChanged is sent.
        m_rows[m_current] = m_saved;
        m_saved.clear();
        m_state = dsBrowse;
        emit stateChanged();
        emit rowsChanged();
    }
    if (AfterCancel)
        AfterCancel(*this);
}

// A pending insert is only cancelled, and a pending edit is discarded, not posted, so the DELETE
// uses the record's stored key values.
void Dataset::deleteRecord()
{
    checkActive();
    if (m_state == dsInsert) {
        cancel();
        return;
    }
    if (m_current < 0)
        throw QuillonError(QStringLiteral("%1: Cannot perform this operation on an empty dataset").arg(name()));
    if (m_table.isEmpty())
        throw QuillonError(QStringLiteral("%1: Cannot modify a read-only dataset").arg(name()));
    if (m_state == dsEdit) {
        m_rows[m_current] = m_saved;
        m_state = dsBrowse;
    }
    if (BeforeDelete)
        BeforeDelete(*this);
    const QStringList keys = keyFields();
    if (keys.isEmpty())
        throw QuillonError(QStringLiteral("%1: The table has no key to delete by").arg(name()));
    SqlParams params;
    QStringList where;
    for (const QString& k : keys) {
        const QString p = QStringLiteral("k%1").arg(where.size());
        where << QStringLiteral("%1 = :%2").arg(m_db->dialect().quoteIdentifier(k), p);
        params.append({p, value(k)});
    }
    // The rows are not reread; the local row is removed, and the cursor keeps its index, so the
    // next row takes its place, or the last row when the deleted row was last.
    m_db->exec(QStringLiteral("DELETE FROM %1 WHERE %2").arg(m_table, where.join(QStringLiteral(" AND "))), params);
    const int idx = m_current;
    m_rows.remove(idx);
    emit stateChanged();
    emit rowsChanged();
    m_current = -2;
    setCurrent(idx, true);
    if (AfterDelete)
        AfterDelete(*this);
}

// The -2 index makes the cursor always count as moved, so listeners are told even when the same
// index is reselected after the reread.
void Dataset::refresh()
{
    checkBrowse("refresh");
    const QStringList keys = keyFields();
    const QVariant key = keyValue();
    const int oldIndex = m_current;
    readRows();
    int r = keys.isEmpty() ? -1 : findRow(keys.first(), key);
    emit rowsChanged();
    if (r < 0)
        r = oldIndex;
    m_current = -2;
    setCurrent(r, false);
}

// It is skipped while editing, so a detail being edited keeps the old master's rows until the
// master moves again. Otherwise the cursor returns to the first row.
void Dataset::onMasterMoved()
{
    if (!active() || isEditing())
        return;
    readRows();
    m_bof = true;
    m_eof = m_rows.isEmpty();
    emit rowsChanged();
    m_current = -2;
    setCurrent(0, true);
}

// The pointer is into m_fields, which buildFields replaces at each open.
Field* Dataset::findField(const QString& fieldName)
{
    const int i = fieldIndex(fieldName);
    return i < 0 ? nullptr : &m_fields[i];
}

const Field* Dataset::findField(const QString& fieldName) const
{
    const int i = fieldIndex(fieldName);
    return i < 0 ? nullptr : &m_fields[i];
}

Field& Dataset::field(const QString& fieldName)
{
    Field* f = findField(fieldName);
    if (!f)
        throw QuillonError(QStringLiteral("%1: Field '%2' not found").arg(name(), fieldName));
    return *f;
}

// Linear and case-insensitive; the first field with a matching name wins.
int Dataset::fieldIndex(const QString& fieldName) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// A lookup is resolved on every read. Example: a row whose CustId is 7 finds the row with ID 7 in
// the lookup dataset and returns its result field. The key is read through valueAt, so a key that
// is itself a lookup also works. An unknown key field gives a null key, so the fallback is
// skipped.
QVariant Dataset::valueAt(int row, int fi) const
{
    if (row < 0 || row >= m_rows.size() || fi < 0 || fi >= m_fields.size())
        return QVariant();
    const Field& f = m_fields[fi];
    if (f.stored)
        return m_rows[row][fi];
    const QVariant key = valueAt(row, fieldIndex(f.keyField));
    const int r = f.lookupDataset && f.lookupDataset->active() ? f.lookupDataset->findRow(f.lookupKeyField, key) : -1;
    if (r < 0)
        return f.lookupFallback && !key.isNull() ? f.lookupFallback(*this, row, key) : QVariant();
    return f.lookupDataset->valueAt(r, f.lookupDataset->fieldIndex(f.lookupResultField));
}

QVariant Dataset::valueAt(int row, const QString& fieldName) const
{
    return valueAt(row, fieldIndex(fieldName));
}

// An unknown field throws, but an empty dataset gives null, since valueAt rejects row -1.
QVariant Dataset::value(const QString& fieldName) const
{
    const int fi = fieldIndex(fieldName);
    if (fi < 0)
        throw QuillonError(QStringLiteral("%1: Field '%2' not found").arg(name(), fieldName));
    return valueAt(m_current, fi);
}

// The value is coerced before the comparison, so writing "5" over a stored 5 sends no
// valueChanged; nullness is compared separately from equality.
void Dataset::setValue(const QString& fieldName, const QVariant& v)
{
    checkActive();
    if (!isEditing())
        throw QuillonError(QStringLiteral("%1: Dataset not in edit or insert mode").arg(name()));
    const int fi = fieldIndex(fieldName);
    if (fi < 0)
        throw QuillonError(QStringLiteral("%1: Field '%2' not found").arg(name(), fieldName));
    if (!m_fields[fi].stored)
        throw QuillonError(QStringLiteral("%1: Field '%2' cannot be modified").arg(name(), fieldName));
    const QVariant c = coerce(m_fields[fi], v);
    QVariant& slot = m_rows[m_current][fi];
    if (slot == c && slot.isNull() == c.isNull())
        return;
    slot = c;
    emit valueChanged(m_fields[fi].name);
}

// Null values show as empty text. For booleans, displayValues such as "Yes;No" gives the true and
// false texts; any other split falls back to True and False.
QString Dataset::displayText(int row, int fi) const
{
    if (fi < 0 || fi >= m_fields.size())
        return QString();
    const Field& f = m_fields[fi];
    const QVariant v = valueAt(row, fi);
    if (v.isNull())
        return QString();
    switch (f.type) {
    case FieldType::Boolean: {
        const QStringList parts = f.displayValues.split(QLatin1Char(';'));
        if (parts.size() == 2)
            return v.toBool() ? parts[0] : parts[1];
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    }
    case FieldType::DateTime:
        return DateTimeToStr(v.toDateTime());
    case FieldType::Date:
        return ShortDate(v.toDate());
    default:
        return v.toString();
    }
}

// Unlike value, an unknown field name gives empty text instead of throwing.
QString Dataset::displayText(const QString& fieldName) const
{
    return displayText(m_current, fieldIndex(fieldName));
}

} // namespace quillon
