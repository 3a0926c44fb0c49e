#include "UProcess.h"

#include "Database.h"
#include "Errors.h"

#include <QSqlError>
#include <QSqlQuery>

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

} // namespace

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

ImportOutcome ImportRecords(Database& db, const RecordList& records, RespondentMap& map, const ImportOptions& options)
{
    ImportOutcome out;
    out.records = records.size();
    const bool responses = options.dataKind == QLatin1String("Responses");
    const SqlDialect& dialect = db.dialect();

    const QString lock = dialect.text(Sql::ImportLock);
    if (!lock.isEmpty()) {
        try {
            QSqlQuery q = run(db, lock);
            if (!q.next() || q.value(0).toInt() != 1) {
                out.error = QStringLiteral("Another import into this database did not end in time; nothing was stored");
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
        if (!options.sessionId.isEmpty()) {
            QSqlQuery q =
                run(db, dialect.text(Sql::ImportedSessionFind),
                    {{QStringLiteral("SessionId"), options.sessionId}, {QStringLiteral("DataKind"), options.dataKind}});
            if (q.next()) {
                out.alreadyImported = true;
                out.earlierFailed = q.value(0).toInt() > 0;
                q.finish();
                run(db, dialect.text(Sql::ImportRollback));
                unlock();
                return out;
            }
        }
        qint32 counter = 0;
        {
            QSqlQuery q = run(db, dialect.text(Sql::MaxRespondent));
            if (q.next())
                counter = q.value(0).toInt();
        }

        if (responses && !records.isEmpty())
            map.clear();
        QSqlQuery insert(db.handle());
        if (!insert.prepare(dialect.text(responses ? Sql::InsertResponse : Sql::InsertComplement)))
            throw QuillonError(queryError(insert));
        const QVariant syncDate = db.toStorage(options.syncDate);
        const QVariant nullText(QMetaType(QMetaType::QString));
        qint32 lastDevice = -1;
        int lastPercent = -1;
        const qsizetype n = records.size();
        if (options.progress && n > 0) {
            options.progress(0);
            lastPercent = 0;
        }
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
            } else if (!answer.isEmpty() && map.contains(r.respondent)) {
                insert.bindValue(0, map.find(r.respondent));
                insert.bindValue(1, r.question);
                insert.bindValue(2, answer);
            } else {
                tried = false;
            }
            if (tried) {
                if (insert.exec()) {
                    ++out.stored;
                } else {
                    ++out.failed;
                    if (options.recordFailed)
                        options.recordFailed(queryError(insert));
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
        if (!options.sessionId.isEmpty())
            run(db, dialect.text(Sql::ImportedSessionAdd),
                {{QStringLiteral("SessionId"), options.sessionId},
                 {QStringLiteral("DataKind"), options.dataKind},
                 {QStringLiteral("Records"), qlonglong(out.stored)},
                 {QStringLiteral("Failed"), qlonglong(out.failed)},
                 {QStringLiteral("ImportDate"), options.syncDate}});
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
        if (responses)
            map.clear();
    }
    unlock();
    return out;
}

} // namespace quillon
