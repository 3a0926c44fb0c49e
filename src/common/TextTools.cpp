/*
 * Filters text down to an allowed character set, then applies the optional length cap, so the cap
 * counts kept characters only.
 */
#include "TextTools.h"

namespace quillon {

QString KeepAllowedChars(const QString& text, const QString& allowed, int maximum)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (allowed.contains(c))
            out += c;
    if (maximum > 0 && out.size() > maximum)
        out.truncate(maximum);
    return out;
}

} // namespace quillon
