#pragma once

#include <QString>

namespace quillon {

// The program-wide state that every subsystem reads: identity, folders, the settings read at the
// first activation and the provider state found at start. One instance per process; tests reset it.
struct AppState
{
    // identity and folders
    QString InstanceName = QStringLiteral("Quillon PC");
    QString AppTitle;
    QString AppVersion;
    QString ExeName;
    QString DataFolder;
    QString SettingsFolder;
    QString IniFileName;
    QString DefaultDbName = QStringLiteral("Quillon");

    // settings
    QString DbDriver = QStringLiteral("ACCESS");
    QString DbServer;
    bool DbWinSecurity = false;
    QString DbUsername;
    QString DbPassword;
    QString DbDatabase;
    bool IsAccess = true;
    bool IsSqlServer = false;
    bool IsMySql = false;
    bool IsPostgreSql = false;
    QString AppLanguage;
    QString WebUsername;
    QString WebPassword;
    QString WebEndpoint = QStringLiteral("http://localhost:8080/Quillon/websync.asp");

    // run state
    bool Activated = false;
    bool InternetAvailable = false;
    bool StopRequested = false;
    // The delete confirmation of the current language, set with the window's captions.
    QString DeleteConfirmText = QStringLiteral("Excluir o registro?");

    // database providers, found once at start
    bool JetAvailable = false;
    bool Access10Available = false;
    bool AceAvailable = false;
    QString AccessProvider;
    QString SqlServerProvider;
    QString MySqlDriver;
    QString PostgreSqlDriver;
};

AppState& appState();
void resetAppState();

// Portuguese when the language code is exactly "PT-BR", English for every other code.
bool isPortuguese();
// Picks the Portuguese text (a) or the English one (b) by the language rule.
QString IfThenValue(bool condition, const QString& a, const QString& b);
QString tr2(const QString& portuguese, const QString& english);

// The probe host follows the sync endpoint's host.
QString probeHost();

} // namespace quillon
