/*
 * Installs or removes a single Portuguese translator for the toolkit's own texts. The translator
 * is loaded once and kept for the rest of the program. g_installed records whether it is installed
 * right now, so a repeated call with the same language neither installs it twice nor removes what
 * is absent.
 */
#include "ToolkitLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTranslator>
#include <memory>

namespace quillon {

namespace {
Q_LOGGING_CATEGORY(lcToolkitLanguage, "quillon.language")

std::unique_ptr<QTranslator> g_portuguese;
bool g_installed = false;
} // namespace

bool UseToolkitLanguage(const QString& language)
{
    // Any code other than "PT-BR" removes the translator if it is installed, and reports success.
    if (language != QLatin1String("PT-BR")) {
        if (g_installed)
            QCoreApplication::removeTranslator(g_portuguese.get());
        g_installed = false;
        return true;
    }
    if (g_installed)
        return true;
    if (!g_portuguese) {
        auto translator = std::make_unique<QTranslator>();
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        if (!translator->load(QStringLiteral("qtbase_pt_BR"), folder)) {
            qCWarning(lcToolkitLanguage) << "no qtbase_pt_BR.qm in" << folder
                                         << "- the toolkit's dialogs stay in English";
            // After a failed load nothing is kept, so the next call to switch to Portuguese tries
            // loading again.
            return false;
        }
        g_portuguese = std::move(translator);
    }
    g_installed = QCoreApplication::installTranslator(g_portuguese.get());
    return g_installed;
}

} // namespace quillon
