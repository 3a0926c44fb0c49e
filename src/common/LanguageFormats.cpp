/*
 * Keeps the date, time and number conventions of the current language, and formats dates and times
 * from picture strings. formatsFor builds the conventions for a language code. SetLanguageFormats
 * stores them in a global copy chosen by AppState's language, and ShortDate, ShortTime, LongTime
 * and DateTimeToStr format through that copy. FormatDateTime scans a pattern from left to right,
 * turns each run of one letter into a single field, and copies other characters as they are. Until
 * SetLanguageFormats is called, the global copy holds the PT-BR conventions.
 */
#include "LanguageFormats.h"

#include "AppState.h"

namespace quillon {

namespace {

// Initializing with PT-BR gives every helper usable conventions before the language has been read.
LanguageFormats g_formats = formatsFor(QStringLiteral("PT-BR"));

bool startsWithCI(const QString& s, int pos, const char* token)
{
    // mid stops at the end of the string, so a shorter tail near the end simply fails to match.
    return s.mid(pos, int(qstrlen(token))).compare(QLatin1String(token), Qt::CaseInsensitive) == 0;
}

} // namespace

LanguageFormats formatsFor(const QString& languageCode)
{
    LanguageFormats f;
    f.dateSeparator = QLatin1Char('/');
    // Only the exact code PT-BR gets the Brazilian conventions; every other code, the empty one
    // included, gets the US ones.
    if (languageCode == QLatin1String("PT-BR")) {
        f.decimalSeparator = QLatin1Char(',');
        f.currencySymbol = QStringLiteral("R$");
        f.shortDateFormat = QStringLiteral("dd/mm/yyyy");
        f.shortTimeFormat = QStringLiteral("hh:nn");
        f.longTimeFormat = QStringLiteral("hh:nn:ss");
        f.shortMonthNames = {"Jan", "Fev", "Mar", "Abr", "Mai", "Jun", "Jul", "Ago", "Set", "Out", "Nov", "Dez"};
        f.longMonthNames = {"Janeiro", "Fevereiro", "Março",    "Abril",   "Maio",     "Junho",
                            "Julho",   "Agosto",    "Setembro", "Outubro", "Novembro", "Dezembro"};
    } else {
        f.decimalSeparator = QLatin1Char('.');
        f.currencySymbol = QStringLiteral("$");
        f.shortDateFormat = QStringLiteral("m/d/yyyy");
        f.shortTimeFormat = QStringLiteral("h:n am/pm");
        f.longTimeFormat = QStringLiteral("h:n:s am/pm");
        f.shortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        f.longMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                            "July",    "August",   "September", "October", "November", "December"};
    }
    return f;
}

void SetLanguageFormats()
{
    g_formats = formatsFor(appState().AppLanguage);
}

const LanguageFormats& languageFormats()
{
    return g_formats;
}

QString FormatDateTime(const QString& pattern, const QDateTime& value, const LanguageFormats& formats)
{
    const QDate date = value.date();
    const QTime time = value.time();
    // 12-hour output is switched on by am/pm appearing anywhere in the pattern, so it affects
    // every h field, not only those next to the marker.
    const bool twelveHour = pattern.contains(QLatin1String("am/pm"), Qt::CaseInsensitive);
    QString out;
    bool lastWasHour = false;
    int i = 0;
    const int n = int(pattern.size());
    // Counts how many characters from i match c, ignoring case, so "DD" and "dd" are both runs of
    // two.
    auto run = [&](QChar c) {
        int k = i;
        while (k < n && pattern[k].toLower() == c)
            ++k;
        return k - i;
    };
    while (i < n) {
        const QChar c = pattern[i];
        const QChar lc = c.toLower();
        // Text between matching quotes is copied without the quotes, and an unclosed quote takes
        // the rest of the pattern.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            int end = int(pattern.indexOf(c, i + 1));
            if (end < 0)
                end = n;
            out += pattern.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        // This test comes before the letter cases so the m of the marker is not read as a month.
        // The output is always lowercase, whatever the pattern's case.
        if (startsWithCI(pattern, i, "am/pm")) {
            out += time.hour() < 12 ? QStringLiteral("am") : QStringLiteral("pm");
            i += 5;
            continue;
        }
        if (lc == QLatin1Char('d')) {
            const int len = run(lc);
            // Two or more d give the zero-padded day number, never a weekday name.
            out += len >= 2 ? QString::asprintf("%02d", date.day()) : QString::number(date.day());
            i += len;
            lastWasHour = false;
        } else if (lc == QLatin1Char('m')) {
            const int len = run(lc);
            // An m run of one or two right after an hour field means minutes. In "hh:mm" the colon
            // falls to the default branch and leaves lastWasHour set.
            if (lastWasHour && len <= 2) {
                out += len >= 2 ? QString::asprintf("%02d", time.minute()) : QString::number(time.minute());
            } else if (len >= 4) {
                out += formats.longMonthNames.value(date.month() - 1);
            } else if (len == 3) {
                out += formats.shortMonthNames.value(date.month() - 1);
            } else {
                out += len == 2 ? QString::asprintf("%02d", date.month()) : QString::number(date.month());
            }
            i += len;
            lastWasHour = false;
        } else if (lc == QLatin1Char('y')) {
            const int len = run(lc);
            // One or two y give the last two digits with a leading zero, and three or more give
            // the full year.
            out += len <= 2 ? QString::asprintf("%02d", date.year() % 100) : QString::number(date.year());
            i += len;
            lastWasHour = false;
        } else if (lc == QLatin1Char('h')) {
            const int len = run(lc);
            int h = time.hour();
            // Hour 0 becomes 12 and hour 14 becomes 2, so 14:07:09 under "h:n:s am/pm" gives
            // "2:7:9 pm".
            if (twelveHour) {
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += len >= 2 ? QString::asprintf("%02d", h) : QString::number(h);
            i += len;
            lastWasHour = true;
        } else if (lc == QLatin1Char('n')) {
            const int len = run(lc);
            out += len >= 2 ? QString::asprintf("%02d", time.minute()) : QString::number(time.minute());
            i += len;
            lastWasHour = false;
        } else if (lc == QLatin1Char('s')) {
            const int len = run(lc);
            out += len >= 2 ? QString::asprintf("%02d", time.second()) : QString::number(time.second());
            i += len;
            lastWasHour = false;
        } else if (lc == QLatin1Char('z')) {
            const int len = run(lc);
            // Milliseconds are padded to three digits only for zzz or longer, and z leaves
            // lastWasHour as it was.
            out += len >= 3 ? QString::asprintf("%03d", time.msec()) : QString::number(time.msec());
            i += len;
        } else if (c == QLatin1Char('/')) {
            // A slash is replaced by the language's date separator instead of being copied.
            out += formats.dateSeparator;
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

QString ShortDate(const QDate& date)
{
    return FormatDateTime(g_formats.shortDateFormat, QDateTime(date, QTime(0, 0)));
}

QString ShortDateEditFormat(const LanguageFormats& formats)
{
    QString out;
    // Converts the short date pattern to a Qt date-edit format: m becomes M, d and y stay, and
    // other letters are quoted as literals. For example, "m/d/yyyy" becomes "M/d/yyyy".
    for (const QChar c : formats.shortDateFormat) {
        if (c == QLatin1Char('d') || c == QLatin1Char('y'))
            out += c;
        else if (c == QLatin1Char('m'))
            out += QLatin1Char('M');
        else if (c == QLatin1Char('/'))
            out += formats.dateSeparator;
        else if (c.isLetter())
            out += QLatin1Char('\'') + QString(c) + QLatin1Char('\'');
        else
            out += c;
    }
    return out;
}

QString ShortTime(const QTime& time)
{
    // The date is a fixed placeholder; the time patterns read only the time fields.
    return FormatDateTime(g_formats.shortTimeFormat, QDateTime(QDate(2000, 1, 1), time));
}

QString LongTime(const QTime& time)
{
    return FormatDateTime(g_formats.longTimeFormat, QDateTime(QDate(2000, 1, 1), time));
}

QString DateTimeToStr(const QDateTime& value)
{
    QString s = ShortDate(value.date());
    // A value at exactly midnight prints as the date alone.
    if (value.time() != QTime(0, 0))
        s += QLatin1Char(' ') + LongTime(value.time());
    return s;
}

} // namespace quillon
