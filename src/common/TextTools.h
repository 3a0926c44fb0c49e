#pragma once

#include <QString>

namespace quillon {

// Keeps only the characters found in `allowed` (exact, case-sensitive), then cuts to `maximum`
// characters when it is above 0.
QString KeepAllowedChars(const QString& text, const QString& allowed, int maximum);

} // namespace quillon
