/*
 * Parses the options shared by the result-writing commands into a ResultsOptions, and draws a
 * progress bar on standard error. TakeResultsOptions removes each option it takes from the
 * argument list. It then checks them in a fixed order and stops at the first problem, printing one
 * message followed by the usage text. CliProgress draws only when standard error is a terminal and
 * keeps rewriting one line with carriage returns. On destruction it ends that line with a newline
 * if anything was drawn.
 */
#include "CliSupport.h"

#include <unistd.h>

namespace quillon {

namespace {

// "a, b or c"
QString Alternatives(const QStringList& words)
{
    // With fewer than two words there is nothing to join: one word comes back as is, and an empty
    // list gives an empty string. For csv, xlsx, sav the result is "csv, xlsx or sav".
    if (words.size() < 2)
        return words.join(QString());
    return words.mid(0, words.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + words.last();
}

} // namespace

bool TakeResultsOptions(QStringList& args, const char* command, const QStringList& formats, const char* usage,
                        ResultsOptions* o, QTextStream& err)
{
    QString surveyText, fromText, toText;
    // Each TakeOption removes its option and value from args, and a false result means an option
    // was given without its value. Whatever is left in args is for the caller.
    if (!TakeOption(args, {QStringLiteral("--survey")}, &surveyText) ||
        !TakeOption(args, {QStringLiteral("--from")}, &fromText) ||
        !TakeOption(args, {QStringLiteral("--to")}, &toText) ||
        !TakeOption(args, {QStringLiteral("--format")}, &o->format) ||
        !TakeOption(args, {QStringLiteral("-o"), QStringLiteral("--output")}, &o->outFile)) {
        err << "quillon-cli: an option lacks its value\n" << usage;
        return false;
    }
    o->all = TakeFlag(args, QStringLiteral("--all"));
    bool ok = false;
    o->survey = surveyText.toLongLong(&ok);
    // An absent or non-numeric --survey fails toLongLong, and zero or a negative number is refused
    // as a RecId too.
    if (!ok || o->survey <= 0) {
        err << "quillon-cli: " << command << " needs --survey with a survey's RecId\n" << usage;
        return false;
    }
    o->from = QDate::fromString(fromText, QStringLiteral("yyyy-MM-dd"));
    o->to = QDate::fromString(toText, QStringLiteral("yyyy-MM-dd"));
    // Exactly one form is allowed: --all together with a date is refused, and so is giving
    // neither. Without --all both dates must parse as yyyy-MM-dd, so giving only --from fails
    // here.
    if (o->all == (!fromText.isEmpty() || !toText.isEmpty()) || (!o->all && (!o->from.isValid() || !o->to.isValid()))) {
        err << "quillon-cli: give either --from and --to as YYYY-MM-DD, or --all\n" << usage;
        return false;
    }
    // Equal dates pass, which covers a single day.
    if (!o->all && o->from > o->to) {
        err << "quillon-cli: --from " << fromText << " comes after --to " << toText << "\n" << usage;
        return false;
    }
    if (!formats.contains(o->format)) {
        err << "quillon-cli: --format needs " << Alternatives(formats) << "\n" << usage;
        return false;
    }
    if (o->outFile.isEmpty()) {
        err << "quillon-cli: " << command << " needs -o FILE\n" << usage;
        return false;
    }
    return true;
}

CliProgress::CliProgress(QTextStream& err) : m_err(err), m_shown(isatty(STDERR_FILENO) == 1) {}

CliProgress::~CliProgress()
{
    if (m_shown && m_drawn)
        m_err << "\n" << Qt::flush;
}

void CliProgress::show(qint64 done, qint64 total)
{
    if (!m_shown)
        return;
    // A negative total means the count is unknown, so a spinner cycling through four characters
    // and the running count take the place of the bar.
    if (total < 0) {
        static const char spin[] = "|/-\\";
        m_err << "\r" << spin[m_turn++ % 4] << " reading answers: " << done << Qt::flush;
        m_drawn = true;
        return;
    }
    // A zero total would divide by zero below, so nothing is drawn.
    if (total == 0)
        return;
    const int percent = int(done * 100 / total);
    // Redrawing only when the whole percentage changes keeps frequent calls from flooding the
    // terminal.
    if (percent == m_percent)
        return;
    m_percent = percent;
    // The bar is 40 characters wide: at done 37 of total 200 the percent is 18, and filled is
    // 18*40/100 = 7 hashes followed by 33 spaces.
    const int filled = percent * 40 / 100;
    m_err << "\r[" << QString(filled, QLatin1Char('#')) << QString(40 - filled, QLatin1Char(' ')) << "] " << percent
          << "%" << Qt::flush;
    m_drawn = true;
}

} // namespace quillon
