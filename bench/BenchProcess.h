#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace quillon::bench {

// One whole program run as a user starts it, timed from start to exit.
struct ProcessRun
{
    int code = -1;
    QByteArray out;
    QByteArray err;
    double seconds = 0;
};

inline ProcessRun RunProcess(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    p.waitForFinished(-1);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError(), clock.nsecsElapsed() / 1e9};
}

} // namespace quillon::bench
