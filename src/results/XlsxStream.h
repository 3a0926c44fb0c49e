#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace quillon {

// A spreadsheet (.xlsx) of one sheet written as its rows come: the sheet's XML is compressed on a
// thread of its own while the caller goes on producing rows, at a fast compression level. A
// worksheet of millions of answers is hundreds of megabytes of XML, and compressing it whole at the
// end, at the general library's default level, took longer than reading the answers.
//
// Rows are written in order; cells of a row left to right. Texts are UTF-8. Failures (the file
// cannot be written, the sheet is full) raise QuillonError naming the file.
class XlsxStream
{
public:
    // The sheet's cell styles: as they stand, a heading, a date-time.
    enum Style
    {
        Plain = 0,
        Heading = 1,
        DateTime = 2,
    };
    // The most rows and columns a sheet holds.
    static constexpr int kMaxRows = 1048576;
    static constexpr int kMaxColumns = 16384;

    // `path` is created (or replaced) when finish() succeeds; until then the file is written under
    // a temporary name beside it.
    XlsxStream(const QString& path, const QString& title);
    ~XlsxStream();
    XlsxStream(const XlsxStream&) = delete;
    XlsxStream& operator=(const XlsxStream&) = delete;

    // Rows and columns count from 0.
    void startRow(int row);
    // Digits as a number cell; the caller checks they are a plain integer.
    void integer(int column, const QByteArray& digits, Style style = Plain);
    void integer(int column, qint64 value, Style style = Plain);
    void text(int column, const QByteArray& utf8, Style style = Plain);
    // A day number of the spreadsheet's calendar (days since 1899-12-30, the time as a fraction).
    void serial(int column, double value, Style style);
    // In characters, as a spreadsheet shows a column's width.
    void setColumnWidth(int column, double width);
    // Writes the whole file and puts it in place.
    void finish();
    // Drops what was written: no file is left.
    void abandon();

    // The size from which the sheet is stored with the zip format's 64-bit fields (4 GB unless a
    // test lowers it to reach that layout with a small file).
    static void setZip64From(quint64 bytes);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Days since 1899-12-30 of a date and time, as spreadsheets count them (from 1900-03-01 on).
double SpreadsheetSerial(int year, int month, int day, int hour, int minute, double second);

} // namespace quillon
