// The settings file Quillon.ini, which its user may edit by hand: read as the program reads it at
// start (every key TData::ReadIniFile asks for), then written back as the program writes it.
#include "FuzzSupport.h"
#include "IniFile.h"

#include <QStringList>

using namespace quillon;
using namespace quillon::fuzz;

QUILLON_FUZZ_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The file is opened as text, so no carriage return reaches the parser.
    QByteArray bytes = Bytes(data, size);
    bytes.replace('\r', QByteArray());
    IniFile ini{QString()};
    ini.parse(bytes);
    const QStringList mainKeys{QStringLiteral("Driver"),   QStringLiteral("Server"),   QStringLiteral("Username"),
                               QStringLiteral("Password"), QStringLiteral("Database"), QStringLiteral("WinSecurity")};
    QStringList seen;
    for (const QString& key : mainKeys)
        seen << ini.readString(QStringLiteral("MainData"), key, QString());
    ini.readBool(QStringLiteral("MainData"), QStringLiteral("WinSecurity"), false);
    seen << ini.readString(QStringLiteral("Options"), QStringLiteral("Language"), QStringLiteral("PT-BR"));
    for (const QString& key : {QStringLiteral("Username"), QStringLiteral("Password"), QStringLiteral("Endpoint")})
        seen << ini.readString(QStringLiteral("WebService"), key, QString());
    QByteArray::fromBase64(
        ini.readString(QStringLiteral("WebService"), QStringLiteral("Password"), QString()).toLatin1());

    // Writing back what was read changes nothing a later read sees.
    for (const QString& key : mainKeys)
        ini.writeString(QStringLiteral("MainData"), key, ini.readString(QStringLiteral("MainData"), key, QString()));
    for (qsizetype i = 0; i < mainKeys.size(); ++i)
        Expect(ini.readString(QStringLiteral("MainData"), mainKeys[i], QString()) == seen[i],
               "a value written back reads the same");
    return 0;
}
