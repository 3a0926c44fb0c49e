#include "WorksheetCsv.h"

#include "AppState.h"
#include "Database.h"
#include "Errors.h"
#include "LanguageFormats.h"
#include "RowReader.h"

#include <QLocale>
#include <QSaveFile>

#include <charconv>
#include <vector>

namespace quillon {

namespace {

// Surrounding blanks and control characters go, as the text helpers of the program trim.
QByteArrayView Trimmed(const char* s, qsizetype size)
{
    qsizetype b = 0, e = size;
    while (b < e && uchar(s[b]) <= ' ')
        ++b;
    while (e > b && uchar(s[e - 1]) <= ' ')
        --e;
    return QByteArrayView(s + b, e - b);
}

void AppendTrimmed(QByteArray& out, const char* s, qsizetype size)
{
    out.append(Trimmed(s, size));
}

void AppendTrimmed(QByteArray& out, const QByteArray& s)
{
    AppendTrimmed(out, s.constData(), s.size());
}

// True when a field holding these bytes would split its row for a reader of the file: a ";", a
// quote or a line break.
bool SplitsTheRow(QByteArrayView s)
{
    for (const char c : s)
        if (c == ';' || c == '"' || c == '\n' || c == '\r')
            return true;
    return false;
}

// The field between quotes, its own quotes doubled.
void AppendEscaped(QByteArray& out, QByteArrayView s)
{
    out += '"';
    for (const char c : s) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

// A field written bare. One that would split the row is quoted with its quotes doubled; every other
// one is written as it stands.
void AppendField(QByteArray& out, QByteArrayView s)
{
    if (SplitsTheRow(s))
        AppendEscaped(out, s);
    else
        out.append(s);
}

// A text field: always between quotes, its quotes doubled when it holds any of the characters
// that would split the row (a text without them is written exactly as it always was).
void AppendQuoted(QByteArray& out, const QByteArray& s)
{
    const QByteArrayView trimmed = Trimmed(s.constData(), s.size());
    if (SplitsTheRow(trimmed)) {
        AppendEscaped(out, trimmed);
        return;
    }
    out += '"';
    out.append(trimmed);
    out += '"';
}

QByteArray TextOf(const RowReader& r, int column)
{
    return r.isNull(column) ? QByteArray() : r.utf8(column);
}

// "yyyy/mm/dd;hh:nn:ss" of a stored import time of the local file (null: none), the zero date
// removed (an empty value keeps ";00:00:00").
QByteArray StoredTimeFields(const QByteArray& s)
{
    QByteArray out;
    if (s.isNull()) {
        out = "1899/12/30;00:00:00";
    } else if (s.size() >= 19 && s[4] == '-' && s[7] == '-') {
        out.reserve(19);
        out.append(s.constData(), 4).append('/').append(s.constData() + 5, 2).append('/');
        out.append(s.constData() + 8, 2).append(';').append(s.constData() + 11, 8);
    } else {
        const QDateTime t = DateTimeFromStorage(QString::fromUtf8(s));
        out = t.toString(QStringLiteral("yyyy/MM/dd;HH:mm:ss")).toUtf8();
    }
    return out.replace("1899/12/30", "");
}

// The same of a server's date-time.
QByteArray TimeFields(const QDateTime& t)
{
    QByteArray out = t.isValid() ? t.toString(QStringLiteral("yyyy/MM/dd;HH:mm:ss")).toUtf8()
                                 : QByteArrayLiteral("1899/12/30;00:00:00");
    return out.replace("1899/12/30", "");
}

// The same of a date-time column.
QByteArray DateTimeFields(const RowReader& r, int column, bool local)
{
    if (local)
        return StoredTimeFields(r.isNull(column) ? QByteArray() : r.utf8(column));
    return TimeFields(r.toDateTime(column));
}

// How a column's values are written: decided once per column rather than per cell.
enum class CellKind
{
    Hora, // a column named HORA: its text, trimmed, without quotes
    Text,
    Integer,
    Boolean,
    Float,
    Date,
    DateTime,
    Nothing,
};

CellKind KindOf(const WorksheetTable::Column& c)
{
    if (c.name.toUpper() == QLatin1String("HORA"))
        return CellKind::Hora;
    switch (c.type) {
    case FieldType::String:
    case FieldType::Memo:
        return CellKind::Text;
    case FieldType::Integer:
    case FieldType::Byte:
    case FieldType::AutoInc:
        return CellKind::Integer;
    case FieldType::Boolean:
        return CellKind::Boolean;
    case FieldType::Float:
        return CellKind::Float;
    case FieldType::Date:
        return CellKind::Date;
    case FieldType::DateTime:
        return CellKind::DateTime;
    case FieldType::Unknown:
        break;
    }
    return CellKind::Nothing;
}

void AppendValue(QByteArray& out, const RowReader& r, int column, CellKind kind, bool local, char decimalPoint)
{
    switch (kind) {
    case CellKind::Hora: {
        const QByteArray text = TextOf(r, column);
        AppendField(out, Trimmed(text.constData(), text.size()));
        return;
    }
    case CellKind::Text:
        AppendQuoted(out, TextOf(r, column));
        return;
    case CellKind::Integer: {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, r.isNull(column) ? 0 : r.toInt64(column));
        out.append(digits, end.ptr - digits);
        return;
    }
    case CellKind::Boolean:
        out += !r.isNull(column) && r.toInt64(column) != 0 ? '1' : '0';
        return;
    case CellKind::Float: {
        QByteArray s = QByteArray::number(r.isNull(column) ? 0.0 : r.toDouble(column), 'g', 15);
        if (decimalPoint != '.')
            s.replace('.', decimalPoint);
        AppendTrimmed(out, s);
        return;
    }
    case CellKind::Date: {
        if (r.isNull(column))
            return;
        const QByteArray s = r.toDateTime(column).date().toString(QStringLiteral("yyyy/MM/dd")).toUtf8();
        if (s != "1899/12/30")
            AppendTrimmed(out, s);
        return;
    }
    case CellKind::DateTime:
        AppendTrimmed(out, DateTimeFields(r, column, local));
        return;
    case CellKind::Nothing:
        return;
    }
}

} // namespace

CsvFileWriter::CsvFileWriter(const QString& path) : m_path(path), m_file(std::make_unique<QSaveFile>(path))
{
    if (!m_file->open(QIODevice::WriteOnly))
        throw QuillonError(CsvCannotCreateText(path));
    m_buffer.reserve(1 << 20);
}

CsvFileWriter::~CsvFileWriter() = default;

void CsvFileWriter::spill(bool force)
{
    if (!force && m_buffer.size() < (1 << 20))
        return;
    if (m_file->write(m_buffer) != m_buffer.size())
        throw QuillonError(QStringLiteral("File %1 cannot be written: %2").arg(m_path, m_file->errorString()));
    m_buffer.clear();
}

void CsvFileWriter::commit()
{
    spill(true);
    if (!m_file->commit())
        throw QuillonError(QStringLiteral("File %1 cannot be written: %2").arg(m_path, m_file->errorString()));
}

void CsvFileWriter::cancel()
{
    m_file->cancelWriting();
}

void AppendWorksheetCsvText(QByteArray& out, const QByteArray& cell)
{
    AppendQuoted(out, cell);
}

void AppendWorksheetCsvStoredTime(QByteArray& out, const QByteArray& stored)
{
    AppendTrimmed(out, StoredTimeFields(stored));
}

void AppendWorksheetCsvTime(QByteArray& out, const QDateTime& time)
{
    AppendTrimmed(out, TimeFields(time));
}

void AppendWorksheetCsvHeading(QByteArray& out, const QString& label)
{
    AppendField(out, label.toUtf8());
}

QString CsvCannotCreateText(const QString& path)
{
    return isPortuguese() ? QStringLiteral("Arquivo ") + path + QStringLiteral(" não pôde ser criado!")
                          : QStringLiteral("File ") + path + QStringLiteral(" cannot be created!");
}

QString CsvDoneText(qint64 count)
{
    return isPortuguese() ? QStringLiteral("Pronto! %1 registros exportados.").arg(count)
                          : QStringLiteral("Done! %1 records exported.").arg(count);
}

QString XlsxDoneText(qint64 count, const QString& path)
{
    return tr2(QStringLiteral("Pronto! %1 registros exportados para %2."),
               QStringLiteral("Done! %1 records exported to %2."))
        .arg(count)
        .arg(path);
}

qint64 ExportWorksheetCsv(const Database& db, const QList<WorksheetTable::Column>& columns, bool spss,
                          const QString& path)
{
    CsvFileWriter file(path);
    QByteArray& buffer = file.buffer();
    const bool local = db.engine() == Engine::SQLite;

    qint64 count = 0;
    RowReader reader(db, db.dialect().text(Sql::WorksheetRows));
    const int n = std::min(int(columns.size()), reader.columnCount());
    std::vector<CellKind> kinds;
    for (int c = 0; c < n; ++c)
        kinds.push_back(KindOf(columns.at(c)));
    const char decimalPoint =
        QLocale(isPortuguese() ? QLocale::Portuguese : QLocale::English).decimalPoint().at(0).toLatin1();
    bool first = true;
    while (reader.next()) {
        if (first) {
            first = false;
            if (spss) {
                for (int c = 0; c < n; ++c) {
                    if (c > 0)
                        buffer += ';';
                    // the question columns are text of 50 characters, VARCHAR or (on MariaDB) TEXT
                    if (columns.at(c).type == FieldType::String || columns.at(c).type == FieldType::Memo)
                        AppendQuoted(buffer, TextOf(reader, c));
                }
                buffer += "\r\n";
            }
            for (int c = 0; c < n; ++c) {
                if (c > 0)
                    buffer += ';';
                AppendField(buffer, columns.at(c).displayLabel.toUtf8());
            }
            buffer += "\r\n";
            if (spss)
                continue;
        }
        for (int c = 0; c < n; ++c) {
            if (c > 0)
                buffer += ';';
            AppendValue(buffer, reader, c, kinds[size_t(c)], local, decimalPoint);
        }
        buffer += "\r\n";
        ++count;
        file.spill();
    }
    file.commit();
    return count;
}

} // namespace quillon
