#pragma once

#include <QProcess>
#include <QString>

// The supervisor's lines on the clock's standard error.
namespace supervisorLines {

// One line, "tikalon: " first.
void warn(const QString &text);
// "signal N" or "exit status N".
QString howItEnded(int exitCode, QProcess::ExitStatus status);

} // namespace supervisorLines
