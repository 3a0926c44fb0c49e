/*
 * Classifies FieldType values, names them, and parses a SQL column declaration into a type plus,
 * for character types, its declared length. The predicates and the name switch are plain lookups.
 * fieldTypeFromDeclared is the only part that parses text or writes through an output pointer.
 */
#include "FieldType.h"

#include <QRegularExpression>

namespace quillon {

bool isTextType(FieldType t)
{
    // Only String counts here; Memo, the unbounded text type, gives false.
    return t == FieldType::String;
}

bool isNumericType(FieldType t)
{
    // Boolean and AutoInc are not numeric here.
    return t == FieldType::Integer || t == FieldType::Byte || t == FieldType::Float;
}

QString fieldTypeName(FieldType t)
{
    switch (t) {
    case FieldType::AutoInc:
        return QStringLiteral("AutoInc");
    case FieldType::Integer:
        return QStringLiteral("Integer");
    case FieldType::Byte:
        return QStringLiteral("Byte");
    case FieldType::Boolean:
        return QStringLiteral("Boolean");
    case FieldType::String:
        return QStringLiteral("String");
    case FieldType::Memo:
        return QStringLiteral("Memo");
    case FieldType::DateTime:
        return QStringLiteral("DateTime");
    case FieldType::Date:
        return QStringLiteral("Date");
    case FieldType::Float:
        return QStringLiteral("Float");
    case FieldType::Unknown:
        // Unknown leaves the switch for the shared fallback, which also covers any value outside
        // the listed enumerators.
        break;
    }
    return QStringLiteral("Unknown");
}

FieldType fieldTypeFromDeclared(const QString& declared, int* size)
{
    // A base name of letters and spaces, taken lazily so spaces before the parenthesis stay out,
    // then an optional digit-only length in parentheses: "varchar ( 50 )" gives base "varchar" and
    // length 50.
    static const QRegularExpression re(QStringLiteral("^\\s*([A-Za-z ]+?)\\s*(?:\\(\\s*(\\d+)\\s*\\))?\\s*$"));
    const auto m = re.match(declared);
    // Without a match, as for "DECIMAL(10,2)" whose comma the pattern refuses, the whole text is
    // compared, equals no name below and ends as Unknown.
    const QString base = (m.hasMatch() ? m.captured(1) : declared).trimmed().toUpper();
    const int len = m.hasMatch() && !m.captured(2).isEmpty() ? m.captured(2).toInt() : 0;
    // Reset first so every result other than String reports length 0; a null pointer is accepted
    // and simply not written.
    if (size)
        *size = 0;
    if (base == QLatin1String("VARCHAR") || base == QLatin1String("NVARCHAR") || base == QLatin1String("CHAR") ||
        base == QLatin1String("CHARACTER VARYING")) {
        // "CHAR(10)" reports 10, while a bare "VARCHAR" reports 0.
        if (size)
            *size = len;
        return FieldType::String;
    }
    if (base == QLatin1String("TEXT") || base == QLatin1String("NTEXT") || base == QLatin1String("LONGTEXT") ||
        base == QLatin1String("MEMO"))
        return FieldType::Memo;
    if (base == QLatin1String("TINYINT"))
        return FieldType::Byte;
    if (base == QLatin1String("BIT") || base == QLatin1String("BOOLEAN"))
        return FieldType::Boolean;
    // A declaration with extra words, such as "INTEGER PRIMARY KEY AUTOINCREMENT" or "TINYINT
    // UNSIGNED", matches the pattern but equals no name and ends as Unknown; AutoInc is never
    // returned here.
    if (base == QLatin1String("INT") || base == QLatin1String("INTEGER") || base == QLatin1String("SMALLINT") ||
        base == QLatin1String("BIGINT"))
        return FieldType::Integer;
    if (base == QLatin1String("DATETIME") || base == QLatin1String("TIMESTAMP"))
        return FieldType::DateTime;
    if (base == QLatin1String("DATE"))
        return FieldType::Date;
    if (base == QLatin1String("REAL") || base == QLatin1String("FLOAT") || base == QLatin1String("DOUBLE"))
        return FieldType::Float;
    return FieldType::Unknown;
}

} // namespace quillon
