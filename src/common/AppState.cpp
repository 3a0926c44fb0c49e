/*
 * Holds the single process-wide AppState and helpers that choose text by its language and take the
 * host from its sync endpoint.
 */
#include "AppState.h"

#include <QUrl>

namespace quillon {

namespace {
AppState g_state;
}

AppState& appState()
{
    return g_state;
}

void resetAppState()
{
    // Assigning a default-built state restores every field's initializer.
    g_state = AppState{};
}

bool isPortuguese()
{
    // The comparison is case-sensitive, so "pt-br" counts as English.
    return g_state.AppLanguage == QLatin1String("PT-BR");
}

QString IfThenValue(bool condition, const QString& a, const QString& b)
{
    return condition ? a : b;
}

QString tr2(const QString& portuguese, const QString& english)
{
    return IfThenValue(isPortuguese(), portuguese, english);
}

QString probeHost()
{
    return QUrl(g_state.WebEndpoint).host();
}

} // namespace quillon
