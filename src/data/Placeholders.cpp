/*
 * Rewrites a statement's placeholders in one pass over its UTF-8 bytes. Quoted text is copied
 * untouched, and each `?` or `:Name` outside quotes becomes `$n` or `?`.
 */
#include "Placeholders.h"

namespace quillon {

PositionalStatement ToPositional(const QString& sql, bool numbered)
{
    PositionalStatement out;
    const QByteArray in = sql.toUtf8();
    out.text.reserve(in.size() + 16);
    // The quote character that is open, or 0 outside quotes; a doubled quote closes the quote and
    // reopens it, so it is copied intact.
    char quote = 0;
    auto isNameChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    const auto mark = [&](size_t number) {
        if (numbered)
            out.text += '$' + QByteArray::number(qsizetype(number + 1));
        else
            out.text += '?';
    };
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (quote) {
            out.text += c;
            if (c == quote)
                quote = 0;
            continue;
        }
        // Backquotes quote names only in the `?` form; in the numbered form they are copied like
        // any other byte.
        if (c == '\'' || c == '"' || (c == '`' && !numbered)) {
            quote = c;
            out.text += c;
        } else if (c == '?') {
            out.names.emplace_back();
            mark(out.names.size() - 1);
        } else if (c == ':' && i + 1 < in.size() && isNameChar(in[i + 1]) && (i == 0 || in[i - 1] != ':')) {
            qsizetype end = i + 1;
            while (end < in.size() && isNameChar(in[end]))
                ++end;
            const QString name = QString::fromUtf8(in.mid(i + 1, end - i - 1));
            // Numbered: a repeated name reuses its number, so `:A, :B, :A` gives `$1, $2, $1` with
            // names {A, B}. Positional: every mark is new, giving `?, ?, ?` with names {A, B, A}.
            size_t number = 0;
            if (numbered)
                while (number < out.names.size() && out.names[number] != name)
                    ++number;
            else
                number = out.names.size();
            if (number == out.names.size())
                out.names.push_back(name);
            mark(number);
            // The loop's ++i then resumes at the first byte after the name.
            i = end - 1;
        } else {
            out.text += c;
        }
    }
    return out;
}

} // namespace quillon
