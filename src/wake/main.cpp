// The wake helper: holds one kernel alarm timer, which makes a suspended
// machine resume, set a little before the next alarm's second. It is the one
// part of the program given CAP_WAKE_ALARM, so it does nothing else: it reads
// lines of the clock's from its standard input (the UTC second of the next
// alarm, or "none") and ends with the clock.
#include "platform/child_process.h"
#include "platform/confine.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include <sys/timerfd.h>
#include <unistd.h>

namespace {

// A resumed desktop takes seconds to light its screen, reconnect its sound
// server and run the clock's timers again, and the clock makes the melody
// ready 10 s before its second; a minute covers a slow resume with room to
// spare, and nobody minds being woken a minute early.
constexpr std::time_t leadSeconds = 60;

// Told once: without the capability the clock works on, the machine is
// simply not woken.
constexpr int noPermission = 3;

class WakeTimer
{
public:
    ~WakeTimer() { disarm(); }

    // False when the system refuses an alarm timer.
    bool arm(std::time_t second)
    {
        if (m_fd < 0) {
            m_fd = timerfd_create(CLOCK_REALTIME_ALARM, TFD_CLOEXEC);
            if (m_fd < 0) {
                std::fprintf(stderr,
                             "tikalon: the machine will not be woken for an alarm: no alarm timer (%s; the wake "
                             "helper needs the capability cap_wake_alarm), see the README\n",
                             std::strerror(errno));
                return false;
            }
        }
        // Inside the lead (woken by this timer, the clock set forward), the
        // alarm's second itself: a machine put to sleep again then still
        // resumes for it.
        const std::time_t now = std::time(nullptr);
        const std::time_t wake = second - leadSeconds > now ? second - leadSeconds : second;
        itimerspec when{};
        when.it_value.tv_sec = wake;
        return timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &when, nullptr) == 0;
    }

    // Nothing armed: no timer held at all.
    void disarm()
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// One line: a second since the epoch, or anything else for none.
bool readLine(std::string &line)
{
    line.clear();
    char c = 0;
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        if (c == '\n')
            return true;
        if (line.size() < 64)
            line.push_back(c);
    }
}

} // namespace

int main()
{
    childProcess::endWithParent();
    childProcess::confine();
    WakeTimer timer;
    std::string line;
    while (readLine(line)) {
        long long second = 0;
        const std::string_view text(line);
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), second);
        if (error != std::errc() || end != text.data() + text.size() || second <= 0) {
            timer.disarm();
            continue;
        }
        if (!timer.arm(static_cast<std::time_t>(second)))
            return noPermission;
    }
    return 0;
}
