/*
 * Reads an SPSS .sav or Stata .dta file through ReadStat's callback parser into a StatFile. The
 * metadata handler sets the row count, and the variable handler places each variable at its index.
 * The value handler fills rows by observation and variable index, and the value-label handler
 * fills the label sets. The StatFile is passed as the callbacks' context, so the lambdas capture
 * nothing and can be passed as plain function pointers. ok and error report the parse result;
 * after a failure the fields keep whatever was read up to that point.
 */
#pragma once

// Reads an SPSS or Stata data file back with ReadStat's own parser, for checking what was written.

#include <QFile>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <cmath>
#include <readstat.h>

namespace quillon::test {

struct StatFileVariable
{
    QString name;
    QString label;
    QString format;
    readstat_type_t type = READSTAT_TYPE_DOUBLE;
    QString labelSet; // the name of its value labels, empty without
};

struct StatFile
{
    bool ok = false;
    QString error;
    // Stays -1 unless the metadata handler runs.
    qint64 rowCount = -1;
    QList<StatFileVariable> variables;
    QMap<QString, QMap<int, QString>> valueLabels; // label set -> value -> text
    QList<QList<QVariant>> rows; // per case, per variable: a double, a QString, or invalid for missing

    // Linear search by exact name. Returns -1 when the name is absent.
    int indexOf(const QString& name) const
    {
        for (int i = 0; i < variables.size(); ++i)
            if (variables[i].name == name)
                return i;
        return -1;
    }
    const StatFileVariable& variable(const QString& name) const
    {
        // A shared empty variable returned for an unknown name, so the returned reference stays
        // valid.
        static const StatFileVariable none;
        const int i = indexOf(name);
        return i < 0 ? none : variables[i];
    }
    // QList::value gives an invalid QVariant for a row or index out of range. An unknown name or
    // row therefore reads the same as a missing value.
    QVariant value(int row, const QString& name) const { return rows.value(row).value(indexOf(name)); }
    QStringList names() const
    {
        QStringList list;
        for (const StatFileVariable& v : variables)
            list << v.name;
        return list;
    }
};

inline StatFile ReadStatFile(const QString& path, bool stata)
{
    StatFile f;
    readstat_parser_t* parser = readstat_parser_init();
    readstat_set_metadata_handler(parser, [](readstat_metadata_t* m, void* ctx) {
        static_cast<StatFile*>(ctx)->rowCount = readstat_get_row_count(m);
        return int(READSTAT_HANDLER_OK);
    });
    readstat_set_variable_handler(parser, [](int index, readstat_variable_t* v, const char* labels, void* ctx) {
        auto* file = static_cast<StatFile*>(ctx);
        StatFileVariable var;
        var.name = QString::fromUtf8(readstat_variable_get_name(v));
        const char* label = readstat_variable_get_label(v);
        var.label = label ? QString::fromUtf8(label) : QString();
        const char* format = readstat_variable_get_format(v);
        var.format = format ? QString::fromUtf8(format) : QString();
        var.type = readstat_variable_get_type(v);
        var.labelSet = labels ? QString::fromUtf8(labels) : QString();
        // Grows the list first, so a variable lands at its own index whatever order the callbacks
        // come in.
        while (file->variables.size() <= index)
            file->variables.append(StatFileVariable());
        file->variables[index] = var;
        return int(READSTAT_HANDLER_OK);
    });
    readstat_set_value_handler(parser, [](int obs, readstat_variable_t* v, readstat_value_t value, void* ctx) {
        auto* file = static_cast<StatFile*>(ctx);
        // Rows and cells are grown the same way, by observation and by variable index.
        while (file->rows.size() <= obs)
            file->rows.append(QList<QVariant>());
        QList<QVariant>& row = file->rows[obs];
        const int index = readstat_variable_get_index(v);
        while (row.size() <= index)
            row.append(QVariant());
        // System-missing becomes invalid, the string class becomes QString and every other value
        // is read as a double.
        if (readstat_value_is_system_missing(value))
            row[index] = QVariant();
        else if (readstat_value_type_class(value) == READSTAT_TYPE_CLASS_STRING)
            row[index] = QString::fromUtf8(readstat_string_value(value));
        else
            row[index] = readstat_double_value(value);
        return int(READSTAT_HANDLER_OK);
    });
    readstat_set_value_label_handler(parser, [](const char* set, readstat_value_t value, const char* label, void* ctx) {
        auto* file = static_cast<StatFile*>(ctx);
        // Label keys are rounded to int, so 2.0 becomes key 2.
        file->valueLabels[QString::fromUtf8(set)][int(std::lround(readstat_double_value(value)))] =
            QString::fromUtf8(label);
        return int(READSTAT_HANDLER_OK);
    });
    // Converts the path to the file system's encoding for the C API.
    const QByteArray name = QFile::encodeName(path);
    const readstat_error_t e =
        stata ? readstat_parse_dta(parser, name.constData(), &f) : readstat_parse_sav(parser, name.constData(), &f);
    // The parser is freed once parsing ends. Only f, which was filled through the callbacks, is
    // read after that.
    readstat_parser_free(parser);
    f.ok = e == READSTAT_OK;
    if (!f.ok)
        f.error = QString::fromUtf8(readstat_error_message(e));
    return f;
}

} // namespace quillon::test
