/*
 * Streams one worksheet into an .xlsx package (a ZIP of SpreadsheetML parts) without holding the
 * sheet in memory. Callers start rows in increasing order and add cells to each row. Cell XML
 * builds up in Impl::xml and is handed, at a row's end once it passes kChunk bytes, to a second
 * thread that deflates it into a temporary rows file while keeping its CRC and sizes. finish waits
 * for that thread; writeZip then writes the small fixed parts, the sheet head (whose dimension and
 * widths are known only at the end) before the compressed rows, and the central directory, using
 * ZIP64 records where values reach zip64From. The finished temporary file is renamed onto the
 * path; abandon and the destructor remove both temporary files otherwise.
 */
#include "XlsxStream.h"

#include "AppState.h"
#include "Errors.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <zlib.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace quillon {

namespace {

// Handing over happens only at a row's end, so a chunk can pass this size by one row's XML; that
// is why the buffer reserves a quarter more.
constexpr qsizetype kChunk = 1 << 20; // XML handed to the compressing thread at a time
// handOver blocks the writing thread while this many chunks are queued and not yet taken.
constexpr size_t kChunksWaiting = 4;  // at most, so memory stays the same whatever the size
constexpr quint32 kZip32Limit = 0xFFFFFFFFu;
// Sizes and offsets at or above this switch the headers to ZIP64. The comparison is >= because
// 0xFFFFFFFF in a 32-bit field is itself the marker that sends readers to the ZIP64 extra field.
// It is one value shared by every stream, set through setZip64From.
std::atomic<quint64> zip64From{kZip32Limit};

bool Needs64(quint64 value)
{
    return value >= zip64From.load();
}

QString CannotWrite(const QString& path, const QString& why)
{
    return tr2(QStringLiteral("O arquivo %1 não pôde ser gravado: %2"), QStringLiteral("File %1 cannot be written: %2"))
        .arg(path, why);
}

// "A", "B", ... "Z", "AA", ...
QByteArray ColumnName(int column)
{
    // Bijective base 26 of column + 1. Column 25 gives c = 26, so 'Z' is prepended and c becomes
    // 0. Column 26 gives c = 27, so 'A' ((26) % 26 = 0) is prepended and c becomes 1, then 'A'
    // again: "AA".
    QByteArray name;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        name.prepend(char('A' + (c - 1) % 26));
    return name;
}

void AppendInt(QByteArray& out, qint64 value)
{
    // 24 bytes hold any qint64 in decimal (19 digits and a sign), so to_chars always has room and
    // its error code is not looked at.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end.ptr - digits);
}

// The length of the valid UTF-8 sequence at `s`, 0 when it is not one.
int Utf8Sequence(const uchar* s, const uchar* end)
{
    // Lead bytes 0xC0, 0xC1, 0xF5 and above, and continuation bytes in lead position, are refused
    // at once; the other lead bytes fix the length n and the smallest code point that length may
    // encode.
    const uchar c = s[0];
    int n = 0;
    quint32 min = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (end - s < n)
        return 0;
    // The lead byte keeps its low 7 - n bits: for n = 2, 0x7F >> 2 is 0x1F (five bits); for n = 4,
    // 0x07 (three bits).
    quint32 code = c & (0x7F >> n);
    for (int i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (s[i] & 0x3F);
    }
    // Overlong forms (below min, such as E0 80 80 decoding to 0), surrogates, values past U+10FFFF
    // and the noncharacters U+FFFE and U+FFFF are all refused; XML allows none of the last three
    // as characters.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF)
        return 0;
    return n;
}

// A text as the content of an XML element: markup characters escaped, the control characters XML
// cannot hold written as the spreadsheet's own _xHHHH_ escapes, and bytes that are no UTF-8 (which
// would leave the whole file unreadable) replaced by U+FFFD.
void AppendEscaped(QByteArray& out, const QByteArray& text)
{
    const auto* s = reinterpret_cast<const uchar*>(text.constData());
    const uchar* end = s + text.size();
    // Runs of bytes that need no change are copied in one append when the next changed byte or the
    // end is reached, not byte by byte.
    const uchar* plain = s; // start of the bytes not yet copied
    auto flush = [&](const uchar* upTo) { out.append(reinterpret_cast<const char*>(plain), upTo - plain); };
    while (s < end) {
        const uchar c = *s;
        if (c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>') {
            ++s;
            continue;
        }
        if (c >= 0x80) {
            const int n = Utf8Sequence(s, end);
            if (n > 0) {
                s += n;
                continue;
            }
            // A byte that starts no valid sequence is replaced on its own and scanning resumes at
            // the very next byte, so the bytes around it are kept.
            flush(s);
            out.append("\xEF\xBF\xBD");
            plain = ++s;
            continue;
        }
        flush(s);
        switch (c) {
        case '&':
            out.append("&amp;");
            break;
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        // Tab and newline are kept as they are. Any other byte below 0x20, carriage return
        // included, becomes an _xHHHH_ escape, which an XML parser cannot fold into a newline the
        // way it normalizes a literal carriage return.
        case '\t':
        case '\n':
            out.append(char(c));
            break;
        default: {
            char escape[8];
            // The byte 0x01, for example, becomes _x0001_. The result is always seven characters
            // for a value below 0x20, which is why exactly seven bytes are appended.
            std::snprintf(escape, sizeof escape, "_x%04X_", unsigned(c));
            out.append(escape, 7);
        }
        }
        plain = ++s;
    }
    flush(s);
}

// Used by text() to tell whether a value begins or ends with whitespace.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Little-endian, as ZIP stores every multi-byte field; only the low 16 bits of v are written.
void Put16(QByteArray& out, quint32 v)
{
    out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}

void Put32(QByteArray& out, quint32 v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

void Put64(QByteArray& out, quint64 v)
{
    Put32(out, quint32(v & 0xFFFFFFFFu));
    Put32(out, quint32(v >> 32));
}

// One raw deflate stream of a whole text, at the ordinary level: the package's small parts.
QByteArray Deflated(const QByteArray& data)
{
    // -MAX_WBITS asks zlib for raw deflate data with no zlib header or checksum, the form a ZIP
    // member holds; the caller computes the CRC-32 separately.
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw QuillonError(QStringLiteral("The compressor cannot be started."));
    // deflateBound gives room for the whole result, so the single Z_FINISH call must end the
    // stream; any other return code is treated as a failure.
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        throw QuillonError(QStringLiteral("The compressor failed."));
    return out;
}

const char kXmlProlog[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

QByteArray ContentTypes()
{
    return QByteArray(kXmlProlog) +
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/docProps/app.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
           "<Override PartName=\"/docProps/core.xml\" "
           "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
           "<Override PartName=\"/xl/styles.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
           "<Override PartName=\"/xl/workbook.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
           "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>";
}

QByteArray PackageRels()
{
    return QByteArray(kXmlProlog) +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
           "Target=\"xl/workbook.xml\"/>"
           "<Relationship Id=\"rId2\" "
           "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
           "Target=\"docProps/core.xml\"/>"
           "<Relationship Id=\"rId3\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" "
           "Target=\"docProps/app.xml\"/></Relationships>";
}

QByteArray WorkbookRels()
{
    return QByteArray(kXmlProlog) +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
           "Target=\"worksheets/sheet1.xml\"/>"
           "<Relationship Id=\"rId2\" "
           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
           "Target=\"styles.xml\"/></Relationships>";
}

QByteArray Workbook()
{
    return QByteArray(kXmlProlog) + "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                                    "<bookViews><workbookView/></bookViews>"
                                    "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
}

// The cell formats of XlsxStream::Style, in that order.
QByteArray Styles()
{
    // The cellXfs order fixes the indexes written as s="": 0 is plain, 1 uses the bold font, and 2
    // uses the custom number format 164, the first id free for formats of one's own.
    return QByteArray(kXmlProlog) +
           "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
           "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd hh:mm:ss\"/></numFmts>"
           "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
           "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
           "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
           "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
           "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
           "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
           "<cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
           "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
           "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
           "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
           "</styleSheet>";
}

QByteArray CoreProperties(const QString& title)
{
    // Created and modified carry the same moment; the title is escaped as element content like any
    // cell text.
    const QByteArray now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8();
    QByteArray escapedTitle;
    AppendEscaped(escapedTitle, title.toUtf8());
    return QByteArray(kXmlProlog) +
           "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<dc:title>" +
           escapedTitle + "</dc:title><dcterms:created xsi:type=\"dcterms:W3CDTF\">" + now +
           "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + now +
           "</dcterms:modified></cp:coreProperties>";
}

QByteArray AppProperties()
{
    return QByteArray(kXmlProlog) +
           "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
           "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
           "<Application>Quillon</Application></Properties>";
}

} // namespace

double SpreadsheetSerial(int year, int month, int day, int hour, int minute, double second)
{
    // counted from 1899-12-31 as day 0; from March 1900 on one more, for the 29 February 1900 that
    // spreadsheets count
    const QDate date(year, month, day);
    qint64 days = date.toJulianDay() - QDate(1899, 12, 31).toJulianDay();
    // 1900-01-01 gives 1. 1900-02-28 gives 59. 1900-03-01 is 60 days after day 0 and gets one
    // more, giving 61, the number a spreadsheet shows for that day.
    if (date >= QDate(1900, 3, 1))
        ++days;
    // second is a double so fractions of a second survive. The time becomes a fraction of a day:
    // 18:00 gives 64800 / 86400 = 0.75.
    const double seconds = hour * 3600.0 + minute * 60.0 + second;
    return double(days) + seconds / 86400.0;
}

struct XlsxStream::Impl
{
    // The user's target path, used in messages and as the rename target; both temporary files live
    // in its folder.
    QString path;
    QString title;
    // the finished file, and the compressed rows until they are copied into it
    std::unique_ptr<QTemporaryFile> target;
    // Written only by the compressing thread while it runs, then read back from the start by
    // writeZip.
    std::unique_ptr<QTemporaryFile> rows;
    // Set once the file is renamed into place or abandoned; the destructor abandons while it is
    // false.
    bool done = false;

    // the sheet's XML being put together, handed over in chunks
    QByteArray xml;
    // -1 before the first row and after finish; cellStart refuses cells while it is negative.
    int row = -1;
    QByteArray rowName; // the current row's number as text
    std::vector<QByteArray> columnNames;
    // The used range for the dimension element, as zero-based indexes; -1 while no row or cell was
    // written.
    int firstRow = -1, lastRow = -1, firstColumn = -1, lastColumn = -1;
    // A std::map, so the cols element lists columns in ascending order, as the format expects.
    std::map<int, double> widths;

    // the compressing thread, and what it shares with this one under `mutex`
    std::thread compressor;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QByteArray> waiting;
    bool closing = false;
    // Empty while all goes well; the compressing thread sets it to stop handOver and finish with
    // its message.
    QString failure;
    // the compressing thread's own
    z_stream z{};
    quint32 crc = 0;
    quint64 plainSize = 0;
    quint64 packedSize = 0;

    // Names are cached by index, so a cell costs no repeated division; the cache grows to the
    // highest column seen, at most kMaxColumns entries.
    const QByteArray& columnName(int column)
    {
        if (size_t(column) >= columnNames.size()) {
            const size_t from = columnNames.size();
            columnNames.resize(size_t(column) + 1);
            for (size_t c = from; c < columnNames.size(); ++c)
                columnNames[c] = ColumnName(int(c));
        }
        return columnNames[size_t(column)];
    }

    // Opens a <c> element with its reference (column 2 in row index 4 gives C5), the style index
    // unless Plain, and the type when one is given. The caller writes the value and the closing
    // tag.
    void cellStart(int column, Style style, const char* type)
    {
        if (row < 0)
            throw QuillonError(CannotWrite(path, QStringLiteral("a cell outside a row")));
        if (column < 0 || column >= kMaxColumns)
            throw QuillonError(CannotWrite(
                path, QStringLiteral("column %1 is beyond the sheet's %2 columns").arg(column + 1).arg(kMaxColumns)));
        if (firstColumn < 0 || column < firstColumn)
            firstColumn = column;
        if (column > lastColumn)
            lastColumn = column;
        xml.append("<c r=\"").append(columnName(column)).append(rowName).append('"');
        if (style != Plain) {
            xml.append(" s=\"");
            AppendInt(xml, int(style));
            xml.append('"');
        }
        if (type)
            xml.append(" t=\"").append(type).append('"');
        xml.append('>');
    }

    // XML is handed over only here, between rows, so a chunk never ends inside a row.
    void closeRow()
    {
        if (row >= 0)
            xml.append("</row>");
        if (xml.size() >= kChunk)
            handOver();
    }

    // Gives the XML so far to the compressing thread, waiting while it is behind.
    void handOver()
    {
        // Waits while kChunksWaiting chunks are queued, which bounds memory to about that many
        // chunks plus the one being built. A failure also ends the wait, so a stopped thread
        // cannot leave it blocked.
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return waiting.size() < kChunksWaiting || !failure.isEmpty(); });
        if (!failure.isEmpty())
            throw QuillonError(CannotWrite(path, failure));
        waiting.push_back(std::move(xml));
        changed.notify_all();
        // xml is reset and reserved again after the move, so the next chunk grows without
        // reallocating.
        xml = QByteArray();
        xml.reserve(kChunk + (kChunk >> 2));
    }

    // The compressing thread: takes chunks until told the last one came.
    void compress()
    {
        // One output buffer is reused for every chunk; each deflate call fills it at most once
        // before it is written to rows.
        std::vector<Bytef> out(static_cast<size_t>(kChunk), 0);
        for (;;) {
            QByteArray chunk;
            bool last = false;
            {
                std::unique_lock lock(mutex);
                // Wakes for a chunk or for closing. When closing is set with chunks still queued,
                // those chunks are still taken one by one before the stream is finished.
                changed.wait(lock, [this] { return !waiting.empty() || closing; });
                if (!waiting.empty()) {
                    chunk = std::move(waiting.front());
                    waiting.pop_front();
                    // Wakes handOver, which may be waiting for room in the queue.
                    changed.notify_all();
                }
                // last is true only when closing is set and nothing is left, so the final chunk
                // (empty when stopCompressor cleared the queue) is the one that ends the stream.
                last = closing && waiting.empty();
            }
            QString error;
            // The CRC and the plain size cover the uncompressed XML, as the ZIP entry needs; an
            // empty chunk leaves both unchanged.
            crc = quint32(crc32_z(crc, reinterpret_cast<const Bytef*>(chunk.constData()), size_t(chunk.size())));
            plainSize += quint64(chunk.size());
            z.next_in = reinterpret_cast<Bytef*>(chunk.data());
            z.avail_in = uInt(chunk.size());
            // Z_NO_FLUSH lets deflate carry input across chunks, so all the rows form one stream;
            // only the last chunk gets Z_FINISH.
            const int flush = last ? Z_FINISH : Z_NO_FLUSH;
            int rc = Z_OK;
            do {
                z.next_out = out.data();
                z.avail_out = uInt(out.size());
                rc = deflate(&z, flush);
                const qint64 produced = qint64(out.size() - z.avail_out);
                if (rc == Z_STREAM_ERROR) {
                    error = QStringLiteral("the compressor failed");
                    break;
                }
                if (produced > 0 && rows->write(reinterpret_cast<const char*>(out.data()), produced) != produced) {
                    error = rows->errorString();
                    break;
                }
                packedSize += quint64(produced);
            } while (z.avail_out == 0 || (last && rc != Z_STREAM_END));
            // The thread ends at its first error without draining the queue; the other side learns
            // of it through failure.
            if (!error.isEmpty() || last) {
                std::lock_guard lock(mutex);
                if (!error.isEmpty())
                    failure = error;
                changed.notify_all();
                return;
            }
        }
    }

    // Used when abandoning. Queued chunks are dropped and closing is set, so the thread ends its
    // stream on an empty chunk and exits. After the join joinable is false, so a second call
    // returns at once.
    void stopCompressor()
    {
        if (!compressor.joinable())
            return;
        {
            std::lock_guard lock(mutex);
            closing = true;
            waiting.clear();
        }
        changed.notify_all();
        compressor.join();
    }

    // The sheet's XML before its rows: the columns' widths are known only once every row is in.
    QByteArray sheetHead() const
    {
        // The dimension is the used range. Rows 0 to 9 with columns 0 to 2 give A1:C10, a single
        // cell gives just its reference, and an empty sheet gives A1.
        QByteArray head = kXmlProlog;
        head += "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
        head += "<dimension ref=\"";
        if (firstRow < 0) {
            head += "A1";
        } else {
            head += ColumnName(firstColumn) + QByteArray::number(firstRow + 1);
            if (lastRow != firstRow || lastColumn != firstColumn)
                head += ':' + ColumnName(lastColumn) + QByteArray::number(lastRow + 1);
        }
        head += "\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
                "<sheetFormatPr defaultRowHeight=\"15\"/>";
        if (!widths.empty()) {
            head += "<cols>";
            for (const auto& [column, width] : widths) {
                char w[32];
                // %.16G gives up to 16 significant digits with no trailing zeros.
                std::snprintf(w, sizeof w, "%.16G", width);
                head += "<col min=\"" + QByteArray::number(column + 1) + "\" max=\"" + QByteArray::number(column + 1) +
                        "\" width=\"" + w + "\" customWidth=\"1\"/>";
            }
            head += "</cols>";
        }
        head += "<sheetData>";
        return head;
    }

    void writeZip();
};

namespace {

// Where the next local header goes, and what the central directory says of each member.
struct ZipMember
{
    QByteArray name;
    quint32 crc = 0;
    quint64 packed = 0, plain = 0, offset = 0;
};

// With zip64 the 32-bit sizes hold the marker and a ZIP64 extra field (id 1, 16 bytes) gives the
// plain size and then the packed size. Version 45 is needed for ZIP64, 20 otherwise.
QByteArray LocalHeader(const ZipMember& m, bool zip64)
{
    QByteArray h;
    Put32(h, 0x04034b50);
    Put16(h, zip64 ? 45 : 20);
    Put16(h, 0);    // flags
    Put16(h, 8);    // deflated
    Put16(h, 0);    // 00:00
    Put16(h, 0x21); // 1980-01-01
    Put32(h, m.crc);
    Put32(h, zip64 ? kZip32Limit : quint32(m.packed));
    Put32(h, zip64 ? kZip32Limit : quint32(m.plain));
    Put16(h, quint32(m.name.size()));
    Put16(h, zip64 ? 20 : 0);
    h += m.name;
    if (zip64) {
        Put16(h, 0x0001);
        Put16(h, 16);
        Put64(h, m.plain);
        Put64(h, m.packed);
    }
    return h;
}

QByteArray CentralEntry(const ZipMember& m)
{
    // Sizes and offset are judged apart. Only the fields that reach the limit get the marker and
    // appear in the extra field, in the order plain size, packed size, offset.
    const bool bigSizes = Needs64(m.packed) || Needs64(m.plain);
    const bool bigOffset = Needs64(m.offset);
    QByteArray extra;
    if (bigSizes) {
        Put64(extra, m.plain);
        Put64(extra, m.packed);
    }
    if (bigOffset)
        Put64(extra, m.offset);
    QByteArray e;
    Put32(e, 0x02014b50);
    const quint32 version = extra.isEmpty() ? 20 : 45;
    Put16(e, version); // made by
    Put16(e, version); // needed
    Put16(e, 0);
    Put16(e, 8);
    Put16(e, 0);
    Put16(e, 0x21);
    Put32(e, m.crc);
    Put32(e, bigSizes ? kZip32Limit : quint32(m.packed));
    Put32(e, bigSizes ? kZip32Limit : quint32(m.plain));
    Put16(e, quint32(m.name.size()));
    // The extra length counts the field's own 4-byte id and size as well: 16 bytes for the sizes
    // alone give 20.
    Put16(e, extra.isEmpty() ? 0 : quint32(extra.size() + 4));
    Put16(e, 0); // comment
    Put16(e, 0); // disk
    Put16(e, 0); // internal attributes
    Put32(e, 0); // external attributes
    Put32(e, bigOffset ? kZip32Limit : quint32(m.offset));
    e += m.name;
    if (!extra.isEmpty()) {
        Put16(e, 0x0001);
        Put16(e, quint32(extra.size()));
        e += extra;
    }
    return e;
}

} // namespace

void XlsxStream::Impl::writeZip()
{
    QFile& file = *target;
    std::vector<ZipMember> members;
    quint64 at = 0;
    // Every write goes through here, so at always holds the offset of the next byte and a short
    // write raises with the file's error.
    auto write = [&](const QByteArray& bytes) {
        if (file.write(bytes) != bytes.size())
            throw QuillonError(CannotWrite(path, file.errorString()));
        at += quint64(bytes.size());
    };
    // Each small part is compressed whole in memory and gets a local header with 32-bit fields.
    auto addSmall = [&](const char* name, const QByteArray& content) {
        ZipMember m;
        m.name = name;
        m.crc = quint32(crc32_z(0, reinterpret_cast<const Bytef*>(content.constData()), size_t(content.size())));
        const QByteArray packed = Deflated(content);
        m.packed = quint64(packed.size());
        m.plain = quint64(content.size());
        m.offset = at;
        write(LocalHeader(m, false));
        write(packed);
        members.push_back(m);
    };
    addSmall("[Content_Types].xml", ContentTypes());
    addSmall("_rels/.rels", PackageRels());
    addSmall("docProps/app.xml", AppProperties());
    addSmall("docProps/core.xml", CoreProperties(title));
    addSmall("xl/workbook.xml", Workbook());
    addSmall("xl/_rels/workbook.xml.rels", WorkbookRels());
    addSmall("xl/styles.xml", Styles());

    // The sheet: its head, compressed now and ended with a full flush (a byte boundary and no
    // reference past it), then the rows' stream as compressed on the way, which refers to nothing
    // before it. Together they are one deflate stream of the whole XML.
    const QByteArray head = sheetHead();
    QByteArray packedHead;
    {
        // The head gets its own compressor at the same level and window as the rows. Z_FULL_FLUSH
        // ends its output on a byte boundary with no final block, so the rows' bytes can follow it
        // directly.
        z_stream h{};
        if (deflateInit2(&h, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw QuillonError(CannotWrite(path, QStringLiteral("the compressor cannot be started")));
        // The extra 64 bytes leave room for the flush's empty block beyond deflateBound; avail_out
        // staying above zero shows that the flush is complete.
        packedHead.resize(qsizetype(deflateBound(&h, uLong(head.size())) + 64));
        h.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(head.constData()));
        h.avail_in = uInt(head.size());
        h.next_out = reinterpret_cast<Bytef*>(packedHead.data());
        h.avail_out = uInt(packedHead.size());
        const int rc = deflate(&h, Z_FULL_FLUSH);
        const bool whole = rc == Z_OK && h.avail_in == 0 && h.avail_out > 0;
        packedHead.resize(qsizetype(h.total_out));
        deflateEnd(&h);
        if (!whole)
            throw QuillonError(CannotWrite(path, QStringLiteral("the compressor failed")));
    }
    const quint32 headCrc = quint32(crc32_z(0, reinterpret_cast<const Bytef*>(head.constData()), size_t(head.size())));
    ZipMember sheet;
    sheet.name = "xl/worksheets/sheet1.xml";
    // crc32_combine64 joins the head's CRC and the rows' CRC, given the rows' length, into the CRC
    // of the whole sheet without reading the rows again.
    sheet.crc = quint32(crc32_combine64(headCrc, crc, z_off64_t(plainSize)));
    sheet.plain = quint64(head.size()) + plainSize;
    sheet.packed = quint64(packedHead.size()) + packedSize;
    sheet.offset = at;
    // The local header needs ZIP64 only for the sheet's sizes; its offset appears in the central
    // entry alone.
    const bool zip64 = Needs64(sheet.plain) || Needs64(sheet.packed);
    write(LocalHeader(sheet, zip64));
    write(packedHead);
    if (!rows->seek(0))
        throw QuillonError(CannotWrite(path, rows->errorString()));
    // Copies the compressed rows in 4 MiB reads, so memory stays fixed here too.
    QByteArray buffer(4 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = rows->read(buffer.data(), buffer.size());
        if (n < 0)
            throw QuillonError(CannotWrite(path, rows->errorString()));
        if (n == 0)
            break;
        write(QByteArray::fromRawData(buffer.constData(), n));
    }
    members.push_back(sheet);

    // One central entry per member, in the order the members were written.
    const quint64 directoryAt = at;
    for (const ZipMember& m : members)
        write(CentralEntry(m));
    const quint64 directorySize = at - directoryAt;
    QByteArray end;
    const bool directory64 = Needs64(directoryAt) || Needs64(directorySize);
    // A ZIP64 end record and its locator come first when the directory's offset or size, or the
    // sheet's sizes, need them; the locator points back at the record's own offset.
    if (directory64 || zip64) {
        const quint64 recordAt = at;
        Put32(end, 0x06064b50);
        // 44 is the size of the rest of the record after its signature and this field.
        Put64(end, 44);
        Put16(end, 45);
        Put16(end, 45);
        Put32(end, 0);
        Put32(end, 0);
        Put64(end, members.size());
        Put64(end, members.size());
        Put64(end, directorySize);
        Put64(end, directoryAt);
        Put32(end, 0x07064b50);
        Put32(end, 0);
        Put64(end, recordAt);
        // Total number of disks: one.
        Put32(end, 1);
    }
    // The classic end record always ends the file. With directory64 its size and offset carry the
    // marker, so readers take them from the ZIP64 record.
    Put32(end, 0x06054b50);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, quint32(members.size()));
    Put16(end, quint32(members.size()));
    Put32(end, directory64 ? kZip32Limit : quint32(directorySize));
    Put32(end, directory64 ? kZip32Limit : quint32(directoryAt));
    Put16(end, 0);
    write(end);
    if (!file.flush())
        throw QuillonError(CannotWrite(path, file.errorString()));
}

XlsxStream::XlsxStream(const QString& path, const QString& title) : d(std::make_unique<Impl>())
{
    d->path = path;
    d->title = title;
    // Both temporary files are made in the target's own folder, named after it with a leading dot,
    // so the final rename stays within one file system.
    const QFileInfo target(path);
    if (!target.absoluteDir().exists())
        throw QuillonError(QStringLiteral("File %1 cannot be created: the folder does not exist.").arg(path));
    const QString pattern = target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName()));
    d->target = std::make_unique<QTemporaryFile>(pattern);
    d->rows = std::make_unique<QTemporaryFile>(pattern);
    if (!d->target->open())
        throw QuillonError(QStringLiteral("File %1 cannot be created: %2").arg(path, d->target->errorString()));
    if (!d->rows->open())
        throw QuillonError(QStringLiteral("File %1 cannot be created: %2").arg(path, d->rows->errorString()));
    // The rows' compressor is set up before the thread starts, so compress can use z at once.
    if (deflateInit2(&d->z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw QuillonError(CannotWrite(path, QStringLiteral("the compressor cannot be started")));
    // crc32_z with no data returns the starting CRC value.
    d->crc = quint32(crc32_z(0, nullptr, 0));
    d->xml.reserve(kChunk + (kChunk >> 2));
    // The thread gets the raw Impl pointer. finish or abandon joins the thread before d can be
    // destroyed, so Impl outlives it.
    d->compressor = std::thread([impl = d.get()] { impl->compress(); });
}

XlsxStream::~XlsxStream()
{
    if (!d->done)
        abandon();
}

void XlsxStream::startRow(int row)
{
    // Row indexes must strictly increase; gaps are allowed and stay empty.
    if (row <= d->row)
        throw QuillonError(CannotWrite(d->path, QStringLiteral("rows out of order")));
    if (row >= kMaxRows)
        throw QuillonError(CannotWrite(d->path, tr2(QStringLiteral("a planilha comporta no máximo %1 linhas"),
                                                    QStringLiteral("the sheet holds at most %1 rows"))
                                                    .arg(kMaxRows)));
    // The previous row is closed, and its XML possibly handed over, before the new row opens.
    d->closeRow();
    d->row = row;
    d->rowName = QByteArray::number(row + 1);
    if (d->firstRow < 0)
        d->firstRow = row;
    d->lastRow = row;
    d->xml.append("<row r=\"").append(d->rowName).append("\">");
}

// The digits are written as they are, with no check or escaping, so they must already be the text
// of a number.
void XlsxStream::integer(int column, const QByteArray& digits, Style style)
{
    d->cellStart(column, style, nullptr);
    d->xml.append("<v>").append(digits).append("</v></c>");
}

void XlsxStream::integer(int column, qint64 value, Style style)
{
    d->cellStart(column, style, nullptr);
    d->xml.append("<v>");
    AppendInt(d->xml, value);
    d->xml.append("</v></c>");
}

void XlsxStream::text(int column, const QByteArray& utf8, Style style)
{
    d->cellStart(column, style, "inlineStr");
    // Only a non-empty text that begins or ends with whitespace gets xml:space="preserve"; an
    // empty text takes the plain form.
    const bool keepBlanks = !utf8.isEmpty() && (IsBlank(utf8.front()) || IsBlank(utf8.back()));
    d->xml.append(keepBlanks ? "<is><t xml:space=\"preserve\">" : "<is><t>");
    AppendEscaped(d->xml, utf8);
    d->xml.append("</t></is></c>");
}

void XlsxStream::serial(int column, double value, Style style)
{
    d->cellStart(column, style, nullptr);
    char number[32];
    // Up to 16 significant digits; used for fractional values such as those of SpreadsheetSerial.
    const int n = std::snprintf(number, sizeof number, "%.16G", value);
    d->xml.append("<v>").append(number, n).append("</v></c>");
}

void XlsxStream::setColumnWidth(int column, double width)
{
    // as a spreadsheet stores a width given in characters: whole pixels of its default font (7 per
    // digit) and 5 of padding, in 256ths
    const double stored = width <= 0 ? 0 : int((int(width * 7 + 0.5) + 5) / 7.0 * 256.0) / 256.0;
    d->widths[column] = stored;
}

void XlsxStream::finish()
{
    // The order matters. The last row and the closing tags go into the final chunk, and row is
    // reset so later cells are refused. Setting closing then lets the thread end the stream with
    // Z_FINISH on that chunk.
    d->closeRow();
    d->xml.append("</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
                  "header=\"0.3\" footer=\"0.3\"/></worksheet>");
    d->row = -1;
    d->handOver();
    {
        std::lock_guard lock(d->mutex);
        d->closing = true;
    }
    d->changed.notify_all();
    // After the join, crc, plainSize, packedSize and failure can be read without the lock.
    d->compressor.join();
    // The rows' compressor is ended here; writeZip uses a separate one for the head.
    deflateEnd(&d->z);
    if (!d->failure.isEmpty()) {
        const QString why = d->failure;
        abandon();
        throw QuillonError(CannotWrite(d->path, why));
    }
    try {
        d->writeZip();
    } catch (...) {
        abandon();
        throw;
    }
    // rows is removed once copied into target, and target is closed before it is renamed.
    d->rows->close();
    d->rows->remove();
    d->target->close();
    // a file for the user, not a private one
    QFile::setPermissions(d->target->fileName(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    const QByteArray from = QFile::encodeName(d->target->fileName());
    const QByteArray to = QFile::encodeName(QFileInfo(d->path).absoluteFilePath());
    // On POSIX systems std::rename replaces a file already at the path in one step, so the path
    // shows either the old file or the complete new one.
    if (std::rename(from.constData(), to.constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        abandon();
        throw QuillonError(QStringLiteral("File %1 cannot be created: %2").arg(d->path, why));
    }
    // done is set only after the rename succeeds, so the destructor no longer abandons and the
    // finished file stays.
    d->target->setAutoRemove(false);
    d->done = true;
}

void XlsxStream::setZip64From(quint64 bytes)
{
    // Affects every stream, one already writing included, because the headers read this shared
    // value when they are built.
    zip64From = bytes;
}

void XlsxStream::abandon()
{
    // The thread is stopped first, so it no longer writes to rows when rows is removed. Both
    // temporary files are then deleted, leaving nothing beside the target path.
    d->stopCompressor();
    if (!d->done) {
        deflateEnd(&d->z);
        d->done = true;
    }
    d->rows->close();
    d->rows->remove();
    d->target->close();
    d->target->remove();
}

} // namespace quillon
