#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace quillon {

// The process-wide formats that follow the interface language: every date, time and month name the
// program writes without an explicit pattern goes through these.
struct LanguageFormats
{
    QString currencySymbol;
    QChar dateSeparator;
    QChar decimalSeparator;  // of every number with a fraction the program writes as text
    QString shortDateFormat; // toolkit letters: d m yyyy h n s am/pm
    QString shortTimeFormat;
    QString longTimeFormat;
    QStringList shortMonthNames;
    QStringList longMonthNames;
};

// Applies the formats of the current language (Portuguese for "PT-BR", English otherwise).
void SetLanguageFormats();
const LanguageFormats& languageFormats();
LanguageFormats formatsFor(const QString& languageCode);

// Formats with the toolkit's date-time letters: d/dd day, m/mm month (minutes right after h),
// mmm/mmmm month names, yy/yyyy year, h/hh hour, n/nn minute, s/ss second, z/zzz milliseconds,
// am/pm switches to the 12-hour clock, text in double or single quotes is literal, "/" is the date
// separator and ":" the time separator.
QString FormatDateTime(const QString& pattern, const QDateTime& value,
                       const LanguageFormats& formats = languageFormats());

QString ShortDate(const QDate& date);
// The short date format in the letters of Qt's date editors (M for the month),
// so a date picker shows and takes dates the way the rest of the program writes them.
QString ShortDateEditFormat(const LanguageFormats& formats = languageFormats());
QString ShortTime(const QTime& time);
QString LongTime(const QTime& time);
// Short date, a blank and the long time, the way a date-time value turns into text by default.
QString DateTimeToStr(const QDateTime& value);

} // namespace quillon
