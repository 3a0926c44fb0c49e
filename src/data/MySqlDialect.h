#pragma once

#include "SqlDialect.h"

namespace quillon {

// MariaDB / MySQL: AUTO_INCREMENT keys, InnoDB for the cascades, backquotes for names.
class MySqlDialect : public SqlDialect
{
public:
    Engine engine() const override { return Engine::MySql; }
    QString text(Sql id) const override;
    QString createWorksheet(const QList<int>& sequences) const override;
    QStringList indexStatements() const override;
    QString indexPresent() const override;
    // The server's grouping of the answers by their exact text cost several of its scans; the
    // program counts them as they come instead, as it does on the local file.
    bool answersCountedInMemory() const override { return true; }
    QString textForQuestions(Sql id, qsizetype questions) const override;
    QString quoteIdentifier(const QString& name) const override { return QLatin1Char('`') + name + QLatin1Char('`'); }
    QString alterColumnVarchar(const QString& table, const QString& column, int length) const override
    {
        return QStringLiteral("ALTER TABLE %1 MODIFY %2 VARCHAR(%3)").arg(table, column).arg(length);
    }
    // Table creation commits on its own here, so a named lock per database serialises it instead.
    QStringList schemaLockBegin() const override
    {
        return {QStringLiteral("SELECT GET_LOCK(CONCAT('Quillon schema ', DATABASE()), 30)")};
    }
    QStringList schemaLockEnd(bool) const override
    {
        return {QStringLiteral("SELECT RELEASE_LOCK(CONCAT('Quillon schema ', DATABASE()))")};
    }
};

} // namespace quillon
