#pragma once

#include <QStringList>
#include <QTextStream>

namespace quillon {

class TData;

// Settings, folders, providers and the open database (with --lang taken from `args`): what every
// command starts from. False after an error has been written to `err`.
bool OpenCliData(TData& data, QStringList& args, QTextStream& err);

int cmdPreview(QStringList args, QTextStream& out, QTextStream& err);
int cmdUpload(QStringList args, QTextStream& out, QTextStream& err);
int cmdDownload(QStringList args, QTextStream& out, QTextStream& err);
int cmdImport(QStringList args, QTextStream& out, QTextStream& err);
int cmdCollections(QStringList args, QTextStream& out, QTextStream& err);
int cmdWorksheet(QStringList args, QTextStream& out, QTextStream& err);
int cmdReport(QStringList args, QTextStream& out, QTextStream& err);

} // namespace quillon
