/*
 * Wraps one named Qt SQL connection and smooths over the differences between SQLite, MySQL,
 * PostgreSQL and ODBC engines. A connection string is split into key-value pairs, mapped to driver
 * settings and opened under a name unique to this object. The handle is then fetched by that name
 * for each statement, and the engine found at connect picks the SQL dialect. Statements go through
 * query, execAffected, scalar or a Prepared object, each of which throws QuillonError with the
 * engine's text on failure and converts values to their stored forms when binding. Transactions
 * nest by a counter, and static helpers create and compact SQLite files on private connections.
 */
#include "Database.h"

#include "AppState.h"
#include "Errors.h"
#include "Folders.h"
#include "PostgreSqlDialect.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlRecord>
#include <QUuid>

namespace quillon {

namespace {

// Splits "k=v;k=v;" honouring double-quoted values (Extended Properties="Excel 12.0 Xml;";).
QList<QPair<QString, QString>> splitPairs(const QString& cs)
{
    QList<QPair<QString, QString>> out;
    QString key, value;
    bool inKey = true, quoted = false;
    for (int i = 0; i < cs.size(); ++i) {
        const QChar c = cs[i];
        // While reading a key, '=' ends it and ';' throws away what was read, so ";;" or a key
        // with no '=' adds no pair.
        if (inKey) {
            if (c == QLatin1Char('=')) {
                inKey = false;
            } else if (c == QLatin1Char(';')) {
                key.clear();
            } else {
                key += c;
            }
            continue;
        }
        // Quotes only toggle the mode and are dropped. Extended Properties="Excel 12.0 Xml;" gives
        // the value Excel 12.0 Xml; with its inner ';' kept.
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            continue;
        }
        // At the start of a value only, a braced run is taken whole without its braces:
        // DRIVER={SQL Server} gives SQL Server. Without a closing brace the '{' is kept as an
        // ordinary character.
        if (c == QLatin1Char('{') && value.isEmpty()) {
            const int end = int(cs.indexOf(QLatin1Char('}'), i));
            if (end > i) {
                value = cs.mid(i + 1, end - i - 1);
                i = end;
                continue;
            }
        }
        if (c == QLatin1Char(';') && !quoted) {
            out.append({key.trimmed(), value});
            key.clear();
            value.clear();
            inKey = true;
            continue;
        }
        value += c;
    }
    // The last pair needs no trailing ';'. It is kept when a value was being read or a key was
    // begun, so "a=1;b" also yields b with an empty value.
    if (!inKey || !key.trimmed().isEmpty())
        out.append({key.trimmed(), value});
    return out;
}

bool validIdentifier(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

QString engineMessage(const QSqlError& e)
{
    // Prefers the engine's own text, then Qt's combined text, then the driver's. The result is
    // empty only when all three are.
    QString msg = e.databaseText().trimmed();
    if (msg.isEmpty())
        msg = e.text().trimmed();
    if (msg.isEmpty())
        msg = e.driverText().trimmed();
    return msg;
}

// SQLITE_BUSY and SQLITE_LOCKED: the busy wait ran out while another connection held the file.
bool isBusy(const QSqlError& e)
{
    const QString code = e.nativeErrorCode();
    return code == QLatin1String("5") || code == QLatin1String("6") ||
           e.databaseText().contains(QLatin1String("database is locked"), Qt::CaseInsensitive);
}

} // namespace

ConnectionParams ParseConnectionString(const QString& connectionString)
{
    ConnectionParams p;
    QString dataSource, catalog;
    for (const auto& [rawKey, value] : splitPairs(connectionString)) {
        // Keys compare case-insensitively, unknown keys are ignored, and a repeated key keeps its
        // last value. Integrated Security is set by its presence alone, whatever its value.
        const QString key = rawKey.toUpper();
        if (key == QLatin1String("PROVIDER"))
            p.provider = value;
        else if (key == QLatin1String("DRIVER"))
            p.odbcDriver = value;
        else if (key == QLatin1String("DATA SOURCE"))
            dataSource = value;
        else if (key == QLatin1String("INITIAL CATALOG"))
            catalog = value;
        else if (key == QLatin1String("SERVER"))
            p.host = value;
        else if (key == QLatin1String("DATABASE"))
            p.database = value;
        else if (key == QLatin1String("USER ID") || key == QLatin1String("UID"))
            p.user = value;
        else if (key == QLatin1String("PASSWORD") || key == QLatin1String("PWD"))
            p.password = value;
        else if (key == QLatin1String("INTEGRATED SECURITY"))
            p.integratedSecurity = true;
    }
    // An explicit ODBC driver wins over any Provider and returns at once. Server and Database stay
    // as given, while Data Source, Initial Catalog and the port split are not applied.
    if (!p.odbcDriver.isEmpty()) {
        p.qtDriver = QStringLiteral("QODBC");
        return p;
    }
    // For SQLite the file is Initial Catalog when given, otherwise Data Source; host and port stay
    // unset.
    if (p.provider == QLatin1String("QSQLITE")) {
        p.qtDriver = p.provider;
        p.database = catalog.isEmpty() ? dataSource : catalog;
        return p;
    }
    // Any other non-empty provider is handed to ODBC as a driver name. An empty provider leaves
    // qtDriver empty, which connect rejects.
    if (p.provider == QLatin1String("QMYSQL") || p.provider == QLatin1String("QPSQL"))
        p.qtDriver = p.provider;
    else if (!p.provider.isEmpty())
        p.qtDriver = QStringLiteral("QODBC"); // an ODBC driver name without blanks (FreeTDS)
    // Data Source alone, with no catalog and no Server, names the database. In every other case
    // Data Source becomes the host and Initial Catalog the database, replacing any Server and
    // Database values.
    if (catalog.isEmpty() && !dataSource.isEmpty() && p.host.isEmpty()) {
        p.database = dataSource;
    } else {
        p.host = dataSource;
        p.database = catalog;
    }
    // "host:port" or "host,port"
    static const QRegularExpression portRe(QStringLiteral("^(.*)[:,](\\d+)$"));
    // The pattern is greedy up to the last ':' or ',' before trailing digits. "db:5432" gives host
    // db and port 5432, while "db" leaves host and port untouched.
    const auto m = portRe.match(p.host);
    if (m.hasMatch()) {
        p.host = m.captured(1);
        p.port = m.captured(2).toInt();
    }
    return p;
}

// The UUID suffix makes the registered name unique, so two objects built with the same name never
// share or remove each other's Qt connection. The SQLite dialect is only a starting value until
// connect picks the engine's own.
Database::Database(const QString& connectionName)
    : m_connectionName(connectionName + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_dialect(SqlDialect::forEngine(Engine::SQLite))
{
}

Database::~Database()
{
    disconnect();
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase Database::handle() const
{
    // Passing false fetches the registered connection without trying to open it; an unregistered
    // name gives an invalid handle.
    return QSqlDatabase::database(m_connectionName, false);
}

Engine Database::engineForDriver(const QString& qtDriver)
{
    if (qtDriver == QLatin1String("QSQLITE"))
        return Engine::SQLite;
    if (qtDriver == QLatin1String("QMYSQL"))
        return Engine::MySql;
    if (qtDriver == QLatin1String("QPSQL"))
        return Engine::PostgreSql;
    // Every ODBC connection is treated as SQL Server and gets that dialect.
    if (qtDriver == QLatin1String("QODBC"))
        return Engine::SqlServer;
    return Engine::Unknown;
}

void Database::connect()
{
    // An open connection is kept as it is, even if the connection string has since changed.
    if (isConnected())
        return;
    const ConnectionParams p = ParseConnectionString(m_connectionString);
    if (p.qtDriver.isEmpty() || !QSqlDatabase::isDriverAvailable(p.qtDriver))
        throw QuillonError(QStringLiteral("Provider cannot be found. It may not be properly installed (%1).")
                               .arg(p.provider.isEmpty() ? p.qtDriver : p.provider));
    if (p.qtDriver == QLatin1String("QSQLITE")) {
        // Opening a missing file would create it; only CreateAccessDatabase may do that.
        if (p.database.isEmpty() || !QFileInfo(p.database).isFile())
            throw QuillonError(QStringLiteral("Could not find file '%1'.").arg(p.database));
    }
    // A registration left from an earlier failed or closed attempt is dropped, so the new driver
    // and settings take its place.
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::removeDatabase(m_connectionName);
    QSqlDatabase db = QSqlDatabase::addDatabase(p.qtDriver, m_connectionName);
    if (p.qtDriver == QLatin1String("QODBC")) {
        // Braces let a driver name with blanks survive ODBC's key=value syntax.
        // Provider=FreeTDS;Data Source=db:1433;Initial Catalog=x becomes
        // DRIVER={FreeTDS};SERVER=db;PORT=1433;DATABASE=x;
        QString odbc = QStringLiteral("DRIVER={%1};").arg(p.odbcDriver.isEmpty() ? p.provider : p.odbcDriver);
        if (!p.host.isEmpty())
            odbc += QStringLiteral("SERVER=%1;").arg(p.host);
        if (p.port > 0)
            odbc += QStringLiteral("PORT=%1;").arg(p.port);
        if (!p.database.isEmpty())
            odbc += QStringLiteral("DATABASE=%1;").arg(p.database);
        if (!p.user.isEmpty())
            odbc += QStringLiteral("UID=%1;").arg(p.user);
        if (!p.password.isEmpty())
            odbc += QStringLiteral("PWD=%1;").arg(p.password);
        db.setDatabaseName(odbc);
    } else {
        db.setDatabaseName(p.database);
        db.setHostName(p.host);
        if (p.port > 0)
            db.setPort(p.port);
        db.setUserName(p.user);
        db.setPassword(p.password);
    }
    // Kept so that later error texts can name the database.
    m_databaseName = p.database;
    if (!db.open()) {
        const QString msg = engineMessage(db.lastError());
        // The local handle is released before removeDatabase, which would otherwise find the
        // connection still in use.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw QuillonError(msg);
    }
    db = QSqlDatabase(); // the handle is fetched by name; a copy held here would pin the connection
    m_engine = engineForDriver(p.qtDriver);
    m_dialect = SqlDialect::forEngine(m_engine);
    QString error;
    {
        QSqlDatabase opened = handle();
        // One query object runs the probe, the setup statements and the encoding check in turn. A
        // probe failure caused by a lock gets the in-use wording; any other failure is prefixed
        // with the file path.
        QSqlQuery q(opened);
        // Read before anything writes, so that a file that is no database stays untouched.
        if (m_engine == Engine::SQLite && !q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
            error = isBusy(q.lastError()) ? errorText(q.lastError())
                                          : QStringLiteral("%1: %2").arg(p.database, engineMessage(q.lastError()));
        // The dialect's setup statements run in order and stop at the first failure. They are
        // skipped entirely when the SQLite probe already failed.
        for (const QString& s : m_dialect->connectionSetup()) {
            if (!error.isEmpty())
                break;
            if (!q.exec(s))
                error = errorText(q.lastError());
        }
        // Answers come in any language and with emoji; a database made in another encoding would
        // refuse some of them at import, long after it was chosen.
        if (m_engine == Engine::PostgreSql && error.isEmpty() && q.exec(QStringLiteral("SHOW server_encoding")) &&
            q.next() && q.value(0).toString() != QLatin1String("UTF8"))
            error =
                tr2(QStringLiteral("A base de dados '%1' guarda textos em %2; o Quillon precisa de uma base em UTF8 "
                                   "(CREATE DATABASE ... ENCODING 'UTF8')."),
                    QStringLiteral("The database '%1' keeps its texts in %2; Quillon needs a database in UTF8 "
                                   "(CREATE DATABASE ... ENCODING 'UTF8')."))
                    .arg(p.database, q.value(0).toString());
    }
    // Any failure closes and unregisters the connection before throwing, so isConnected is false
    // afterwards and a later connect starts afresh.
    if (!error.isEmpty()) {
        disconnect();
        throw QuillonError(error);
    }
}

void Database::disconnect()
{
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        // The handle copy lives only in this block, so removeDatabase below finds no other
        // reference to the connection.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    // An open transaction ends with the connection, so the nesting count restarts at zero.
    m_transactionDepth = 0;
}

bool Database::isConnected() const
{
    return QSqlDatabase::contains(m_connectionName) && handle().isOpen();
}

QStringList Database::userTables() const
{
    QStringList out;
    // Names starting with sqlite_, in any case, are the engine's own tables and are left out.
    for (const QString& t : handle().tables(QSql::Tables))
        if (!t.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
            out << t;
    return out;
}

QList<ColumnInfo> Database::tableColumns(const QString& table) const
{
    QList<ColumnInfo> cols;
    if (!validIdentifier(table))
        return cols;
    if (m_engine == Engine::SQLite) {
        QSqlQuery q(handle());
        if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
            return cols;
        while (q.next()) {
            ColumnInfo c;
            c.name = q.value(1).toString();
            // The declared type text is parsed into a field type, and its length, if any, is
            // written into c.size.
            c.type = fieldTypeFromDeclared(q.value(2).toString(), &c.size);
            c.notNull = q.value(3).toInt() != 0;
            c.primaryKey = q.value(5).toInt() != 0;
            // In SQLite a column declared exactly INTEGER PRIMARY KEY is the row id, which the
            // engine numbers itself. It therefore counts as AutoInc, while INT or BIGINT keys stay
            // plain integers.
            if (c.primaryKey && q.value(2).toString().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
                c.type = FieldType::AutoInc;
            cols << c;
        }
        return cols;
    }
    if (m_engine == Engine::MySql) {
        // The driver reports text lengths in bytes of the character set; the declared length in
        // characters is in the catalogue.
        QSqlQuery q =
            query(QStringLiteral("SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_KEY, EXTRA FROM "
                                 "information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = :t "
                                 "ORDER BY ORDINAL_POSITION"),
                  {{QStringLiteral("t"), table}});
        while (q.next()) {
            ColumnInfo c;
            c.name = q.value(0).toString();
            QString declared = q.value(1).toString();
            // Dropping " unsigned" lets "int(10) unsigned" parse like "int(10)". The prefix tests
            // then override the parsed type: "tinyint(1)" becomes Byte, while "bigint" matches
            // none of them and keeps the parsed type.
            declared.remove(QLatin1String(" unsigned"), Qt::CaseInsensitive);
            c.type = fieldTypeFromDeclared(declared, &c.size);
            if (declared.startsWith(QLatin1String("tinyint"), Qt::CaseInsensitive))
                c.type = FieldType::Byte;
            else if (declared.startsWith(QLatin1String("bit"), Qt::CaseInsensitive))
                c.type = FieldType::Boolean;
            else if (declared.startsWith(QLatin1String("int"), Qt::CaseInsensitive))
                c.type = FieldType::Integer;
            else if (declared.startsWith(QLatin1String("datetime"), Qt::CaseInsensitive))
                c.type = FieldType::DateTime;
            c.notNull = q.value(2).toString() == QLatin1String("NO");
            c.primaryKey = q.value(3).toString() == QLatin1String("PRI");
            // EXTRA marks a column MySQL numbers itself, and that overrides whatever integer type
            // was found above.
            if (q.value(4).toString().contains(QLatin1String("auto_increment")))
                c.type = FieldType::AutoInc;
            cols << c;
        }
        return cols;
    }
    if (m_engine == Engine::PostgreSql) {
        // The catalogue itself: the driver's description of a table knows neither the declared
        // lengths nor which numbers the server gives.
        QSqlQuery q = query(
            QStringLiteral("SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, a.attidentity <> '', "
                           "EXISTS (SELECT 1 FROM pg_index i WHERE i.indrelid = a.attrelid AND i.indisprimary AND "
                           "a.attnum = ANY (i.indkey)) FROM pg_attribute a WHERE a.attrelid = to_regclass(:Table) AND "
                           "a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum"),
            {{QStringLiteral("Table"), table.toLower()}});
        // format_type gives text such as "character varying(60)". Group 1 takes the type words
        // "character varying" and group 2 the length 60, which stays empty when no plain number
        // follows.
        static const QRegularExpression declaredRe(QStringLiteral("^([a-z ]+)(?:\\((\\d+)\\))?"));
        // to_regclass gives null for a table that does not exist, so an unknown name yields no
        // rows rather than an error.
        while (q.next()) {
            ColumnInfo c;
            c.name = PostgreSqlDialect::columnName(q.value(0).toString());
            const QRegularExpressionMatch m = declaredRe.match(q.value(1).toString());
            c.type = PostgreSqlDialect::columnType(c.name, m.captured(1).trimmed());
            // Only a String column takes the captured length; every other type leaves the size as
            // it was.
            if (c.type == FieldType::String)
                c.size = m.captured(2).toInt();
            c.notNull = q.value(2).toBool();
            // An identity column is numbered by the server, so it counts as AutoInc whatever its
            // declared type.
            if (q.value(3).toBool())
                c.type = FieldType::AutoInc;
            c.primaryKey = q.value(4).toBool();
            cols << c;
        }
        return cols;
    }
    // Every other engine, here the ODBC path, is described from the driver's record and primary
    // index.
    const QSqlRecord rec = handle().record(table);
    const QSqlIndex pk = handle().primaryIndex(table);
    for (int i = 0; i < rec.count(); ++i) {
        const QSqlField f = rec.field(i);
        ColumnInfo c;
        c.name = f.name();
        c.primaryKey = pk.contains(f.name());
        c.notNull = f.requiredStatus() == QSqlField::Required;
        switch (f.metaType().id()) {
        case QMetaType::QString:
            // A length of 0 or of 65535 and above is read as unbounded text, so it becomes Memo
            // with size 0. A length of 50 gives a String of size 50.
            c.type = f.length() > 0 && f.length() < 65535 ? FieldType::String : FieldType::Memo;
            c.size = c.type == FieldType::String ? f.length() : 0;
            break;
        case QMetaType::Bool:
            c.type = FieldType::Boolean;
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            c.type = f.isAutoValue() ? FieldType::AutoInc : FieldType::Integer;
            break;
        case QMetaType::Char:
        case QMetaType::UChar:
            c.type = FieldType::Byte;
            break;
        case QMetaType::QDateTime:
            c.type = FieldType::DateTime;
            break;
        case QMetaType::QDate:
            c.type = FieldType::Date;
            break;
        case QMetaType::Double:
            c.type = FieldType::Float;
            break;
        // Any other Qt type, such as a byte array, is reported as Unknown.
        default:
            c.type = FieldType::Unknown;
        }
        cols << c;
    }
    return cols;
}

QVariant Database::toStorage(const QVariant& value) const
{
    if (m_engine == Engine::SQLite) {
        // SQLite has no date type, so date-times are stored as fixed-form text. A null date-time
        // becomes a null string, so the column still receives NULL.
        if (value.metaType().id() == QMetaType::QDateTime)
            return value.isNull() ? QVariant(QMetaType(QMetaType::QString))
                                  : QVariant(DateTimeToStorageText(value.toDateTime()));
        // A date alone is written as year-month-day text with no time part.
        if (value.metaType().id() == QMetaType::QDate)
            return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    }
    // Every engine takes a flag as 0 or 1; some refuse the driver's own form of a boolean.
    if (value.metaType().id() == QMetaType::Bool && !value.isNull())
        return value.toBool() ? 1 : 0;
    return value;
}

void Database::bindAll(QSqlQuery& q, const SqlParams& params) const
{
    // Names work with or without the leading ':', so "Survey" and ":Survey" bind the same
    // placeholder. Each value passes through toStorage first.
    for (const auto& [name, value] : params)
        q.bindValue(name.startsWith(QLatin1Char(':')) ? name : QLatin1Char(':') + name, toStorage(value));
}

void Database::raise(const QSqlQuery& q, const QString& sql) const
{
    Q_UNUSED(sql);
    // Always throws. The statement text plays no part in the message.
    throw QuillonError(errorText(q.lastError()));
}

QString Database::errorText(const QSqlError& e) const
{
    // Only SQLite lock errors get the in-use wording with the database name; every other error
    // passes the engine's text through.
    if (m_engine == Engine::SQLite && isBusy(e))
        return QStringLiteral("The database '%1' is in use by another program (%2).")
            .arg(m_databaseName, engineMessage(e));
    return engineMessage(e);
}

void Database::exec(const QString& sql, const SqlParams& params)
{
    execAffected(sql, params);
}

int Database::execAffected(const QString& sql, const SqlParams& params)
{
    // Each statement needs an open connection; without one it fails before touching the driver.
    if (!isConnected())
        throw QuillonError(QStringLiteral("Operation is not allowed when the object is closed."));
    QSqlQuery q(handle());
    // On PostgreSQL, an insert's key is read from the statement's own result instead of the
    // driver's last insert id. An empty rewrite means the statement runs as written.
    const QString returning = m_engine == Engine::PostgreSql ? PostgreSqlDialect::insertReturningKey(sql) : QString();
    if (!run(q, returning.isEmpty() ? sql : returning, params))
        raise(q, sql);
    if (m_engine == Engine::PostgreSql) {
        // The key comes from a RecId column of the returned row. With no rewrite, no such column
        // or no row, the stored id becomes an invalid QVariant.
        const int key = returning.isEmpty() ? -1 : q.record().indexOf(QStringLiteral("RecId"));
        m_lastInsertId = key >= 0 && q.next() ? q.value(key) : QVariant();
    } else
        m_lastInsertId = q.lastInsertId();
    // numRowsAffected gives -1 when the driver cannot tell how many rows changed.
    return q.numRowsAffected();
}

bool Database::run(QSqlQuery& q, const QString& sql, const SqlParams& params) const
{
    // The server prepares only queries and changes of rows; a statement without values (a table's
    // creation, a transaction's start) is sent as it is.
    if (m_engine == Engine::PostgreSql && params.isEmpty())
        return q.exec(sql);
    // Every other statement is prepared and bound, even when it has no values.
    if (!q.prepare(sql))
        return false;
    bindAll(q, params);
    return q.exec();
}

QSqlQuery Database::query(const QString& sql, const SqlParams& params) const
{
    if (!isConnected())
        throw QuillonError(QStringLiteral("Operation is not allowed when the object is closed."));
    // The returned query sits before its first row, so callers step through it with next().
    QSqlQuery q(handle());
    // The PostgreSQL driver streams a forward-only result row by row, and loses the rest of it when
    // another statement runs on the connection before it is read through; a whole result kept by
    // the client, as the MariaDB driver keeps it, lets the program read one while it runs others.
    q.setForwardOnly(m_engine != Engine::PostgreSql);
    if (!run(q, sql, params))
        raise(q, sql);
    return q;
}

Database::Prepared Database::prepare(const QString& sql) const
{
    if (!isConnected())
        throw QuillonError(QStringLiteral("Operation is not allowed when the object is closed."));
    QSqlQuery q(handle());
    if (!q.prepare(sql))
        raise(q, sql);
    // Prepared once and run many times with new values. It keeps a pointer to this Database, so it
    // must not outlive it.
    return Prepared(this, std::move(q));
}

void Database::Prepared::run(const SqlParams& params)
{
    // Values bound by an earlier run stay bound unless this call binds the same names again.
    m_db->bindAll(m_query, params);
    if (!m_query.exec())
        m_db->raise(m_query, QString());
}

QVariant Database::scalar(const QString& sql, const SqlParams& params) const
{
    QSqlQuery q = query(sql, params);
    // Only the first column of the first row is returned. With no rows the result is an invalid
    // QVariant, so callers such as CountCollections test both validity and null.
    if (q.next())
        return q.value(0);
    return QVariant();
}

void Database::beginTransaction()
{
    // Only the outermost call starts a real transaction; inner calls just count. For begin, begin,
    // commit, commit, the engine commits once, at the last call.
    if (m_transactionDepth++ > 0)
        return;
    if (!handle().transaction()) {
        // A failed start leaves no transaction, so the count goes back to zero before throwing.
        m_transactionDepth = 0;
        throw QuillonError(errorText(handle().lastError()));
    }
}

void Database::lockSchema()
{
    // The dialect's statements run in turn. A first column that is present and not 1 means another
    // connection holds the lock, while a statement that returns no row or no value passes.
    for (const QString& s : m_dialect->schemaLockBegin()) {
        QSqlQuery q = query(s);
        if (q.next() && q.value(0).isValid() && q.value(0).toInt() != 1)
            throw QuillonError(
                QStringLiteral("The database '%1' is in use by another program (its tables are being created).")
                    .arg(m_databaseName));
    }
}

void Database::unlockSchema(bool commit)
{
    for (const QString& s : m_dialect->schemaLockEnd(commit)) {
        // When committing, a failing statement throws through query. When undoing, errors are
        // ignored, so they do not hide the failure that caused the undo.
        if (commit) {
            query(s);
        } else {
            // undoing after a failure: the first error is the one worth reporting
            QSqlQuery q(handle());
            q.exec(s);
        }
    }
}

void Database::commit()
{
    // A commit with no open transaction does nothing, and an inner commit only lowers the count.
    if (m_transactionDepth == 0)
        return;
    if (--m_transactionDepth > 0)
        return;
    if (!handle().commit())
        throw QuillonError(errorText(handle().lastError()));
}

void Database::rollback()
{
    if (m_transactionDepth == 0)
        return;
    // Any level rolls back the whole transaction. The count drops to zero at once, so the outer
    // levels' later commit calls do nothing.
    m_transactionDepth = 0;
    handle().rollback();
}

void Database::alterColumnVarchar(const QString& table, const QString& column, int length)
{
    // Other engines change the column in place with the dialect's statement. SQLite cannot change
    // a column's type, so its table is rebuilt from an edited copy of its CREATE statement.
    if (m_engine != Engine::SQLite) {
        exec(m_dialect->alterColumnVarchar(table, column, length));
        return;
    }
    // Both names are pasted into patterns and statements below, so they must be plain identifiers.
    if (!validIdentifier(table) || !validIdentifier(column))
        throw QuillonError(QStringLiteral("Invalid table or column name: %1.%2").arg(table, column));
    const QString createSql =
        scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = :name"),
               {{QStringLiteral("name"), table}})
            .toString();
    if (createSql.isEmpty())
        throw QuillonError(QStringLiteral("no such table: %1").arg(table));
    // The column may appear bare or in brackets, so for Name the pattern matches both Name and
    // [Name].
    const QString col = QStringLiteral("\\[?%1\\]?").arg(QRegularExpression::escape(column));
    QString newSql = createSql;
    // whatever the column was declared as, it becomes text of the given length
    const QRegularExpression typeRe(QStringLiteral("(%1\\s+)[A-Za-z]+(?:\\s*\\(\\s*\\d+\\s*\\))?(?=[\\s,)])").arg(col),
                                    QRegularExpression::CaseInsensitiveOption);
    if (!typeRe.match(newSql).hasMatch())
        throw QuillonError(QStringLiteral("no such column: %1").arg(column));
    // With length 80, "Name TEXT(30)," becomes "Name VARCHAR(80),". The type must be followed by a
    // blank, comma or ')' to match.
    newSql.replace(typeRe, QStringLiteral("\\1VARCHAR(%1)").arg(length));
    // A CHECK on the column's length moves to the new limit too, so length(Name) <= 30 becomes
    // length(Name) <= 80.
    const QRegularExpression checkRe(QStringLiteral("(length\\s*\\(\\s*%1\\s*\\)\\s*<=\\s*)\\d+").arg(col),
                                     QRegularExpression::CaseInsensitiveOption);
    newSql.replace(checkRe, QStringLiteral("\\1%1").arg(length));
    // The copy is built under the name table_rebuild, because the original must still exist to
    // copy rows from. Only the table name right after CREATE TABLE is replaced.
    const QString tmp = table + QStringLiteral("_rebuild");
    const QRegularExpression nameRe(QStringLiteral("^(\\s*CREATE\\s+TABLE\\s+)\\[?%1\\]?").arg(table),
                                    QRegularExpression::CaseInsensitiveOption);
    newSql.replace(nameRe, QStringLiteral("\\1%1").arg(tmp));

    // The rebuild must not fire the cascades of tables that point at this one.
    exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
    try {
        beginTransaction();
        // A copy left over from an interrupted rebuild is dropped first.
        exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(tmp));
        exec(newSql);
        // SELECT * depends on the copy having the same columns in the same order, and this holds
        // because only a type and a check were edited.
        exec(QStringLiteral("INSERT INTO %1 SELECT * FROM %2").arg(tmp, table));
        exec(QStringLiteral("DROP TABLE %1").arg(table));
        // The copy takes the original name only after the original is gone; a failure before this
        // point rolls everything back.
        exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(tmp, table));
        commit();
    } catch (...) {
        rollback();
        exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        throw;
    }
    exec(QStringLiteral("PRAGMA foreign_keys = ON"));
}

void Database::createEmptyDatabaseFile(const QString& path)
{
    // An existing file is replaced. It is removed first, together with any stale WAL and
    // shared-memory files, whose removal failures are ignored.
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw QuillonError(QStringLiteral("Could not delete the file '%1'.").arg(path));
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    // The file holds the operators' passwords: made owner-only before the engine writes into it,
    // and the engine gives its journal files the mode of the database file.
    QString why;
    // An empty reason from CreateOwnerOnlyFile gets the exists-and-cannot-be-removed wording.
    if (!CreateOwnerOnlyFile(path, &why))
        throw QuillonError(QStringLiteral("Could not create the file '%1': %2")
                               .arg(path, why.isEmpty() ? tr2(QStringLiteral("existe e não pode ser removido"),
                                                              QStringLiteral("it exists and cannot be removed"))
                                                        : why));
    // A throwaway, uniquely named connection that is unregistered before returning, on both the
    // failure path and the success path.
    const QString name = QStringLiteral("create-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            const QString msg = engineMessage(db.lastError());
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw QuillonError(QStringLiteral("%1: %2").arg(path, msg));
        }
        // WAL mode, once set, is kept in the file, so later connections open it in that mode.
        QSqlQuery q(db);
        // Writing the header makes the file a database even before any table exists.
        const bool ok =
            q.exec(QStringLiteral("PRAGMA user_version = 0")) && q.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        const QString msg = ok ? QString() : engineMessage(q.lastError());
        // The query and the handle are released before close and removeDatabase, so the connection
        // is not still in use when it is dropped.
        q = QSqlQuery();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        if (!ok)
            throw QuillonError(QStringLiteral("%1: %2").arg(path, msg));
    }
    if (!QFileInfo(path).isFile())
        throw QuillonError(QStringLiteral("Could not create the file '%1'.").arg(path));
}

bool Database::createDatabaseFileIfMissing(const QString& path)
{
    // Made exclusively: a second program that lost the race finds the winner's file and keeps it,
    // where a remove-and-create would pull the file from under the winner's open connection.
    // Owner-only, since the file holds the operators' passwords; the engine gives its journal
    // files the mode of the database file.
    QString why;
    if (!CreateOwnerOnlyFile(path, &why)) {
        // Returns false when the file already exists, possibly made by another program. Any other
        // item in the way, or a failure with nothing there, throws.
        if (QFileInfo(path).isFile())
            return false;
        throw QuillonError(QStringLiteral("Could not create the file '%1': %2")
                               .arg(path, why.isEmpty() ? tr2(QStringLiteral("outro item já tem esse nome"),
                                                              QStringLiteral("something else has that name"))
                                                        : why));
    }
    // An empty file is an empty database to the engine; the header is written by the first
    // connection's setup.
    return true;
}

void Database::compactDatabaseFile(const QString& source, const QString& target)
{
    const QString name = QStringLiteral("compact-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString error;
    // The copy replaces the database file, so it is owner-only as that one is; the engine copies
    // into an existing empty file and keeps its mode.
    QFile::remove(target);
    // Any earlier target is removed first so the owner-only empty file can be made in its place.
    if (!CreateOwnerOnlyFile(target, &error))
        throw QuillonError(QStringLiteral("Could not create the file '%1': %2")
                               .arg(target, error.isEmpty() ? tr2(QStringLiteral("existe e não pode ser removido"),
                                                                  QStringLiteral("it exists and cannot be removed"))
                                                            : error));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(source);
        if (!db.open()) {
            error = engineMessage(db.lastError());
        } else {
            QSqlQuery q(db);
            // The probe read fails on a file that is no database before VACUUM runs. finish() then
            // releases its result so that VACUUM does not start with a statement still active.
            if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
                error = engineMessage(q.lastError());
            } else {
                q.finish();
                // The target path is bound as a value rather than pasted into the text, so quotes
                // in the path need no escaping.
                if (!q.prepare(QStringLiteral("VACUUM INTO :target"))) {
                    error = engineMessage(q.lastError());
                } else {
                    q.bindValue(QStringLiteral(":target"), target);
                    if (!q.exec())
                        error = engineMessage(q.lastError());
                }
            }
            q = QSqlQuery();
            db.close();
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    if (!error.isEmpty()) {
        // On any failure the partial target is deleted before throwing, so a failed compaction
        // leaves no target file behind.
        QFile::remove(target);
        throw QuillonError(error);
    }
    // A write-ahead log that survives our close belongs to another program that still has the file
    // open; replacing the file under it would lose what it writes.
    if (QFileInfo::exists(source + QStringLiteral("-wal"))) {
        // The copy is discarded even though it succeeded, because the source may still change
        // after it was taken.
        QFile::remove(target);
        throw QuillonError(QStringLiteral("The database '%1' is in use by another program.").arg(source));
    }
}

QString DateTimeToStorageText(const QDateTime& value)
{
    // Converted to local time first, so equal moments from different zones give equal text. The
    // fixed-width form with milliseconds sorts as text in time order.
    return value.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QDateTime DateTimeFromStorage(const QVariant& value)
{
    if (value.isNull())
        return QDateTime();
    // A value the driver already returns as a date-time is used as it is.
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime();
    const QString s = value.toString();
    // The formats are tried in turn, longest first. A date alone gets midnight, and text that
    // matches none gives an invalid QDateTime.
    for (const char* fmt : {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss.zzz",
                            "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(s, QString::fromLatin1(fmt));
        if (dt.isValid())
            return dt;
    }
    return QDateTime();
}

} // namespace quillon
