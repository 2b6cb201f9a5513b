// Linux: /proc for the processor time, prctl for the player.
#include "platform/child_process.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace childProcess {

qint64 cpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The command name may hold spaces and parentheses; the fields after it
    // start at the last ")". utime and stime are fields 14 and 15.
    const qsizetype end = line.lastIndexOf(')');
    if (end < 0)
        return -1;
    // Skipping ") " makes index 0 field 3, the process state, so field n sits at n - 3: utime at
    // 11, stime at 12.
    const QList<QByteArray> fields = line.mid(end + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    bool userOk = false;
    bool systemOk = false;
    const qint64 ticks = fields[11].toLongLong(&userOk) + fields[12].toLongLong(&systemOk);
    if (!userOk || !systemOk)
        return -1;
    // Multiplied before dividing to keep fractions of a second: at 100 ticks a second, 250 ticks
    // give 2500 ms.
    return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

int keepStdout()
{
    // Duplicated first, because dup2 closes the old descriptor 1. If dup fails, standard output
    // stays as it was and the caller gets -1.
    const int kept = dup(STDOUT_FILENO);
    if (kept >= 0)
        dup2(STDERR_FILENO, STDOUT_FILENO);
    return kept;
}

void endWithParent()
{
    // Set before the parent is checked: a parent that ended earlier sends no signal.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The clock may have gone before the call.
    if (getppid() == 1)
        _exit(0);
}

} // namespace childProcess
