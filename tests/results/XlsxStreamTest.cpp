/*
 * Checks XlsxStream, which writes a sheet row by row into an .xlsx file, by reading its output
 * back with independent readers. These are openpyxl and Python's zipfile through ReadWithPython,
 * the unzip program through ReadXlsxCells, and LibreOffice where it is installed.
 * SpreadsheetSerial's day numbers are checked directly. Every file is written in the fixture's
 * home folder, where leftovers finds any partial output. TearDown restores the zip64 threshold
 * that one test lowers.
 */
#include "XlsxStream.h"
#include "../support/TestHome.h"
#include "Errors.h"
#include "PythonReaders.h"
#include "XlsxReader.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace quillon;
using namespace quillon::test;

namespace {

class XlsxStreamTest : public TestHome
{
protected:
    void TearDown() override
    {
        // The threshold is set on the class, so a lowered value would carry into later tests
        // unless it is put back to the largest 32-bit size.
        XlsxStream::setZip64From(0xFFFFFFFFu);
        TestHome::TearDown();
    }
    QStringList leftovers() const
    {
        // Any file whose name contains ".xlsx.", hidden ones included, counts as a leftover of
        // writing. A finished file ends in ".xlsx" and does not match.
        return QDir(home()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".xlsx."));
    }
};

struct TextCase
{
    QByteArray written;
    QString read; // as openpyxl gives it back
};

// Texts that need escaping, blanks at the edges, bytes that are not UTF-8 and characters beyond
// the basic plane all read back as what they stand for.
TEST_F(XlsxStreamTest, TextsReadBackInOpenpyxlAsWritten)
{
    // The byte 0xFF and a UTF-8 lead byte cut off at the end are not valid UTF-8, so each reads
    // back as U+FFFD. Only in these two cases do written and read differ.
    const QList<TextCase> cases = {
        {"a & b < c > d", QStringLiteral("a & b < c > d")},
        {"  blanks at both ends ", QStringLiteral("  blanks at both ends ")},
        {"line\nbreak", QStringLiteral("line\nbreak")},
        {"tab\there", QStringLiteral("tab\there")},
        {"S\xC3\xA3o Jo\xC3\xA3o \xF0\x9F\x98\x80", QStringLiteral("São João 😀")},
        {"bad \xFF byte", QStringLiteral("bad \uFFFD byte")},
        {"cut \xC3", QStringLiteral("cut \uFFFD")},
        {"\"quoted\" 'too'", QStringLiteral("\"quoted\" 'too'")},
    };
    const QString path = home() + QStringLiteral("/texts.xlsx");
    {
        // The title holds "&" and "<" to check that the workbook properties are escaped as well as
        // the cells.
        XlsxStream sheet(path, QStringLiteral("Títle & <more>"));
        sheet.startRow(0);
        sheet.text(0, "Heading", XlsxStream::Heading);
        for (int i = 0; i < cases.size(); ++i) {
            // Rows and columns count from 0 here: row 0, column 0 is cell A1. Row 0 holds the
            // heading, so case i goes to row i + 1.
            sheet.startRow(i + 1);
            sheet.integer(0, qint64(i + 1));
            sheet.text(1, cases[i].written);
        }
        sheet.startRow(int(cases.size()) + 1);
        // Passed as text, the integer is larger than 32 bits and must come back digit for digit.
        sheet.integer(0, QByteArrayLiteral("-123456789012345"));
        // The half second shows up in openpyxl's datetime as ".500000".
        sheet.serial(1, SpreadsheetSerial(2026, 3, 1, 10, 30, 15.5), XlsxStream::DateTime);
        sheet.setColumnWidth(1, 30);
        sheet.finish();
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
    const QJsonValue read = ReadWithPython(
        QStringLiteral("import json, sys, openpyxl\n"
                       "wb = openpyxl.load_workbook(sys.argv[1])\n"
                       "ws = wb.active\n"
                       "rows = [[str(c.value) if c.value is not None else None for c in r] for r in ws.iter_rows()]\n"
                       "print(json.dumps({'rows': rows, 'title': wb.properties.title, 'bold': ws['A1'].font.b,\n"
                       "                  'width': ws.column_dimensions['B'].width}))\n"),
        {path});
    const QJsonArray rows = read[QStringLiteral("rows")].toArray();
    // One heading row, one row per case and the final row.
    ASSERT_EQ(rows.size(), cases.size() + 2);
    EXPECT_EQ(rows[0].toArray().at(0).toString(), QStringLiteral("Heading"));
    for (int i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(rows[i + 1].toArray().at(0).toString(), QString::number(i + 1));
        EXPECT_EQ(rows[i + 1].toArray().at(1).toString(), cases[i].read) << "case " << i;
    }
    const QJsonArray last = rows.last().toArray();
    EXPECT_EQ(last.at(0).toString(), QStringLiteral("-123456789012345"));
    EXPECT_EQ(last.at(1).toString(), QStringLiteral("2026-03-01 10:30:15.500000"));
    EXPECT_EQ(read[QStringLiteral("title")].toString(), QStringLiteral("Títle & <more>"));
    EXPECT_TRUE(read[QStringLiteral("bold")].toBool());
    EXPECT_NEAR(read[QStringLiteral("width")].toDouble(), 30.7109375, 1e-9);
}

// A control character XML cannot hold is stored as the spreadsheet's own escape of it.
TEST_F(XlsxStreamTest, ControlCharactersBecomeTheSpreadsheetsEscapes)
{
    const QString path = home() + QStringLiteral("/control.xlsx");
    XlsxStream sheet(path, QString());
    sheet.startRow(0);
    sheet.text(0, QByteArray("bell\x07here", 9));
    sheet.finish();
    const QMap<QString, XlsxCell> cells = ReadXlsxCells(path);
    // ReadXlsxCells returns the raw XML text without undoing the escape, so the _x0007_ form, with
    // four hex digits, is what is compared.
    EXPECT_EQ(cells.value(QStringLiteral("A1")).value, QStringLiteral("bell_x0007_here"));
}

// Day numbers as spreadsheets count them, the phantom 29 February 1900 included.
TEST_F(XlsxStreamTest, DayNumbersFollowTheSpreadsheetCalendar)
{
    EXPECT_DOUBLE_EQ(SpreadsheetSerial(1900, 1, 1, 0, 0, 0), 1.0);
    EXPECT_DOUBLE_EQ(SpreadsheetSerial(1900, 2, 28, 0, 0, 0), 59.0);
    // 60 is the phantom 29 February, so 1 March 1900 is 61, not 60.
    EXPECT_DOUBLE_EQ(SpreadsheetSerial(1900, 3, 1, 0, 0, 0), 61.0);
    // Noon is half a day, hence the fraction .5.
    EXPECT_DOUBLE_EQ(SpreadsheetSerial(2026, 6, 1, 12, 0, 0), 46174.5);
}

// A sheet too big for the zip format's 32-bit fields is stored with its 64-bit ones; the
// threshold is lowered so a small file takes that layout. Python's zip reader checks the layout
// and openpyxl the content.
TEST_F(XlsxStreamTest, ABigSheetIsStoredWithZip64Fields)
{
    // With the limit at 1000, two thousand rows are well past it.
    XlsxStream::setZip64From(1000);
    const QString path = home() + QStringLiteral("/big.xlsx");
    {
        XlsxStream sheet(path, QStringLiteral("big"));
        for (int r = 0; r < 2000; ++r) {
            sheet.startRow(r);
            sheet.integer(0, qint64(r));
            // The last row, 1999, gets 1999 % 17 = 10, which is the "answer 10" expected below.
            sheet.text(1, "answer " + QByteArray::number(r % 17));
        }
        sheet.finish();
    }
    const QJsonValue read =
        ReadWithPython(QStringLiteral("import json, sys, zipfile, openpyxl\n"
                                      "z = zipfile.ZipFile(sys.argv[1])\n"
                                      "bad = z.testzip()\n"
                                      "info = z.getinfo('xl/worksheets/sheet1.xml')\n"
                                      "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                      "rows = list(ws.iter_rows(values_only=True))\n"
                                      "print(json.dumps({'bad': bad, 'zip64': info.extract_version >= 45,\n"
                                      "                  'rows': len(rows), 'last': [rows[-1][0], rows[-1][1]]}))\n"),
                       {path});
    // testzip returns None when every member's checksum matches, which JSON gives as null.
    EXPECT_TRUE(read[QStringLiteral("bad")].isNull());
    // A version-needed-to-extract of 4.5 is what the zip format requires for zip64 records.
    EXPECT_TRUE(read[QStringLiteral("zip64")].toBool());
    EXPECT_EQ(read[QStringLiteral("rows")].toInt(), 2000);
    EXPECT_EQ(read[QStringLiteral("last")].toArray(), (QJsonArray{1999, "answer 10"}));
    QProcess unzip;
    // unzip is a second, separate zip reader that checks the same layout.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), path});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardOutput().toStdString();
}

// Rows out of order, a row past the sheet's last and a sheet dropped half-way leave no file.
TEST_F(XlsxStreamTest, RefusedAndAbandonedSheetsLeaveNoFile)
{
    const QString path = home() + QStringLiteral("/refused.xlsx");
    {
        XlsxStream sheet(path, QString());
        sheet.startRow(3);
        // After row 3 has started, row 2 is out of order.
        EXPECT_THROW(sheet.startRow(2), QuillonError);
        // Rows count from 0, so kMaxRows is one past the last row allowed; kMaxColumns below is
        // one past the last column in the same way.
        EXPECT_THROW(sheet.startRow(XlsxStream::kMaxRows), QuillonError);
        EXPECT_THROW(sheet.text(XlsxStream::kMaxColumns, "x"), QuillonError);
        // goes out of scope unfinished
    }
    // Dropping an unfinished sheet leaves neither the file nor its partial output.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
    // A folder that does not exist is refused when the stream is built, not later.
    EXPECT_THROW(XlsxStream(home() + QStringLiteral("/missing/x.xlsx"), QString()), QuillonError);
}

// LibreOffice, where it is installed, opens the file and reads the same cells.
TEST_F(XlsxStreamTest, LibreOfficeReadsTheSheet)
{
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (office.isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed (scripts/install-deps.sh installs it)";
    const QString path = home() + QStringLiteral("/office.xlsx");
    {
        XlsxStream sheet(path, QStringLiteral("office"));
        sheet.startRow(0);
        sheet.text(0, "Respondent", XlsxStream::Heading);
        sheet.text(1, "Say; \"it\"", XlsxStream::Heading);
        sheet.startRow(1);
        sheet.integer(0, qint64(10));
        sheet.text(1, "S\xC3\xA3o & <x>");
        sheet.finish();
    }
    QProcess convert;
    convert.setWorkingDirectory(home());
    // A user installation inside the home folder keeps the conversion apart from the profile of
    // the account running the test.
    convert.start(office, {QStringLiteral("-env:UserInstallation=file://") + home() + QStringLiteral("/lo"),
                           QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                           QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"), QStringLiteral("--outdir"),
                           home() + QStringLiteral("/out"), path});
    ASSERT_TRUE(convert.waitForFinished(120000));
    QFile csv(home() + QStringLiteral("/out/office.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << convert.readAllStandardError().toStdString();
    // The heading holding quotes is quoted, with each inner quote doubled. The escaped "&" and "<"
    // come back as plain characters.
    EXPECT_EQ(QString::fromUtf8(csv.readAll()), QStringLiteral("Respondent,\"Say; \"\"it\"\"\"\n10,São & <x>\n"));
}

} // namespace
