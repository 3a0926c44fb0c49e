#pragma once

#include <QString>

namespace quillon {

enum class FieldType
{
    Unknown,
    AutoInc,  // INT IDENTITY / INTEGER PRIMARY KEY AUTOINCREMENT
    Integer,  // INT
    Byte,     // TINYINT, 0..255
    Boolean,  // BIT
    String,   // VARCHAR(n)
    Memo,     // TEXT, long text without a fixed limit
    DateTime, // DATETIME
    Date,     // a date without time (computed columns only)
    Float
};

bool isTextType(FieldType t);    // VARCHAR: narrow or wide text with a declared length
bool isNumericType(FieldType t); // never stored as NULL
QString fieldTypeName(FieldType t);

// Maps a declared column type ("VARCHAR(50)", "TINYINT", "INTEGER"...) to a field type and length.
FieldType fieldTypeFromDeclared(const QString& declared, int* size);

} // namespace quillon
