#pragma once

#include <QDate>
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

// What the commands over a survey's answers take alike: --survey RECID, (--from YYYY-MM-DD --to
// YYYY-MM-DD | --all), --format and -o FILE.
struct ResultsOptions
{
    qlonglong survey = 0;
    bool all = false;
    QDate from, to;
    QString format;
    QString outFile;
};
// Takes them out of `args` for `command`, the format one of `formats`. False (the reason and
// `usage` written to `err`) on a usage error.
bool TakeResultsOptions(QStringList& args, const char* command, const QStringList& formats, const char* usage,
                        ResultsOptions* options, QTextStream& err);

// Progress on standard error while it is a terminal, nothing otherwise: a bar when the total is
// known, a count of the answers read so far when it is not.
class CliProgress
{
public:
    explicit CliProgress(QTextStream& err);
    ~CliProgress();
    CliProgress(const CliProgress&) = delete;
    CliProgress& operator=(const CliProgress&) = delete;

    bool shown() const { return m_shown; }
    void show(qint64 done, qint64 total = -1);

private:
    QTextStream& m_err;
    bool m_shown;
    bool m_drawn = false;
    int m_percent = -1;
    int m_turn = 0;
};

// True when the command line asks for the report's charts (a PDF or --charts): those are drawn by
// widgets, and the program then starts a QApplication on the offscreen platform.
bool CliDrawsCharts(int argc, char** argv);

int cmdPreview(QStringList args, QTextStream& out, QTextStream& err);
int cmdUpload(QStringList args, QTextStream& out, QTextStream& err);
int cmdDownload(QStringList args, QTextStream& out, QTextStream& err);
int cmdImport(QStringList args, QTextStream& out, QTextStream& err);
int cmdCollections(QStringList args, QTextStream& out, QTextStream& err);
int cmdWorksheet(QStringList args, QTextStream& out, QTextStream& err);
int cmdReport(QStringList args, QTextStream& out, QTextStream& err);

} // namespace quillon
