/*
 * Reaches the SQLite handle beneath a Qt SQL connection, after checking the engine and the driver
 * handle's type name, and raises that handle's last error as a QuillonError.
 */
#include "SqliteNative.h"

#include "Errors.h"

#include <QSqlDriver>

namespace quillon {

sqlite3* SqliteNativeHandle(const Database& db)
{
    if (db.engine() != Engine::SQLite)
        return nullptr;
    const QVariant v = db.handle().driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(v.constData());
}

void RaiseSqliteError(sqlite3* handle)
{
    throw QuillonError(QString::fromUtf8(sqlite3_errmsg(handle)));
}

} // namespace quillon
