/*
 * Stores the records of one device session in the database as one transaction, and computes the
 * digest by which a session is recognised. ImportRecords takes the dialect's import lock if there
 * is one, begins the transaction and checks ImportedSessions for the session's key. A session
 * already there is rolled back and reported; otherwise each record is inserted through RowInsert,
 * the session row and, for responses, the respondent links are written, and the transaction
 * commits. A QuillonError on the way rolls everything back and reports nothing stored.
 * SessionDigest feeds Sha256 a length-prefixed, little-endian form of the attributes and records.
 */
#include "UProcess.h"

#include "AppState.h"
#include "Database.h"
#include "Errors.h"
#include "SqliteNative.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVarLengthArray>
#include <QtEndian>
#include <openssl/evp.h>
#include <optional>

namespace quillon {

namespace {

// Prefers the driver's database text and falls back to the general text when that is empty.
QString queryError(const QSqlQuery& q)
{
    const QSqlError e = q.lastError();
    return e.databaseText().isEmpty() ? e.text() : e.databaseText();
}

// Throws QuillonError with the driver's message when preparing or running fails. The query is
// forward-only because each result is read once, front to back.
QSqlQuery run(Database& db, const QString& sql, const SqlParams& params = {})
{
    QSqlQuery q(db.handle());
    q.setForwardOnly(true);
    // PostgreSQL prepares only queries and changes of rows: a transaction's own statements go as they are
    if (params.isEmpty() && db.engine() == Engine::PostgreSql) {
        if (!q.exec(sql))
            throw QuillonError(queryError(q));
        return q;
    }
    if (!q.prepare(sql))
        throw QuillonError(queryError(q));
    // Each parameter is bound as ":name" after Database::toStorage has converted it.
    for (const auto& [name, value] : params)
        q.bindValue(QLatin1Char(':') + name, db.toStorage(value));
    if (!q.exec())
        throw QuillonError(queryError(q));
    return q;
}

// An answer loses its surrounding blanks and control characters; an empty one is stored as NULL.
QStringView trimmedAnswer(QStringView s)
{
    // Every character at or below 0x20 counts as blank, so " \tSim\r\n" becomes "Sim", and an
    // answer of only blanks becomes an empty view.
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}

// One insert run row after row with its values bound by position. On the local file it goes through
// SQLite's own interface, so a row costs no QVariant nor QString; elsewhere through a Qt query,
// prepared once. A value bound stays bound for the rows after it until bound again.
class RowInsert
{
public:
    // A non-null native handle selects the SQLite path; a failed prepare there is raised through
    // RaiseSqliteError.
    RowInsert(Database& db, const QString& sql) : m_handle(SqliteNativeHandle(db))
    {
        if (m_handle) {
            const QByteArray text = sql.toUtf8();
            if (sqlite3_prepare_v2(m_handle, text.constData(), int(text.size()), &m_stmt, nullptr) != SQLITE_OK)
                RaiseSqliteError(m_handle);
            return;
        }
        m_query.emplace(db.handle());
        if (!m_query->prepare(sql))
            throw QuillonError(queryError(*m_query));
    }
    // Only the native statement needs finalizing; the optional Qt query cleans itself up.
    ~RowInsert()
    {
        if (m_stmt)
            sqlite3_finalize(m_stmt);
    }
    RowInsert(const RowInsert&) = delete;
    RowInsert& operator=(const RowInsert&) = delete;

    // Qt's drivers get the integer types they always got.
    void bindInt(int position, qint32 value)
    {
        // Callers count positions from zero, while SQLite counts parameters from one, hence the +1
        // on every native bind.
        if (m_stmt)
            sqlite3_bind_int(m_stmt, position + 1, value);
        else
            m_query->bindValue(position, value);
    }
    void bindInt64(int position, qint64 value)
    {
        if (m_stmt)
            sqlite3_bind_int64(m_stmt, position + 1, value);
        else
            m_query->bindValue(position, value);
    }
    void bindNullText(int position)
    {
        if (m_stmt)
            sqlite3_bind_null(m_stmt, position + 1);
        else
            m_query->bindValue(position, QVariant(QMetaType(QMetaType::QString)));
    }
    // The text must stay as it is until the row has run.
    void bindText(int position, QStringView text)
    {
        if (!m_stmt) {
            m_query->bindValue(position, text.toString());
            return;
        }
        // ASCII, as most answers are, goes as the UTF-8 it already is; anything else as the UTF-16 Qt
        // would give, converted by the engine itself.
        QByteArray& bytes = m_text[position];
        // Each position has its own buffer, so the bytes bound with SQLITE_STATIC stay valid until
        // the next bind at that position; positions must stay below eight.
        bytes.resize(text.size());
        char* out = bytes.data();
        const char16_t* in = text.utf16();
        char16_t any = 0;
        // Copies the low byte of each UTF-16 unit and ORs all units together. If the result is
        // below 0x80, every unit was ASCII and the copy is exact UTF-8: "Sim" goes as bytes, while
        // "não" (ã is 0xE3) goes as UTF-16.
        for (qsizetype i = 0; i < text.size(); ++i) {
            any |= in[i];
            out[i] = char(in[i]);
        }
        if (any < 0x80)
            sqlite3_bind_text(m_stmt, position + 1, out, int(text.size()), SQLITE_STATIC);
        else
            sqlite3_bind_text16(m_stmt, position + 1, in, int(text.size() * 2), SQLITE_STATIC);
    }
    // A value as Database::toStorage gives it.
    void bindValue(int position, const QVariant& value)
    {
        if (!m_stmt) {
            m_query->bindValue(position, value);
            return;
        }
        // Strings are copied into the position's buffer; any other non-null value is bound as a
        // 64-bit integer.
        if (value.isNull()) {
            sqlite3_bind_null(m_stmt, position + 1);
        } else if (value.metaType().id() == QMetaType::QString) {
            m_text[position] = value.toString().toUtf8();
            sqlite3_bind_text(m_stmt, position + 1, m_text[position].constData(), int(m_text[position].size()),
                              SQLITE_STATIC);
        } else {
            sqlite3_bind_int64(m_stmt, position + 1, value.toLongLong());
        }
    }
    // False with the engine's message when the row was refused.
    bool run(QString* error)
    {
        if (!m_stmt) {
            if (m_query->exec())
                return true;
            *error = queryError(*m_query);
            return false;
        }
        // Resetting after success readies the statement for the next row while keeping its
        // bindings, which is what lets a value bound once serve later rows.
        if (sqlite3_step(m_stmt) == SQLITE_DONE) {
            sqlite3_reset(m_stmt);
            return true;
        }
        // the message as Qt's driver gives it, once the statement is reset
        sqlite3_reset(m_stmt);
        *error = QString::fromUtf8(sqlite3_errmsg(m_handle));
        return false;
    }

private:
    sqlite3* m_handle = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    std::optional<QSqlQuery> m_query;
    // One text buffer per parameter position, from 0 to 7.
    QByteArray m_text[8];
};

// SHA-256 by OpenSSL, which uses the processor's hashing instructions: a backlog of a million
// records is hashed in a few dozen milliseconds instead of the better part of a second.
class Sha256
{
public:
    // Throws when the context cannot be created or initialised, so add and hex always have a
    // working context.
    Sha256() : m_ctx(EVP_MD_CTX_new())
    {
        if (!m_ctx || EVP_DigestInit_ex(m_ctx, EVP_sha256(), nullptr) != 1)
            throw QuillonError(QStringLiteral("SHA-256 is not available"));
    }
    ~Sha256() { EVP_MD_CTX_free(m_ctx); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const char* data, qsizetype size) { EVP_DigestUpdate(m_ctx, data, size_t(size)); }
    QString hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        // Finalising ends the context, so each Sha256 object gives one digest; the hex text is
        // lowercase.
        EVP_DigestFinal_ex(m_ctx, digest, &n);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(n)).toHex());
    }

private:
    EVP_MD_CTX* m_ctx;
};

// At most this many refused records are named in the session's entry; the count says the rest.
constexpr int kRefusedKept = 20;

// The key columns hold empty text, never NULL: a null string would be bound as NULL.
QString keyValue(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// Digest must stay the last parameter: the lookup of the latest responses import drops it with
// removeLast. Endpoint and web user are cut to 250 and 100 characters through KeyText.
SqlParams keyParams(const SessionKey& key, const QString& kind)
{
    return {{QStringLiteral("Endpoint"), keyValue(KeyText(key.endpoint, 250))},
            {QStringLiteral("WebUser"), keyValue(KeyText(key.webUser, 100))},
            {QStringLiteral("SessionId"), keyValue(key.sessionId)},
            {QStringLiteral("DataKind"), keyValue(kind)},
            {QStringLiteral("Digest"), keyValue(key.digest)}};
}

} // namespace

QString SessionDigest(const QStringList& attributes, const RecordList& records)
{
    Sha256 hash;
    // The bytes are gathered into blocks before they go to the hash: the same bytes in the same order,
    // so the same digest as ever, for far fewer calls than three a record.
    constexpr qsizetype kBlock = 1 << 16;
    QVarLengthArray<char, kBlock> block;
    // When new bytes would overflow the 64 KiB block, the block is flushed first, and a piece
    // larger than a block goes straight to the hash. For example, with 65530 bytes held, adding 10
    // flushes those 65530 and starts a new block with the 10.
    const auto add = [&](const void* data, qsizetype size) {
        if (block.size() + size > kBlock) {
            hash.add(block.constData(), block.size());
            block.clear();
            if (size > kBlock) {
                hash.add(static_cast<const char*>(data), size);
                return;
            }
        }
        block.append(static_cast<const char*>(data), size);
    };
    // Each text with its length first, so that no two different lists give the same bytes.
    const auto addText = [&add](QStringView text) {
        // The length counts UTF-16 units and is little-endian on any host, so the digest is the
        // same on every machine: "ab" gives 02 00 00 00 61 00 62 00.
        const quint32 n = qToLittleEndian(quint32(text.size()));
        add(&n, sizeof n);
        add(text.utf16(), text.size() * 2);
    };
    for (const QString& a : attributes)
        addText(a);
    // The record count sits between the attributes and the records, so the two lists cannot run
    // into each other.
    const quint32 count = qToLittleEndian(quint32(records.size()));
    add(&count, sizeof count);
    for (qsizetype i = 0; i < records.size(); ++i) {
        const SyncRecord& r = records.at(i);
        // Each record adds respondent, question and choice as three little-endian 32-bit numbers,
        // followed by its untrimmed answer.
        const qint32 numbers[3] = {qToLittleEndian(r.respondent), qToLittleEndian(r.question),
                                   qToLittleEndian(r.choice)};
        add(numbers, sizeof numbers);
        addText(records.answer(r));
    }
    // Flushes whatever is still held in the block.
    hash.add(block.constData(), block.size());
    return hash.hex();
}

bool IsPlainSessionId(const QString& id)
{
    // Accepts 1 to 100 letters, digits, dots, underscores or hyphens; an empty Id fails.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]{1,100}$"));
    return plain.match(id).hasMatch();
}

QString KeyText(const QString& text, int width)
{
    // A longer text keeps its start, then '#', then the 64-character SHA-256 hex of its full UTF-8
    // text, so the result is exactly width characters: with width 100, a 150-character text keeps
    // 35 characters, plus '#' and 64 hex digits.
    if (text.size() <= width)
        return text;
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
    return text.left(width - digest.size() - 1) + QLatin1Char('#') + digest;
}

QString RefusedRecordText(const QString& sessionId, const QString& kind, const SyncRecord& record, const QString& cause)
{
    // Any kind other than "Responses" is labelled as complements.
    const bool responses = kind == QLatin1String("Responses");
    return tr2(QStringLiteral("Sessão %1 (%2), respondente do dispositivo %3, pergunta %4: %5"),
               QStringLiteral("Session %1 (%2), device respondent %3, question %4: %5"))
        .arg(sessionId.isEmpty() ? QStringLiteral("-") : sessionId,
             responses ? tr2(QStringLiteral("Respostas"), QStringLiteral("Responses"))
                       : tr2(QStringLiteral("Complementos"), QStringLiteral("Complements")),
             QString::number(record.respondent), QString::number(record.question), cause);
}

void RespondentMap::clear()
{
    m_pairs.clear();
    m_first.clear();
}

// Every pair is kept in order, while m_first holds only the first given number of each device
// respondent; later pairs of the same device do not replace it.
void RespondentMap::add(qint32 device, qint32 given)
{
    m_pairs.append({device, given});
    if (!m_first.contains(device))
        m_first.insert(device, given);
}

ImportOutcome ImportRecords(Database& db, const RecordList& records, const ImportOptions& options)
{
    ImportOutcome out;
    out.records = records.size();
    const bool responses = options.dataKind == QLatin1String("Responses");
    const SqlDialect& dialect = db.dialect();
    const QString source = options.source.isEmpty() ? options.key.sessionId : options.source;

    // An empty lock text means the dialect uses no lock. Otherwise the lock query must return a
    // row holding 1, or nothing is written; unlock is then skipped because the lock is not held.
    const QString lock = dialect.text(Sql::ImportLock);
    if (!lock.isEmpty()) {
        try {
            QSqlQuery q = run(db, lock);
            if (!q.next() || q.value(0).toInt() != 1) {
                out.error = tr2(QStringLiteral("Outra importação neste banco de dados não terminou a tempo; nada foi "
                                               "gravado"),
                                QStringLiteral("Another import into this database did not end in time; nothing was "
                                               "stored"));
                return out;
            }
        } catch (const QuillonError& e) {
            out.error = e.message();
            return out;
        }
    }
    // Runs on the duplicate return and at the end, ignoring its own result.
    const auto unlock = [&] {
        const QString sql = dialect.text(Sql::ImportUnlock);
        if (!sql.isEmpty()) {
            QSqlQuery q(db.handle());
            q.exec(sql);
        }
    };

    // Tells the handler below whether a rollback is needed.
    bool begun = false;
    try {
        run(db, dialect.text(Sql::ImportBegin));
        begun = true;
        // Complements find their respondents through the links of the session's last responses
        // import, whichever exchange or program stored it; the same complements given to other
        // responses (a new delivery with equal notes) are another import.
        RespondentMap map;
        SessionKey key = options.key;
        if (!responses) {
            // The Responses key without its digest finds the latest responses import of the same
            // service, web user and session, whatever it held.
            SqlParams p = keyParams(options.key, QStringLiteral("Responses"));
            p.removeLast();
            QSqlQuery q = run(db, dialect.text(Sql::LatestResponsesImport), p);
            const QVariant importId = q.next() ? q.value(0) : QVariant();
            q.finish();
            // With no responses import, linkedTo is 0 and the map stays empty, so every non-blank
            // complement is unpaired and the import fails below.
            const qlonglong linkedTo = importId.isNull() ? 0 : importId.toLongLong();
            if (linkedTo > 0) {
                QSqlQuery links =
                    run(db, dialect.text(Sql::RespondentLinksOfImport), {{QStringLiteral("ImportId"), linkedTo}});
                while (links.next())
                    map.add(links.value(0).toInt(), links.value(1).toInt());
            }
            // Hashing the digest with "@" and the responses import id ties complements to that
            // import: the same complements after responses import 41 and after import 42 get
            // different keys.
            key.digest = QString::fromLatin1(
                QCryptographicHash::hash((key.digest + QLatin1Char('@') + QString::number(linkedTo)).toUtf8(),
                                         QCryptographicHash::Sha256)
                    .toHex());
        }
        {
            // A matching row means the session was already stored. Its earlier counts are read,
            // the transaction is rolled back and unlocked, and the result keeps committed false.
            QSqlQuery q = run(db, dialect.text(Sql::ImportedSessionFind), keyParams(key, options.dataKind));
            if (q.next()) {
                out.alreadyImported = true;
                out.earlierRecords = q.value(1).toLongLong();
                out.earlierFailed = q.value(2).toLongLong();
                out.earlierRefused = q.value(3).toString();
                q.finish();
                run(db, dialect.text(Sql::ImportRollback));
                unlock();
                return out;
            }
        }

        qint32 counter = 0;
        if (responses) {
            // New respondents are numbered after the largest stored one: with a maximum of 120,
            // the first device respondent becomes 121.
            QSqlQuery q = run(db, dialect.text(Sql::MaxRespondent));
            if (q.next())
                counter = q.value(0).toInt();
        }

        RowInsert insert(db, dialect.text(responses ? Sql::InsertResponse : Sql::InsertComplement));
        if (responses)
            insert.bindValue(4, db.toStorage(options.syncDate));
        const QString savepoint = dialect.text(Sql::ImportRecordSavepoint);
        // A new number is given whenever the device respondent differs from the previous record,
        // so devices 5, 5, 7, 5 get 121, 121, 122, 123. The map keeps both pairs of device 5, but
        // complements use 121.
        qint32 lastDevice = -1;
        int lastPercent = -1;
        const qsizetype n = records.size();
        // Progress is reported at 0 and then whenever the whole percentage changes; an empty list
        // reports nothing.
        if (options.progress && n > 0) {
            options.progress(0);
            lastPercent = 0;
        }
        // Counts the failure, names it while fewer than kRefusedKept are named, and tells the
        // caller.
        const auto refuse = [&](const SyncRecord& r, const QString& cause) {
            ++out.failed;
            if (out.refused.size() < kRefusedKept)
                out.refused << RefusedRecordText(source, options.dataKind, r, cause);
            if (options.recordFailed)
                options.recordFailed(r, cause);
        };
        QString cause;
        for (qsizetype i = 0; i < n; ++i) {
            const SyncRecord& r = records.at(i);
            const QStringView answer = trimmedAnswer(records.answer(r));
            bool tried = true;
            if (responses) {
                if (r.respondent != lastDevice) {
                    ++counter;
                    lastDevice = r.respondent;
                    map.add(r.respondent, counter);
                    ++out.respondents;
                }
                insert.bindInt(0, counter);
                insert.bindInt(1, r.question);
                insert.bindInt(2, r.choice);
                if (answer.isEmpty())
                    insert.bindNullText(3);
                else
                    insert.bindText(3, answer);
            } else if (answer.isEmpty()) {
                tried = false;
            } else if (!map.contains(r.respondent)) {
                tried = false;
                ++out.unpaired;
                if (out.refused.size() < kRefusedKept)
                    out.refused << RefusedRecordText(source, options.dataKind, r,
                                                     tr2(QStringLiteral("nenhuma resposta gravada deste respondente"),
                                                         QStringLiteral("no stored responses of this respondent")));
            } else {
                insert.bindInt(0, map.find(r.respondent));
                insert.bindInt(1, r.question);
                insert.bindText(2, answer);
            }
            if (tried) {
                // where one failed statement spoils the whole transaction (PostgreSQL), each record is
                // tried under a savepoint of its own, so a refused one loses only itself
                if (!savepoint.isEmpty())
                    run(db, savepoint);
                if (insert.run(&cause)) {
                    ++out.stored;
                    if (!savepoint.isEmpty())
                        run(db, dialect.text(Sql::ImportRecordRelease));
                } else {
                    if (!savepoint.isEmpty()) {
                        run(db, dialect.text(Sql::ImportRecordUndo));
                        run(db, dialect.text(Sql::ImportRecordRelease));
                    }
                    refuse(r, cause);
                }
            }
            if (options.progress) {
                // With n = 3, the percentages are 33, 66 and 100.
                const int percent = int((i + 1) * 100 / n);
                if (percent != lastPercent) {
                    lastPercent = percent;
                    options.progress(percent);
                }
            }
        }
        // The throw is caught below, which rolls back and reports zero stored.
        if (out.unpaired > 0)
            throw QuillonError(
                tr2(QStringLiteral("%1 complementos não têm respondente entre as respostas gravadas da sessão %2; nada "
                                   "foi gravado e a sessão fica no serviço"),
                    QStringLiteral("%1 complements have no respondent among the stored responses of session %2; "
                                   "nothing was stored and the session stays on the service"))
                    .arg(out.unpaired)
                    .arg(source));

        const QVariant nullText{QMetaType(QMetaType::QString)};
        QString refusedText = out.refused.join(QLatin1Char('\n'));
        // Records beyond the named ones are only counted: with 25 failures, 20 are named and "...
        // and 5 more" is added.
        if (out.failed > out.refused.size())
            refusedText += tr2(QStringLiteral("\n... e mais %1"), QStringLiteral("\n... and %1 more"))
                               .arg(out.failed - out.refused.size());
        SqlParams add = keyParams(key, options.dataKind);
        add << QPair<QString, QVariant>(QStringLiteral("Records"), qlonglong(out.stored))
            << QPair<QString, QVariant>(QStringLiteral("Failed"), qlonglong(out.failed))
            << QPair<QString, QVariant>(QStringLiteral("Refused"),
                                        refusedText.isEmpty() ? nullText : QVariant(refusedText))
            << QPair<QString, QVariant>(QStringLiteral("ImportDate"), options.syncDate);
        // The session row holds the key as derived above, so for complements it uses the digest
        // tied to the responses import.
        QSqlQuery added = run(db, dialect.text(Sql::ImportedSessionAdd), add);
        if (responses) {
            // The new row's id is what the respondent links refer to; without it the import cannot
            // be linked and is rolled back.
            const QVariant importId = added.lastInsertId();
            if (!importId.isValid())
                throw QuillonError(QStringLiteral("The new ImportedSessions row has no RecId"));
            RowInsert link(db, dialect.text(Sql::InsertRespondentLink));
            link.bindInt64(0, importId.toLongLong());
            // the first pair of each device number is the one complements are given
            QSet<qint32> linked;
            // Only the first pair of each device is written, matching the number that
            // RespondentMap gives complements.
            for (const auto& [device, given] : map.pairs()) {
                if (linked.contains(device))
                    continue;
                linked.insert(device);
                link.bindInt(1, device);
                link.bindInt(2, given);
                if (!link.run(&cause))
                    throw QuillonError(cause);
            }
        }
        // Finished before the commit so that no open result holds on to the statement.
        added.finish();
        run(db, dialect.text(Sql::ImportCommit));
        out.committed = true;
    } catch (const QuillonError& e) {
        if (begun) {
            QSqlQuery q(db.handle());
            q.exec(dialect.text(Sql::ImportRollback));
        }
        out.error = e.message();
        out.stored = 0;
        out.committed = false;
    }
    unlock();
    return out;
}

} // namespace quillon
