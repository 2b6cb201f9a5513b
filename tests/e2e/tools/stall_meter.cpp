// Stall meter: how long the window thread of a running program stays away
// from its event loop. Preloaded into the program, it changes nothing the
// program does; it only looks at the calls the event loop makes anyway.
//
//   LD_PRELOAD=libtikalon_stall_meter.so TIKALON_STALL_LOG=FILE PROGRAM
//   (with libfaketime: LD_PRELOAD="libtikalon_stall_meter.so libfaketime.so.1")
//
// What it measures: Qt's GLib event dispatcher runs one loop iteration with
// g_main_context_iteration(), which prepares the sources, waits in poll()
// and dispatches what is ready. The shim wraps both functions. The first
// poll() the main thread makes inside an iteration is the loop's own wait;
// polls made later in that iteration (an X reply, a socket) are part of the
// work. A stall is the time from the return of one loop wait to the start of
// the next: everything the window thread did, or waited on, without being
// able to take an event. A nested loop (a menu, a modal dialog) waits in
// iterations of their own and so does not count as a stall of its caller.
// A thread that could not run at all (the process held with SIGSTOP, a
// starved machine) is mostly caught waiting in its loop; that shows instead
// as a late wake-up: a loop wait that ended later than its timeout.
// Resolution: the clock's (microseconds); the shim costs a few clock reads
// per iteration.
//
// Output, appended to FILE (one write(2) a line, so lines survive a kill):
//   # stall meter: pid P, lines for stalls of at least M ms
//   stall START_EPOCH_S MS        every stall of at least M ms
//   late DUE_EPOCH_S MS           every loop wait that ended at least M ms
//                                 after its timeout was due
//   max MS at START_EPOCH_S iterations N pid P      at a normal exit
// START_EPOCH_S is the real wall-clock time at which the stall began, read
// with the system call itself so that libfaketime does not shift it: it can
// be compared with `date +%s.%N` of the test. MS comes from the monotonic
// clock. TIKALON_STALL_MIN_MS (default 20) sets M. Without TIKALON_STALL_LOG
// the shim measures nothing. Only the process's main thread is measured,
// which is Qt's GUI thread; a dispatcher without GLib (QT_NO_GLIB=1) is not
// seen. Child processes inherit the preload (GStreamer's plugin scanner);
// they run no Qt loop and log no stalls; the melody player's process,
// which runs one, is left out by its name. tests/e2e/lib.sh (e2e_stall_*)
// reads the file.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

using PollFn = int (*)(struct pollfd *, nfds_t, int);
using IterationFn = int (*)(void *, int);

struct Meter
{
    int fd = -1;
    double minMs = 20;
    bool loopWaitPending = false; // inside an iteration, its wait not yet begun
    bool waited = false;          // a loop wait has ended: stalls count from here
    double waitEndedMono = 0;     // ms
    double waitEndedReal = 0;     // s since the epoch
    double maxMs = 0;
    double maxAtReal = 0;
    long long iterations = 0;
};

// One per process, touched by the main thread only (all others are filtered
// out before the first access), so it needs no lock.
Meter &meter()
{
    static Meter instance;
    return instance;
}

double clockRead(clockid_t clock)
{
    timespec ts{};
    // The system call, not the libc wrapper that libfaketime replaces.
    syscall(SYS_clock_gettime, clock, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

bool onMainThread()
{
    thread_local const bool main = syscall(SYS_gettid) == getpid();
    return main;
}

void writeEvent(const char *kind, double startReal, double ms)
{
    char line[96];
    int length = std::snprintf(line, sizeof line, "%s %.6f %.3f\n", kind, startReal, ms);
    if (length > 0 && write(meter().fd, line, static_cast<size_t>(length)) < 0)
        return;
}

void report()
{
    const Meter &m = meter();
    char line[160];
    int length = std::snprintf(line, sizeof line, "max %.3f at %.6f iterations %lld pid %d\n", m.maxMs, m.maxAtReal,
                               m.iterations, static_cast<int>(getpid()));
    if (length > 0 && write(m.fd, line, static_cast<size_t>(length)) < 0)
        return;
}

__attribute__((constructor)) void start()
{
    if (!onMainThread())
        return;
    const char *path = std::getenv("TIKALON_STALL_LOG");
    if (!path || !*path)
        return;
    // The clock's window thread is measured, not its player process's.
    if (std::strcmp(program_invocation_short_name, "tikalon-player") == 0)
        return;
    Meter &m = meter();
    if (const char *min = std::getenv("TIKALON_STALL_MIN_MS"))
        m.minMs = std::atof(min);
    m.fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (m.fd < 0)
        return;
    char line[128];
    int length = std::snprintf(line, sizeof line, "# stall meter: pid %d, lines for stalls of at least %.1f ms\n",
                               static_cast<int>(getpid()), m.minMs);
    if (length > 0 && write(m.fd, line, static_cast<size_t>(length)) < 0)
        return;
    std::atexit(report);
}

void loopWaitBegins()
{
    Meter &m = meter();
    ++m.iterations;
    if (!m.waited)
        return;
    const double ms = (clockRead(CLOCK_MONOTONIC) - m.waitEndedMono / 1000) * 1000;
    if (ms > m.maxMs) {
        m.maxMs = ms;
        m.maxAtReal = m.waitEndedReal;
    }
    if (ms >= m.minMs)
        writeEvent("stall", m.waitEndedReal, ms);
}

void loopWaitEnds(double beganMono, int timeoutMs)
{
    Meter &m = meter();
    m.waited = true;
    m.waitEndedMono = clockRead(CLOCK_MONOTONIC) * 1000;
    m.waitEndedReal = clockRead(CLOCK_REALTIME);
    // Late whether it timed out or not: a wait that ends past its timeout
    // with a descriptor ready (the X server, a pipe after SIGCONT) was
    // just as unable to wake in time.
    if (timeoutMs >= 0) {
        const double lateMs = m.waitEndedMono - beganMono - timeoutMs;
        if (lateMs >= m.minMs)
            writeEvent("late", m.waitEndedReal - lateMs / 1000, lateMs);
    }
}

} // namespace

extern "C" {

int g_main_context_iteration(void *context, int mayBlock)
{
    static const auto next = reinterpret_cast<IterationFn>(dlsym(RTLD_NEXT, "g_main_context_iteration"));
    if (!onMainThread() || meter().fd < 0)
        return next(context, mayBlock);
    Meter &m = meter();
    const bool outer = m.loopWaitPending;
    m.loopWaitPending = true;
    const int result = next(context, mayBlock);
    m.loopWaitPending = outer;
    return result;
}

int poll(struct pollfd *fds, nfds_t count, int timeout)
{
    static const auto next = reinterpret_cast<PollFn>(dlsym(RTLD_NEXT, "poll"));
    if (!onMainThread() || meter().fd < 0 || !meter().loopWaitPending)
        return next(fds, count, timeout);
    Meter &m = meter();
    // The iteration's own wait; later polls in the same iteration are work.
    m.loopWaitPending = false;
    loopWaitBegins();
    const double began = clockRead(CLOCK_MONOTONIC) * 1000;
    const int result = next(fds, count, timeout);
    loopWaitEnds(began, timeout);
    return result;
}

} // extern "C"
