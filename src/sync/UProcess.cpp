#include "UProcess.h"

#include "AppState.h"
#include "Database.h"
#include "Errors.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QtEndian>

namespace quillon {

namespace {

QString queryError(const QSqlQuery& q)
{
    const QSqlError e = q.lastError();
    return e.databaseText().isEmpty() ? e.text() : e.databaseText();
}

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
    for (const auto& [name, value] : params)
        q.bindValue(QLatin1Char(':') + name, db.toStorage(value));
    if (!q.exec())
        throw QuillonError(queryError(q));
    return q;
}

// An answer loses its surrounding blanks and control characters; an empty one is stored as NULL.
QString trimmedAnswer(QStringView s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 0x20)
        --e;
    return s.mid(b, e - b).toString();
}

// At most this many refused records are named in the session's entry; the count says the rest.
constexpr int kRefusedKept = 20;

// The key columns hold empty text, never NULL: a null string would be bound as NULL.
QString keyValue(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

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
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Each text with its length first, so that no two different lists give the same bytes.
    const auto addText = [&hash](QStringView text) {
        const quint32 n = qToLittleEndian(quint32(text.size()));
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&n), sizeof n));
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
    };
    for (const QString& a : attributes)
        addText(a);
    const quint32 count = qToLittleEndian(quint32(records.size()));
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(&count), sizeof count));
    for (qsizetype i = 0; i < records.size(); ++i) {
        const SyncRecord& r = records.at(i);
        const qint32 numbers[3] = {qToLittleEndian(r.respondent), qToLittleEndian(r.question),
                                   qToLittleEndian(r.choice)};
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(numbers), sizeof numbers));
        addText(records.answer(r));
    }
    return QString::fromLatin1(hash.result().toHex());
}

bool IsPlainSessionId(const QString& id)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]{1,100}$"));
    return plain.match(id).hasMatch();
}

QString KeyText(const QString& text, int width)
{
    if (text.size() <= width)
        return text;
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
    return text.left(width - digest.size() - 1) + QLatin1Char('#') + digest;
}

QString RefusedRecordText(const QString& sessionId, const QString& kind, const SyncRecord& record, const QString& cause)
{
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
    const auto unlock = [&] {
        const QString sql = dialect.text(Sql::ImportUnlock);
        if (!sql.isEmpty()) {
            QSqlQuery q(db.handle());
            q.exec(sql);
        }
    };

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
            SqlParams p = keyParams(options.key, QStringLiteral("Responses"));
            p.removeLast();
            QSqlQuery q = run(db, dialect.text(Sql::LatestResponsesImport), p);
            const QVariant importId = q.next() ? q.value(0) : QVariant();
            q.finish();
            const qlonglong linkedTo = importId.isNull() ? 0 : importId.toLongLong();
            if (linkedTo > 0) {
                QSqlQuery links =
                    run(db, dialect.text(Sql::RespondentLinksOfImport), {{QStringLiteral("ImportId"), linkedTo}});
                while (links.next())
                    map.add(links.value(0).toInt(), links.value(1).toInt());
            }
            key.digest = QString::fromLatin1(
                QCryptographicHash::hash((key.digest + QLatin1Char('@') + QString::number(linkedTo)).toUtf8(),
                                         QCryptographicHash::Sha256)
                    .toHex());
        }
        {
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
            QSqlQuery q = run(db, dialect.text(Sql::MaxRespondent));
            if (q.next())
                counter = q.value(0).toInt();
        }

        QSqlQuery insert(db.handle());
        if (!insert.prepare(dialect.text(responses ? Sql::InsertResponse : Sql::InsertComplement)))
            throw QuillonError(queryError(insert));
        const QVariant syncDate = db.toStorage(options.syncDate);
        const QVariant nullText{QMetaType(QMetaType::QString)};
        const QString savepoint = dialect.text(Sql::ImportRecordSavepoint);
        qint32 lastDevice = -1;
        int lastPercent = -1;
        const qsizetype n = records.size();
        if (options.progress && n > 0) {
            options.progress(0);
            lastPercent = 0;
        }
        const auto refuse = [&](const SyncRecord& r, const QString& cause) {
            ++out.failed;
            if (out.refused.size() < kRefusedKept)
                out.refused << RefusedRecordText(source, options.dataKind, r, cause);
            if (options.recordFailed)
                options.recordFailed(r, cause);
        };
        for (qsizetype i = 0; i < n; ++i) {
            const SyncRecord& r = records.at(i);
            const QString answer = trimmedAnswer(records.answer(r));
            bool tried = true;
            if (responses) {
                if (r.respondent != lastDevice) {
                    ++counter;
                    lastDevice = r.respondent;
                    map.add(r.respondent, counter);
                    ++out.respondents;
                }
                insert.bindValue(0, counter);
                insert.bindValue(1, r.question);
                insert.bindValue(2, r.choice);
                insert.bindValue(3, answer.isEmpty() ? nullText : QVariant(answer));
                insert.bindValue(4, syncDate);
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
                insert.bindValue(0, map.find(r.respondent));
                insert.bindValue(1, r.question);
                insert.bindValue(2, answer);
            }
            if (tried) {
                if (!savepoint.isEmpty())
                    run(db, savepoint);
                if (insert.exec()) {
                    ++out.stored;
                    if (!savepoint.isEmpty())
                        run(db, dialect.text(Sql::ImportRecordRelease));
                } else {
                    const QString cause = queryError(insert);
                    if (!savepoint.isEmpty()) {
                        run(db, dialect.text(Sql::ImportRecordUndo));
                        run(db, dialect.text(Sql::ImportRecordRelease));
                    }
                    refuse(r, cause);
                }
            }
            const int percent = int((i + 1) * 100 / n);
            if (percent != lastPercent) {
                lastPercent = percent;
                if (options.progress)
                    options.progress(percent);
            }
        }
        insert.finish();
        if (out.unpaired > 0)
            throw QuillonError(
                tr2(QStringLiteral("%1 complementos não têm respondente entre as respostas gravadas da sessão %2; nada "
                                   "foi gravado e a sessão fica no serviço"),
                    QStringLiteral("%1 complements have no respondent among the stored responses of session %2; "
                                   "nothing was stored and the session stays on the service"))
                    .arg(out.unpaired)
                    .arg(source));

        QString refusedText = out.refused.join(QLatin1Char('\n'));
        if (out.failed > out.refused.size())
            refusedText += tr2(QStringLiteral("\n... e mais %1"), QStringLiteral("\n... and %1 more"))
                               .arg(out.failed - out.refused.size());
        SqlParams add = keyParams(key, options.dataKind);
        add << QPair<QString, QVariant>(QStringLiteral("Records"), qlonglong(out.stored))
            << QPair<QString, QVariant>(QStringLiteral("Failed"), qlonglong(out.failed))
            << QPair<QString, QVariant>(QStringLiteral("Refused"),
                                        refusedText.isEmpty() ? nullText : QVariant(refusedText))
            << QPair<QString, QVariant>(QStringLiteral("ImportDate"), options.syncDate);
        QSqlQuery added = run(db, dialect.text(Sql::ImportedSessionAdd), add);
        if (responses) {
            const QVariant importId = added.lastInsertId();
            if (!importId.isValid())
                throw QuillonError(QStringLiteral("The new ImportedSessions row has no RecId"));
            QSqlQuery link(db.handle());
            if (!link.prepare(dialect.text(Sql::InsertRespondentLink)))
                throw QuillonError(queryError(link));
            // the first pair of each device number is the one complements are given
            QSet<qint32> linked;
            for (const auto& [device, given] : map.pairs()) {
                if (linked.contains(device))
                    continue;
                linked.insert(device);
                link.bindValue(0, importId.toLongLong());
                link.bindValue(1, device);
                link.bindValue(2, given);
                if (!link.exec())
                    throw QuillonError(queryError(link));
            }
        }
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
