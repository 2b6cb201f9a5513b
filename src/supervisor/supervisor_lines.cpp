#include "supervisor/supervisor_lines.h"

#include <QDebug>

namespace supervisorLines {

void warn(const QString &text)
{
    qWarning().noquote() << QStringLiteral("tikalon: ") + text;
}

QString howItEnded(int exitCode, QProcess::ExitStatus status)
{
    // On a crash QProcess gives the signal's number as the exit code.
    return status == QProcess::CrashExit ? QStringLiteral("signal %1").arg(exitCode)
                                         : QStringLiteral("exit status %1").arg(exitCode);
}

} // namespace supervisorLines
