// Linux: /proc for the processor time, prctl and a seccomp filter for the player.
#include "platform/child_process.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cerrno>
#include <cstddef>
#include <csignal>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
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

bool refuseNetwork()
{
#if defined(__x86_64__)
    constexpr unsigned arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned arch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
#if defined(__x86_64__) || defined(__aarch64__)
    constexpr auto refused = SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA);
    // Jump offsets count the instructions to skip, so adding one means recounting. socket(AF_INET,
    // ...) skips the first two allows, fails the AF_UNIX test and skips the third, landing on the
    // refusal.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, refused),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // Without this flag the kernel denies a filter to an unprivileged process.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    // Binds the calling thread and whatever it starts later, not threads already running, and
    // cannot be undone.
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#endif
}

} // namespace childProcess
