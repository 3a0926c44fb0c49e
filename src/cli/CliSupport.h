#pragma once

#include <QStringList>
#include <QTextStream>

namespace quillon {

class TData;

// Settings, folders, providers and the open database (with --lang taken from `args`): what every
// command starts from. False after an error has been written to `err`.
bool OpenCliData(TData& data, QStringList& args, QTextStream& err);

// Takes "name value" out of the arguments for any of the option's names; false when a name is
// there without its value.
bool TakeOption(QStringList& args, const QStringList& names, QString* value);
// Takes a flag out of the arguments; true when it was there.
bool TakeFlag(QStringList& args, const QString& name);
// True (and the word and `usage` written to `err`) when a word is left that the command does not
// take; --lang and its value are taken later, by OpenCliData.
bool RefuseExtraArguments(const QStringList& args, const char* usage, QTextStream& err);

int cmdPreview(QStringList args, QTextStream& out, QTextStream& err);
int cmdUpload(QStringList args, QTextStream& out, QTextStream& err);
int cmdDownload(QStringList args, QTextStream& out, QTextStream& err);
int cmdImport(QStringList args, QTextStream& out, QTextStream& err);
int cmdCollections(QStringList args, QTextStream& out, QTextStream& err);
int cmdWorksheet(QStringList args, QTextStream& out, QTextStream& err);
int cmdReport(QStringList args, QTextStream& out, QTextStream& err);

} // namespace quillon
