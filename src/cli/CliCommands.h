#pragma once

#include <QStringList>
#include <QTextStream>

namespace quillon {

// Runs one quillon-cli command; returns the process exit code.
int RunCli(const QStringList& args, QTextStream& out, QTextStream& err);

} // namespace quillon
