// What a melody file that cannot be played (or only in part) costs while it
// rings as an alarm, through the program's own GstMediaPlayer into a sink
// that takes the sound in real time, as a sound card does:
//   hold_ms:  the longest the window thread was held, by a call of the
//             player or by one event it dispatched, less the time it waited
//             for a processor;
//   cpu_pct:  the share of one processor the whole process took over the
//             first 3.5 s of the alarm's sound.
//
// bad_melody FILE...   prints one line per file: file=NAME hold_ms=... cpu_pct=...
// A named pipe among them is opened for writing when the window thread has
// been held for 2 s, so that a player that waits on it is let go.
#include "sound/gst_media_player.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The time this thread has waited for a processor so far (Linux's schedstat).
qint64 waitedForProcessorNs()
{
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = stat.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : 0;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &time) { return double(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Times every dispatch that is not nested in another one, and the calls
// handed to time().
class TimedApplication final : public QCoreApplication
{
public:
    using QCoreApplication::QCoreApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0)
            return QCoreApplication::notify(receiver, event);
        ++m_depth;
        bool result = false;
        time([&] { result = QCoreApplication::notify(receiver, event); });
        --m_depth;
        return result;
    }

    template <class Call>
    void time(Call call)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        const qint64 waited = waitedForProcessorNs();
        call();
        const qint64 ownNs = elapsed.nsecsElapsed() - (waitedForProcessorNs() - waited);
        longestNs = std::max(longestNs, ownNs);
        beatMs = nowMs();
    }

    qint64 longestNs = 0;
    std::atomic<qint64> beatMs = 0;

private:
    int m_depth = 0;
};

GstElement *realTimeSink()
{
    return gst_parse_bin_from_description("audioconvert ! audioresample ! fakesink sync=true", TRUE, nullptr);
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    TimedApplication app(argc, argv);
    const QStringList files = app.arguments().mid(1);
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: bad_melody FILE...\n");
        return 2;
    }
    // A beat keeps the loop turning, so that a held dispatch shows.
    QTimer beat;
    beat.setInterval(5);
    beat.start();
    std::atomic<bool> stop = false;
    std::thread rescuer([&] {
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (nowMs() - app.beatMs < 2000)
                continue;
            for (const QString &file : files) {
                if (!QFileInfo(file).isFile() && QFileInfo::exists(file)) {
                    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0)
                        ::close(fd);
                }
            }
        }
    });
    for (const QString &file : files) {
        GstMediaPlayer player(realTimeSink);
        player.start();
        // GStreamer's start is not the file's.
        for (int waited = 0; !gst_is_initialized() && waited < 10000; waited += 50)
            runFor(50);
        runFor(200);
        app.longestNs = 0;
        const double cpuBefore = cpuSeconds();
        QElapsedTimer ringing;
        ringing.start();
        app.time([&] {
            player.SetMelodyFile(file);
            player.EnablePlayer(true);
        });
        runFor(3500);
        const double cpu = (cpuSeconds() - cpuBefore) / (double(ringing.elapsed()) / 1000);
        app.time([&] { player.StopMelody(); });
        std::printf("file=%s hold_ms=%.1f cpu_pct=%.1f\n", qPrintable(QFileInfo(file).fileName()),
                    double(app.longestNs) / 1e6, cpu * 100);
        std::fflush(stdout);
    }
    stop = true;
    rescuer.join();
    return 0;
}
