// Linux: a seccomp filter built by libseccomp, which handles the other
// system-call tables (i386 through int 0x80, x32) that a hand-written filter
// lets through, and a Landlock domain of the process's own.
#include "platform/confine.h"

#include <cerrno>
#include <memory>

#include <linux/landlock.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace childProcess {
namespace {

// Within a Landlock domain the kernel lets a process trace, or open the
// memory of, only processes of that domain, whatever Yama says: the clock
// that started the player stays out of its reach. The domain must handle
// some access to the files; making device nodes is one the player never needs.
void keepToOwnDomain()
{
#ifdef SYS_landlock_create_ruleset
    landlock_ruleset_attr attributes{};
    attributes.handled_access_fs = LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_BLOCK;
    const int ruleset = int(syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
    // A kernel without Landlock: the seccomp filter still refuses ptrace.
    if (ruleset < 0)
        return;
    syscall(SYS_landlock_restrict_self, ruleset, 0);
    close(ruleset);
#endif
}

struct FilterRelease
{
    void operator()(void *filter) const { seccomp_release(filter); }
};

struct Refusal
{
    int call;
    int error;
};

// io_uring makes sockets and opens files without the system calls the
// filter sees; ptrace and the process_vm calls reach another process's
// memory; personality could ask for another system-call table.
constexpr Refusal refusals[] = {
    {SCMP_SYS(io_uring_setup), ENOSYS},    {SCMP_SYS(io_uring_enter), ENOSYS},
    {SCMP_SYS(io_uring_register), ENOSYS}, {SCMP_SYS(ptrace), EPERM},
    {SCMP_SYS(process_vm_readv), EPERM},   {SCMP_SYS(process_vm_writev), EPERM},
    {SCMP_SYS(personality), EPERM},
};

bool loadFilter()
{
    const std::unique_ptr<void, FilterRelease> filter(seccomp_init(SCMP_ACT_ALLOW));
    if (!filter)
        return false;
    // seccomp_init() allows the native architecture alone; a call through
    // another one, and one with the x32 bit, takes this action.
    if (seccomp_attr_set(filter.get(), SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) != 0)
        return false;
    // Every thread, should a library have started one already.
    if (seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_TSYNC, 1) != 0)
        return false;
    // The sound server is reached through a local socket.
    for (const int call : {SCMP_SYS(socket), SCMP_SYS(socketpair)}) {
        if (seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(EACCES), call, 1, SCMP_A0(SCMP_CMP_NE, AF_UNIX)) != 0)
            return false;
    }
    for (const Refusal &refusal : refusals) {
        if (seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(refusal.error), refusal.call, 0) != 0)
            return false;
    }
    return seccomp_load(filter.get()) == 0;
}

} // namespace

bool confine()
{
    // No other process of the user's may trace the player or read its memory.
    prctl(PR_SET_DUMPABLE, 0);
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    keepToOwnDomain();
    return loadFilter();
}

} // namespace childProcess
