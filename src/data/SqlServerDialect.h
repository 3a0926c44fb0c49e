#pragma once

#include "SqlDialect.h"

namespace quillon {

// SQL Server (and any engine without a dialect of its own): the creation statements as the
// program has always sent them.
class SqlServerDialect : public SqlDialect
{
public:
    explicit SqlServerDialect(Engine engine = Engine::SqlServer) : m_engine(engine) {}
    Engine engine() const override { return m_engine; }
    QString text(Sql id) const override;
    QStringList indexStatements() const override;
    QString selectFirstRow(const QString& table) const override;
    QString quoteIdentifier(const QString& name) const override { return QLatin1Char('[') + name + QLatin1Char(']'); }

private:
    Engine m_engine;
};

} // namespace quillon
