#pragma once

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace quillon::test {

// Reads an exported file with the readers users open it with: Python's csv module, pandas and
// openpyxl (the Debian packages python3-pandas and python3-openpyxl). The script prints its
// findings as JSON on stdout; a reader that fails, or a missing module, fails the test with the
// reader's own message.
inline QJsonValue ReadWithPython(const QString& script, const QStringList& args)
{
    // the Debian packages install into the system's Python, which another python3 earlier on the
    // PATH (a virtual environment, pyenv) does not see
    const QString python = QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                 : QStringLiteral("python3");
    QProcess p;
    p.start(python, QStringList{QStringLiteral("-c"), script} + args);
    if (!p.waitForFinished(120000)) {
        ADD_FAILURE() << "python3 did not finish: " << p.errorString().toStdString();
        return QJsonValue();
    }
    const QByteArray out = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "python3 failed:\n" << p.readAllStandardError().toStdString();
        return QJsonValue();
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(out, &error);
    if (error.error != QJsonParseError::NoError) {
        ADD_FAILURE() << "python3 printed no JSON: " << out.toStdString();
        return QJsonValue();
    }
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

// Every record of a ";"-separated UTF-8 file as Python's csv module splits it.
inline QJsonValue CsvRecords(const QString& path)
{
    return ReadWithPython(QStringLiteral("import csv, json, sys\n"
                                         "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                         "    print(json.dumps(list(csv.reader(f, delimiter=';'))))\n"),
                          {path});
}

} // namespace quillon::test
