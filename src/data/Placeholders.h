#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace quillon {

// A statement in a client library's own form: named (`:Name`) or positional (`?`) placeholders
// become `$1`, `$2`... (`numbered`, where a name used twice keeps one number) or `?` each, outside
// quotes and casts (`::text`). `names` lists each number's or mark's name (empty for positional ones).
struct PositionalStatement
{
    QByteArray text;
    std::vector<QString> names;
};
PositionalStatement ToPositional(const QString& sql, bool numbered);

} // namespace quillon
