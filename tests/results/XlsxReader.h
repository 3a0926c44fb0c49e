/*
 * Reads the first sheet of an .xlsx workbook into a map from cell reference to type, raw value and
 * style. It pipes two zip members out through the external unzip program and walks their XML.
 * Shared strings are read first, so a cell of type "s", whose value is an index, can be replaced
 * by the text at that index. CellName builds the references the map is keyed by.
 */
#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QXmlStreamReader>

namespace quillon::test {

// The cells of the first sheet of an .xlsx file (a zip of XML), read with the unzip program.
struct XlsxCell
{
    QString type; // "n" number, "s" shared string, "inlineStr", "str"
    QString value;
    int style = 0;
};

inline QByteArray UnzipMember(const QString& file, const QString& member)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), file, member});
    // A timeout or a nonzero exit gives an empty array, which the XML reader sees as having no
    // elements, so callers get an empty list or map rather than an error.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QByteArray();
    return p.readAllStandardOutput();
}

inline QMap<QString, XlsxCell> ReadXlsxCells(const QString& file)
{
    QStringList shared;
    {
        QXmlStreamReader x(UnzipMember(file, QStringLiteral("xl/sharedStrings.xml")));
        QString current;
        bool inSi = false;
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement() && x.name() == QLatin1String("si")) {
                inSi = true;
                current.clear();
            } else if (x.isStartElement() && x.name() == QLatin1String("t") && inSi) {
                // One string item can be split into several runs, each with its own t element;
                // they are joined, so runs "a" and "b" read as "ab".
                current += x.readElementText();
            } else if (x.isEndElement() && x.name() == QLatin1String("si")) {
                // Items are appended in document order, so a list index equals the shared-string
                // index that cells refer to.
                shared << current;
                inSi = false;
            }
        }
    }
    QMap<QString, XlsxCell> cells;
    QXmlStreamReader x(UnzipMember(file, QStringLiteral("xl/worksheets/sheet1.xml")));
    QString ref;
    XlsxCell cell;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement() && x.name() == QLatin1String("c")) {
            ref = x.attributes().value(QLatin1String("r")).toString();
            cell = XlsxCell();
            cell.type = x.attributes().value(QLatin1String("t")).toString();
            // A cell with no t attribute counts as a number.
            if (cell.type.isEmpty())
                cell.type = QStringLiteral("n");
            // A missing s attribute converts to 0.
            cell.style = x.attributes().value(QLatin1String("s")).toInt();
        } else if (x.isStartElement() && (x.name() == QLatin1String("v") || x.name() == QLatin1String("t"))) {
            // Both v (a stored value) and t (inline string text) feed the value.
            cell.value += x.readElementText();
        } else if (x.isEndElement() && x.name() == QLatin1String("c")) {
            if (cell.type == QLatin1String("s"))
                cell.value = shared.value(cell.value.toInt());
            cells.insert(ref, cell);
        }
    }
    return cells;
}

// "A1" style name of a cell, both counted from 1.
inline QString CellName(int row, int column)
{
    QString letters;
    // The column is written in base 26 with no zero digit: 28 gives (27 % 26) = 1, so "B", then c
    // = 27 / 26 = 1, so "A", for "AB". 26 gives "Z", since 25 / 26 ends the loop.
    for (int c = column; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row);
}

} // namespace quillon::test
