#pragma once

#include "FieldType.h"
#include "SqlDialect.h"

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <memory>

namespace quillon {

using SqlParams = QList<QPair<QString, QVariant>>;

struct ColumnInfo
{
    QString name;
    FieldType type = FieldType::Unknown;
    int size = 0; // declared length of text columns
    bool primaryKey = false;
    bool notNull = false;
};

// What a connection string names, ready for Qt SQL.
struct ConnectionParams
{
    QString qtDriver;   // QSQLITE, QMYSQL, QPSQL, QODBC; empty when no provider was found
    QString provider;   // as named in the string
    QString odbcDriver; // DRIVER={...} of the ODBC form
    QString host;
    int port = -1;
    QString database;
    QString user;
    QString password;
    bool integratedSecurity = false;
};

// Reads a connection string of the two forms the program builds (Provider=...; or DRIVER={...};).
ConnectionParams ParseConnectionString(const QString& connectionString);

// The one connection to the database, over Qt SQL. Every failure raises QuillonError with the
// engine's own message; nothing is caught here.
class Database
{
public:
    explicit Database(const QString& connectionName = QStringLiteral("Conn"));
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void setConnectionString(const QString& cs) { m_connectionString = cs; }
    QString connectionString() const { return m_connectionString; }
    void connect();
    void disconnect();
    bool isConnected() const;

    Engine engine() const { return m_engine; }
    const SqlDialect& dialect() const { return *m_dialect; }
    QSqlDatabase handle() const;

    QStringList userTables() const;
    QList<ColumnInfo> tableColumns(const QString& table) const;

    void exec(const QString& sql, const SqlParams& params = {});
    int execAffected(const QString& sql, const SqlParams& params = {});
    // A forward-only query already executed; read it with next()/value().
    QSqlQuery query(const QString& sql, const SqlParams& params = {}) const;
    // First column of the first row, or an invalid value when there is no row.
    QVariant scalar(const QString& sql, const SqlParams& params = {}) const;
    QVariant lastInsertId() const { return m_lastInsertId; }

    // A statement prepared once and run many times with new values (bulk inserts).
    class Prepared
    {
    public:
        void run(const SqlParams& params);
        QVariant lastInsertId() const { return m_query.lastInsertId(); }

    private:
        friend class Database;
        Prepared(const Database* db, QSqlQuery query) : m_db(db), m_query(std::move(query)) {}
        const Database* m_db;
        QSqlQuery m_query;
    };
    Prepared prepare(const QString& sql) const;

    void beginTransaction();
    // Taken around creating missing tables: another program doing the same waits here (within the
    // engine's busy time) and then finds the tables made.
    void lockSchema();
    void unlockSchema(bool commit);
    void commit();
    void rollback();
    bool inTransaction() const { return m_transactionDepth > 0; }

    // Widens a text column to the given length; on SQLite the table is rebuilt keeping its rows.
    void alterColumnVarchar(const QString& table, const QString& column, int length);

    // A value as the engine stores it (date-times as local ISO text on SQLite).
    QVariant toStorage(const QVariant& value) const;

    static Engine engineForDriver(const QString& qtDriver);
    // A new empty local database file; an existing file at the path is replaced.
    static void createEmptyDatabaseFile(const QString& path);
    // A new empty local database file unless one exists already; safe when another program makes
    // the same file at the same moment (the file it made is kept). True when this call made it.
    static bool createDatabaseFileIfMissing(const QString& path);
    // Copies the database at `source` into a new compacted file `target`.
    static void compactDatabaseFile(const QString& source, const QString& target);

private:
    void bindAll(QSqlQuery& q, const SqlParams& params) const;
    // Prepares, binds and runs; false on failure, with the query's error.
    bool run(QSqlQuery& q, const QString& sql, const SqlParams& params) const;
    [[noreturn]] void raise(const QSqlQuery& q, const QString& sql) const;
    // The engine's message, except that a file held locked past the busy time names the file.
    QString errorText(const QSqlError& e) const;

    QString m_connectionName;
    QString m_connectionString;
    QString m_databaseName; // the file (or database) last connected to, for messages
    Engine m_engine = Engine::Unknown;
    std::unique_ptr<SqlDialect> m_dialect;
    QVariant m_lastInsertId;
    int m_transactionDepth = 0;
};

QString DateTimeToStorageText(const QDateTime& value);
QDateTime DateTimeFromStorage(const QVariant& value);

} // namespace quillon
