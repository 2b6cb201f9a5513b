// Starts a program and watches it from outside: the time from exec to its
// first top-level window mapped on the X server and to the first drawing
// into a mapped window (DAMAGE extension), its resident memory at a
// given moment and its CPU time and context switches over an idle window.
//
// bench_probe [--rss-at S] [--cpu-for S] [--helpers-of PID] -- PROGRAM ARGS...
//
// Over the idle window it also stamps every drawing into a mapped window
// with the wall clock: how far into its second each came (redraw_ms_*).
//
// Prints one line of key=value pairs. The X display should be one of the
// benchmark's own, with nothing else on it: the first map of a top-level
// window that is not override-redirect is taken as the program's.
// The measured processes are the program and all its descendants, plus the
// descendants (not the process itself) of --helpers-of, e.g. the session
// bus that activates helper services for the program. CPU time comes from
// each thread's schedstat (nanoseconds); /proc/PID/stat's 10 ms ticks are
// printed beside it as a check.
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct ProcInfo
{
    pid_t ppid = 0;
    long long ticks = 0; // utime + stime, all threads, live and exited
};

bool readStat(pid_t pid, ProcInfo &info)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(file, text))
        return false;
    // The command name may hold spaces and parentheses: fields follow the last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;)
        fields.push_back(field);
    if (fields.size() < 13)
        return false;
    // fields[0] is state (stat field 3): ppid is field 4, utime 14, stime 15.
    info.ppid = std::stoi(fields[1]);
    info.ticks = std::stoll(fields[11]) + std::stoll(fields[12]);
    return true;
}

std::map<pid_t, ProcInfo> allProcesses()
{
    std::map<pid_t, ProcInfo> result;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        ProcInfo info;
        if (readStat(std::stoi(name), info))
            result[std::stoi(name)] = info;
    }
    return result;
}

// The program with its descendants, and the descendants of the helper parent.
std::set<pid_t> measuredSet(pid_t program, pid_t helpersOf)
{
    const auto processes = allProcesses();
    std::set<pid_t> result;
    if (processes.count(program))
        result.insert(program);
    bool grew = true;
    while (grew) {
        grew = false;
        for (const auto &[pid, info] : processes) {
            const bool parentIn = result.count(info.ppid) || (helpersOf > 0 && info.ppid == helpersOf);
            if (parentIn && !result.count(pid)) {
                result.insert(pid);
                grew = true;
            }
        }
    }
    return result;
}

long long statusField(const std::string &path, const char *key)
{
    std::ifstream file(path);
    const size_t keyLength = std::strlen(key);
    for (std::string line; std::getline(file, line);)
        if (line.compare(0, keyLength, key) == 0 && line.size() > keyLength && line[keyLength] == ':')
            return std::atoll(line.c_str() + keyLength + 1);
    return 0;
}

long long rssKb(const std::set<pid_t> &pids)
{
    long long sum = 0;
    for (pid_t pid : pids)
        sum += statusField("/proc/" + std::to_string(pid) + "/status", "VmRSS");
    return sum;
}

// Per thread, since /proc/PID/status counts the main thread only.
struct ThreadCounts
{
    long long voluntarySwitches = 0;
    long long runNs = 0; // from schedstat: precise, where stat counts 10 ms ticks
};

std::map<pid_t, ThreadCounts> threadCounts(const std::set<pid_t> &pids)
{
    std::map<pid_t, ThreadCounts> result;
    for (pid_t pid : pids) {
        std::error_code error;
        for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
            ThreadCounts counts;
            counts.voluntarySwitches = statusField(task.path() / "status", "voluntary_ctxt_switches");
            std::ifstream schedstat(task.path() / "schedstat");
            schedstat >> counts.runNs;
            result[std::stoi(task.path().filename())] = counts;
        }
    }
    return result;
}

// What the threads alive at the end did since the start; a thread that
// ended in between is lost, one that began counts whole.
ThreadCounts growth(const std::map<pid_t, ThreadCounts> &before, const std::map<pid_t, ThreadCounts> &after)
{
    ThreadCounts sum;
    for (const auto &[tid, counts] : after) {
        const auto old = before.find(tid);
        const ThreadCounts base = old == before.end() ? ThreadCounts{} : old->second;
        sum.voluntarySwitches += counts.voluntarySwitches - base.voluntarySwitches;
        sum.runNs += counts.runNs - base.runNs;
    }
    return sum;
}

long long cpuTicks(const std::set<pid_t> &pids)
{
    long long sum = 0;
    for (pid_t pid : pids) {
        ProcInfo info;
        if (readStat(pid, info))
            sum += info.ticks;
    }
    return sum;
}

bool childAlive(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

void terminate(const std::set<pid_t> &pids, pid_t program)
{
    for (pid_t pid : pids)
        kill(pid, SIGTERM);
    const auto start = Clock::now();
    while (childAlive(program) && msSince(start) < 3000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (pid_t pid : pids)
        kill(pid, SIGKILL);
    waitpid(program, nullptr, 0);
}

// The first event code of the DAMAGE extension, or 0 without it.
uint8_t damageFirstEvent(xcb_connection_t *connection)
{
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_damage_id);
    if (!extension || !extension->present)
        return 0;
    free(xcb_damage_query_version_reply(connection, xcb_damage_query_version(connection, 1, 1), nullptr));
    return extension->first_event;
}

int usage()
{
    std::fprintf(stderr, "usage: bench_probe [--rss-at S] [--cpu-for S] [--helpers-of PID] -- PROGRAM ARGS...\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    double rssAt = 0;
    double cpuFor = 0;
    pid_t helpersOf = 0;
    int first = 1;
    for (; first < argc; ++first) {
        const std::string arg = argv[first];
        if (arg == "--") {
            ++first;
            break;
        }
        if (first + 1 >= argc)
            return usage();
        if (arg == "--rss-at")
            rssAt = std::atof(argv[++first]);
        else if (arg == "--cpu-for")
            cpuFor = std::atof(argv[++first]);
        else if (arg == "--helpers-of")
            helpersOf = std::atoi(argv[++first]);
        else
            return usage();
    }
    if (first >= argc)
        return usage();

    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "bench_probe: cannot open the X display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    // A round trip, so that the selection is in force before the program starts.
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t program = 0;
    const auto start = Clock::now();
    if (posix_spawnp(&program, argv[first], nullptr, &attributes, argv + first, environ) != 0) {
        std::fprintf(stderr, "bench_probe: cannot start %s\n", argv[first]);
        return 1;
    }

    // Every new top-level window gets a damage object before it can draw,
    // so that the first drawing into the mapped window shows as an event.
    const uint8_t damageEvent = damageFirstEvent(connection);
    std::map<xcb_window_t, bool> mapped;
    double mappedMs = -1;
    double drawnMs = -1;
    const int fd = xcb_get_file_descriptor(connection);
    while ((mappedMs < 0 || (drawnMs < 0 && damageEvent && msSince(start) < mappedMs + 5000)) && msSince(start) < 30000
           && childAlive(program)) {
        pollfd wait{fd, POLLIN, 0};
        poll(&wait, 1, 5);
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY && damageEvent) {
                const auto *create = reinterpret_cast<xcb_create_notify_event_t *>(event);
                if (!create->override_redirect) {
                    xcb_damage_create(connection, xcb_generate_id(connection), create->window,
                                      XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                    xcb_flush(connection);
                }
            } else if (type == XCB_MAP_NOTIFY) {
                const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                if (!map->override_redirect) {
                    mapped[map->window] = true;
                    if (mappedMs < 0)
                        mappedMs = msSince(start);
                }
            } else if (damageEvent && type == damageEvent + XCB_DAMAGE_NOTIFY) {
                const auto *damage = reinterpret_cast<xcb_damage_notify_event_t *>(event);
                if (mapped.count(damage->drawable) && drawnMs < 0)
                    drawnMs = msSince(start);
                xcb_damage_subtract(connection, damage->damage, XCB_NONE, XCB_NONE);
                xcb_flush(connection);
            }
            free(event);
        }
    }
    if (mappedMs < 0) {
        xcb_disconnect(connection);
        std::fprintf(stderr, "bench_probe: no window was mapped\n");
        terminate(measuredSet(program, helpersOf), program);
        return 1;
    }
    if (drawnMs >= 0)
        std::printf("drawn_ms=%.2f ", drawnMs);
    std::printf("startup_ms=%.2f spawned_at_ns=%lld", mappedMs,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count()));

    // Until the end, every drawing into a mapped window is timed against
    // the wall clock's second (a clock that shows seconds redraws after it).
    std::vector<double> redrawMs;
    const auto watchUntil = [&](Clock::time_point until) {
        while (Clock::now() < until) {
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
            pollfd wait{fd, POLLIN, 0};
            poll(&wait, 1, std::max(1, left));
            while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
                const uint8_t type = event->response_type & 0x7f;
                if (type == XCB_CREATE_NOTIFY && damageEvent) {
                    // A window made later (the compact clock) is timed too.
                    const auto *create = reinterpret_cast<xcb_create_notify_event_t *>(event);
                    if (!create->override_redirect)
                        xcb_damage_create(connection, xcb_generate_id(connection), create->window,
                                          XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                } else if (type == XCB_MAP_NOTIFY) {
                    const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                    if (!map->override_redirect)
                        mapped[map->window] = true;
                } else if (damageEvent && type == damageEvent + XCB_DAMAGE_NOTIFY) {
                    const auto *damage = reinterpret_cast<xcb_damage_notify_event_t *>(event);
                    timespec now{};
                    clock_gettime(CLOCK_REALTIME, &now);
                    if (mapped.count(damage->drawable) && !(damage->level & 0x80))
                        redrawMs.push_back(double(now.tv_nsec) / 1e6);
                    // Emptied, so that the next drawing is told again.
                    xcb_damage_subtract(connection, damage->damage, XCB_NONE, XCB_NONE);
                }
                xcb_flush(connection);
                free(event);
            }
        }
    };
    const auto seconds = [](double s) { return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s)); };

    if (rssAt > 0) {
        watchUntil(start + seconds(rssAt));
        const auto pids = measuredSet(program, helpersOf);
        std::printf(" rss_kb=%lld processes=%zu", rssKb(pids), pids.size());
    }
    if (cpuFor > 0) {
        const auto pids = measuredSet(program, helpersOf);
        const long long ticks = cpuTicks(pids);
        const auto threads = threadCounts(pids);
        const auto windowStart = Clock::now();
        redrawMs.clear();
        watchUntil(windowStart + seconds(cpuFor));
        const auto pidsAfter = measuredSet(program, helpersOf);
        const ThreadCounts grown = growth(threads, threadCounts(pidsAfter));
        const long long ticksAfter = cpuTicks(pidsAfter);
        const double perMinute = 60.0 / (msSince(windowStart) / 1000.0);
        const double msPerTick = 1000.0 / double(sysconf(_SC_CLK_TCK));
        std::printf(" cpu_ms_per_min=%.2f stat_cpu_ms_per_min=%.1f vcsw_per_s=%.2f", double(grown.runNs) / 1e6 * perMinute,
                    double(ticksAfter - ticks) * msPerTick * perMinute, double(grown.voluntarySwitches) * perMinute / 60.0);
    }
    if (cpuFor > 0 && !redrawMs.empty()) {
        std::sort(redrawMs.begin(), redrawMs.end());
        std::printf(" redraw_ms_median=%.2f redraw_ms_max=%.2f redraws=%zu", redrawMs[redrawMs.size() / 2], redrawMs.back(),
                    redrawMs.size());
    }
    std::printf("\n");
    std::fflush(stdout);
    xcb_disconnect(connection);
    terminate(measuredSet(program, helpersOf), program);
    return 0;
}
