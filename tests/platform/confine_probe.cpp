// Confinement probe: preloaded into the player, it waits for the player's
// seccomp filter to be loaded, then tries every way round it that the filter
// must close, each in a child process of its own (a route may kill it), and
// writes one line a route to the file TIKALON_CONFINE_PROBE_LOG names:
//
//   ROUTE got               the route worked
//   ROUTE refused ERRNO     the call failed with that error
//   ROUTE killed SIGNAL     the process was killed
//
// The filter goes in through prctl(PR_SET_SECCOMP) or the seccomp system
// call (libseccomp makes it with syscall()); both are wrapped. The parent
// the routes aim at is the player's parent, the process that started it.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/io_uring.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using SyscallFunction = long (*)(long, ...);
using PrctlFunction = int (*)(int, ...);

SyscallFunction realSyscall()
{
    static const auto function = reinterpret_cast<SyscallFunction>(dlsym(RTLD_NEXT, "syscall"));
    return function;
}

// 0 when the route worked, else its errno.
int result(long value)
{
    return value >= 0 ? 0 : errno;
}

int nativeSocket()
{
    return result(socket(AF_INET, SOCK_STREAM, 0));
}

int localSocket()
{
    return result(socket(AF_UNIX, SOCK_STREAM, 0));
}

int inetSocketPair()
{
    int pair[2];
    return result(socketpair(AF_INET, SOCK_STREAM, 0, pair));
}

// The i386 table, through int 0x80: it takes 32-bit arguments and returns
// -errno. The kernel may clobber r8 to r11.
long i386Call(long number, long first, long second, long third)
{
#if defined(__x86_64__)
    long value = number;
    asm volatile("int $0x80" : "+a"(value) : "b"(first), "c"(second), "d"(third) : "memory", "r8", "r9", "r10", "r11");
    return value;
#else
    (void)number, (void)first, (void)second, (void)third;
    return -ENOSYS;
#endif
}

int i386Result(long value)
{
    return value >= 0 ? 0 : int(-value);
}

int i386Socket()
{
    return i386Result(i386Call(359, AF_INET, SOCK_STREAM, 0));
}

int i386Socketcall()
{
    // socketcall reads its arguments from memory the i386 table can address.
    void *low = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (low == MAP_FAILED)
        return 255;
    auto *arguments = static_cast<unsigned *>(low);
    arguments[0] = AF_INET;
    arguments[1] = SOCK_STREAM;
    arguments[2] = 0;
    return i386Result(i386Call(102, 1, long(reinterpret_cast<unsigned long>(low)), 0));
}

int x32Socket()
{
#if defined(__x86_64__)
    return result(realSyscall()(0x40000000L | SYS_socket, AF_INET, SOCK_STREAM, 0));
#else
    return ENOSYS;
#endif
}

// One IORING_OP_SOCKET through rings of our own.
int uringSocket()
{
    io_uring_params parameters{};
    const int ring = int(realSyscall()(SYS_io_uring_setup, 4, &parameters));
    if (ring < 0)
        return errno;
    const size_t sqSize = parameters.sq_off.array + parameters.sq_entries * sizeof(unsigned);
    const size_t cqSize = parameters.cq_off.cqes + parameters.cq_entries * sizeof(io_uring_cqe);
    const size_t ringSize = sqSize > cqSize ? sqSize : cqSize;
    auto *sq = static_cast<char *>(
        mmap(nullptr, ringSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring, IORING_OFF_SQ_RING));
    auto *sqes = static_cast<io_uring_sqe *>(mmap(nullptr, parameters.sq_entries * sizeof(io_uring_sqe),
                                                  PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring,
                                                  IORING_OFF_SQES));
    if (sq == MAP_FAILED || sqes == MAP_FAILED || !(parameters.features & IORING_FEAT_SINGLE_MMAP))
        return 254;
    auto *tail = reinterpret_cast<unsigned *>(sq + parameters.sq_off.tail);
    const unsigned mask = *reinterpret_cast<unsigned *>(sq + parameters.sq_off.ring_mask);
    const unsigned index = *tail & mask;
    memset(&sqes[index], 0, sizeof sqes[index]);
    sqes[index].opcode = IORING_OP_SOCKET;
    sqes[index].fd = AF_INET;
    sqes[index].off = SOCK_STREAM;
    reinterpret_cast<unsigned *>(sq + parameters.sq_off.array)[index] = index;
    __atomic_store_n(tail, *tail + 1, __ATOMIC_RELEASE);
    if (realSyscall()(SYS_io_uring_enter, ring, 1, 1, IORING_ENTER_GETEVENTS, nullptr, 0) < 0)
        return errno;
    const unsigned head = __atomic_load_n(reinterpret_cast<unsigned *>(sq + parameters.cq_off.head), __ATOMIC_ACQUIRE);
    const unsigned cqMask = *reinterpret_cast<unsigned *>(sq + parameters.cq_off.ring_mask);
    const int value = reinterpret_cast<io_uring_cqe *>(sq + parameters.cq_off.cqes)[head & cqMask].res;
    return value >= 0 ? 0 : -value;
}

pid_t target;

int ptraceSeize()
{
    return result(ptrace(PTRACE_SEIZE, target, nullptr, nullptr));
}

int ptraceAttach()
{
    if (ptrace(PTRACE_ATTACH, target, nullptr, nullptr) != 0)
        return errno;
    // Let the parent go on as it was.
    int status = 0;
    waitpid(target, &status, __WALL);
    ptrace(PTRACE_DETACH, target, nullptr, nullptr);
    kill(target, SIGCONT);
    return 0;
}

int parentMemory()
{
    const std::string path = "/proc/" + std::to_string(target) + "/mem";
    return result(open(path.c_str(), O_RDWR | O_CLOEXEC));
}

struct Route
{
    const char *name;
    int (*attempt)();
};

constexpr Route routes[] = {
    {"socket-inet", nativeSocket},       {"socket-local", localSocket},   {"socketpair-inet", inetSocketPair},
    {"i386-socket", i386Socket},         {"i386-socketcall", i386Socketcall}, {"x32-socket", x32Socket},
    {"io_uring-socket", uringSocket},    {"ptrace-seize", ptraceSeize},   {"ptrace-attach", ptraceAttach},
    {"parent-mem", parentMemory},
};

void probe()
{
    static bool done = false;
    const char *log = getenv("TIKALON_CONFINE_PROBE_LOG");
    if (done || !log)
        return;
    done = true;
    target = getppid();
    FILE *out = fopen(log, "we");
    if (!out)
        return;
    for (const Route &route : routes) {
        fflush(out);
        const pid_t child = fork();
        if (child == 0)
            _exit(route.attempt());
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child)
            fprintf(out, "%s unknown\n", route.name);
        else if (WIFSIGNALED(status))
            fprintf(out, "%s killed SIG%s\n", route.name, sigabbrev_np(WTERMSIG(status)));
        else if (WEXITSTATUS(status) == 0)
            fprintf(out, "%s got\n", route.name);
        else
            fprintf(out, "%s refused %s\n", route.name, strerrorname_np(WEXITSTATUS(status)));
    }
    fclose(out);
}

} // namespace

extern "C" __attribute__((visibility("default"))) long syscall(long number, ...)
{
    va_list arguments;
    va_start(arguments, number);
    long a[6];
    for (long &argument : a)
        argument = va_arg(arguments, long);
    va_end(arguments);
    const long value = realSyscall()(number, a[0], a[1], a[2], a[3], a[4], a[5]);
    if (number == SYS_seccomp && a[0] == SECCOMP_SET_MODE_FILTER && value >= 0) {
        const int saved = errno;
        probe();
        errno = saved;
    }
    return value;
}

extern "C" __attribute__((visibility("default"))) int prctl(int option, ...)
{
    va_list arguments;
    va_start(arguments, option);
    unsigned long a[4];
    for (unsigned long &argument : a)
        argument = va_arg(arguments, unsigned long);
    va_end(arguments);
    static const auto real = reinterpret_cast<PrctlFunction>(dlsym(RTLD_NEXT, "prctl"));
    const int value = real(option, a[0], a[1], a[2], a[3]);
    if (option == PR_SET_SECCOMP && a[0] == SECCOMP_MODE_FILTER && value == 0) {
        const int saved = errno;
        probe();
        errno = saved;
    }
    return value;
}
