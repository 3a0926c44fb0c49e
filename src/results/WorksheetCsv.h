#pragma once

#include "WorksheetTable.h"

#include <QByteArray>
#include <QDateTime>
#include <QSaveFile>
#include <QString>

#include <memory>

namespace quillon {

class Database;

// The message when the CSV file cannot be created, in the program's language.
QString CsvCannotCreateText(const QString& path);
// "Done! N records exported." in the program's language.
QString CsvDoneText(qint64 count);
// "Done! N records exported to PATH." in the program's language: where a spreadsheet file went.
QString XlsxDoneText(qint64 count, const QString& path);

// Writes the table `Worksheet` as ";"-separated text (UTF-8, CR LF): with `spss`, first a line of
// the first row's text columns; then the column titles; then one line per (remaining) row, each
// column formatted by its type, a date-time as two fields. Texts are quoted; a field that holds a
// ";", a quote or a line break is quoted with its quotes doubled, every other one is written as
// it always was. Streamed row by row; the file appears
// complete or not at all, an existing file is replaced only when the new one is complete. Returns
// the number of data lines; raises QuillonError (with CsvCannotCreateText when the file cannot be
// created).
qint64 ExportWorksheetCsv(const Database& db, const QList<WorksheetTable::Column>& columns, bool spss,
                          const QString& path);

// A CSV file written through a buffer of about a megabyte: it appears complete at commit() or not at
// all. Raises QuillonError naming the file (CsvCannotCreateText when it cannot be created).
class CsvFileWriter
{
public:
    explicit CsvFileWriter(const QString& path);
    ~CsvFileWriter();
    CsvFileWriter(const CsvFileWriter&) = delete;
    CsvFileWriter& operator=(const CsvFileWriter&) = delete;
    // What is appended here goes to the file once enough has gathered (see spill()).
    QByteArray& buffer() { return m_buffer; }
    // Writes the buffer out when it is full, or at once with `force`.
    void spill(bool force = false);
    void commit();
    // Drops what was written: no file appears.
    void cancel();

private:
    QString m_path;
    std::unique_ptr<QSaveFile> m_file;
    QByteArray m_buffer;
};

// The fields of a worksheet CSV line as ExportWorksheetCsv writes them, for a writer that lays the
// rows out from the answers instead of the table: a question's cell, the two fields of a stored
// import time of the local file (null: none) or of a server's import time (invalid: none), a
// column title.
void AppendWorksheetCsvText(QByteArray& out, const QByteArray& cell);
void AppendWorksheetCsvStoredTime(QByteArray& out, const QByteArray& stored);
void AppendWorksheetCsvTime(QByteArray& out, const QDateTime& time);
void AppendWorksheetCsvHeading(QByteArray& out, const QString& label);

} // namespace quillon
