#include "WorksheetCsv.h"

#include "AppState.h"
#include "Database.h"
#include "Errors.h"
#include "LanguageFormats.h"
#include "RowReader.h"

#include <QLocale>
#include <QSaveFile>

namespace quillon {

namespace {

// Surrounding blanks and control characters go, as the text helpers of the program trim.
QByteArray Trimmed(const QByteArray& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && uchar(s[b]) <= ' ')
        ++b;
    while (e > b && uchar(s[e - 1]) <= ' ')
        --e;
    return b == 0 && e == s.size() ? s : s.mid(b, e - b);
}

QByteArray Quoted(const QByteArray& s)
{
    QByteArray q;
    q.reserve(s.size() + 2);
    q += '"';
    q += Trimmed(s);
    q += '"';
    return q;
}

// "yyyy/mm/dd;hh:nn:ss" of a date-time, the zero date removed (an empty value keeps ";00:00:00").
QByteArray DateTimeFields(const RowReader& r, int column, bool local)
{
    QByteArray out;
    if (r.isNull(column)) {
        out = "1899/12/30;00:00:00";
    } else if (local) {
        const QByteArray s = r.utf8(column);
        if (s.size() >= 19 && s[4] == '-' && s[7] == '-') {
            out.reserve(19);
            out.append(s.constData(), 4).append('/').append(s.constData() + 5, 2).append('/');
            out.append(s.constData() + 8, 2).append(';').append(s.constData() + 11, 8);
        } else {
            const QDateTime t = r.toDateTime(column);
            out = t.toString(QStringLiteral("yyyy/MM/dd;HH:mm:ss")).toUtf8();
        }
    } else {
        const QDateTime t = r.toDateTime(column);
        out = t.isValid() ? t.toString(QStringLiteral("yyyy/MM/dd;HH:mm:ss")).toUtf8()
                          : QByteArrayLiteral("1899/12/30;00:00:00");
    }
    return out.replace("1899/12/30", "");
}

QByteArray FormatValue(const RowReader& r, int column, const WorksheetTable::Column& c, bool local)
{
    if (c.name.toUpper() == QLatin1String("HORA"))
        return Trimmed(r.isNull(column) ? QByteArray() : r.utf8(column));
    switch (c.type) {
    case FieldType::String:
    case FieldType::Memo:
        return Quoted(r.isNull(column) ? QByteArray() : r.utf8(column));
    case FieldType::Integer:
    case FieldType::Byte:
    case FieldType::AutoInc:
        return QByteArray::number(r.isNull(column) ? 0 : r.toInt64(column));
    case FieldType::Boolean:
        return !r.isNull(column) && r.toInt64(column) != 0 ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
    case FieldType::Float: {
        QByteArray s = QByteArray::number(r.isNull(column) ? 0.0 : r.toDouble(column), 'g', 15);
        const QChar sep = QLocale(isPortuguese() ? QLocale::Portuguese : QLocale::English).decimalPoint().at(0);
        if (sep != QLatin1Char('.'))
            s.replace('.', sep.toLatin1());
        return s;
    }
    case FieldType::Date: {
        if (r.isNull(column))
            return QByteArray();
        const QDate d = r.toDateTime(column).date();
        const QByteArray s = d.toString(QStringLiteral("yyyy/MM/dd")).toUtf8();
        return s == "1899/12/30" ? QByteArray() : s;
    }
    case FieldType::DateTime:
        return DateTimeFields(r, column, local);
    case FieldType::Unknown:
        break;
    }
    return QByteArray();
}

} // namespace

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

qint64 ExportWorksheetCsv(const Database& db, const QList<WorksheetTable::Column>& columns, bool spss,
                          const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw QuillonError(CsvCannotCreateText(path));
    const bool local = db.engine() == Engine::SQLite;
    QByteArray buffer;
    buffer.reserve(1 << 20);
    auto spill = [&](bool force) {
        if (!force && buffer.size() < (1 << 20))
            return;
        if (file.write(buffer) != buffer.size())
            throw QuillonError(QStringLiteral("File %1 cannot be written: %2").arg(path, file.errorString()));
        buffer.clear();
    };

    qint64 count = 0;
    RowReader reader(db, db.dialect().text(Sql::WorksheetRows));
    const int n = std::min(int(columns.size()), reader.columnCount());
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
                        buffer += Quoted(reader.isNull(c) ? QByteArray() : reader.utf8(c));
                }
                buffer += "\r\n";
            }
            for (int c = 0; c < n; ++c) {
                if (c > 0)
                    buffer += ';';
                buffer += columns.at(c).displayLabel.toUtf8();
            }
            buffer += "\r\n";
            if (spss)
                continue;
        }
        for (int c = 0; c < n; ++c) {
            if (c > 0)
                buffer += ';';
            buffer += Trimmed(FormatValue(reader, c, columns.at(c), local));
        }
        buffer += "\r\n";
        ++count;
        spill(false);
    }
    spill(true);
    if (!file.commit())
        throw QuillonError(QStringLiteral("File %1 cannot be written: %2").arg(path, file.errorString()));
    return count;
}

} // namespace quillon
