// Time to sound: from SetMelodyFile to the first audio buffer at the sink,
// through the program's own GstMediaPlayer, the first play in the process
// and later plays of the same file.
//
// time_to_sound FILE [LATER_PLAYS]
//
// The player gets the same sink the program uses (autoaudiosink), made here
// so that a probe on its sink pad can see the first buffer. As in the
// program, ApplyStartupSetting starts GStreamer and the first melody comes
// a while later. Prints one line per play: play=N ms=... rss_kb=...
// (resident memory of this process one second into the play).
#include "sound/gst_media_player.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gst/gst.h>

#include <atomic>
#include <cstdio>
#include <functional>

namespace {

// When the first buffer of the current play reached the sink; 0 until then.
struct FirstBuffer
{
    QElapsedTimer clock;
    std::atomic<qint64> atNs{0};
};

GstPadProbeReturn onBuffer(GstPad *, GstPadProbeInfo *, gpointer data)
{
    auto *first = static_cast<FirstBuffer *>(data);
    qint64 expected = 0;
    first->atNs.compare_exchange_strong(expected, first->clock.nsecsElapsed());
    return GST_PAD_PROBE_OK;
}

GstElement *makeProbedSink(FirstBuffer *first)
{
    GstElement *sink = gst_element_factory_make("autoaudiosink", nullptr);
    if (!sink)
        return nullptr;
    GstPad *pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), onBuffer,
                      first, nullptr);
    gst_object_unref(pad);
    return sink;
}

void runFor(int ms, const std::function<bool()> &done = {})
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired() && !(done && done()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

long long rssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: time_to_sound FILE [LATER_PLAYS]\n");
        return 2;
    }
    const QString path = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const int laterPlays = argc > 2 ? std::atoi(argv[2]) : 3;
    FirstBuffer first;
    first.clock.start();

    GstMediaPlayer player([&first] { return makeProbedSink(&first); });
    player.ApplyStartupSetting(-1);
    // The program's window has been up for a while before any alarm rings.
    runFor(1500);

    for (int play = 1; play <= 1 + laterPlays; ++play) {
        first.atNs = 0;
        const qint64 setAt = first.clock.nsecsElapsed();
        player.SetMelodyFile(path);
        runFor(10000, [&first] { return first.atNs != 0; });
        if (first.atNs == 0) {
            std::fprintf(stderr, "time_to_sound: no audio reached the sink for %s\n", argv[1]);
            return 1;
        }
        const double ms = double(first.atNs - setAt) / 1e6;
        runFor(int(1000 - ms));
        const bool sounding = player.state() == GstMediaPlayer::State::Melody;
        std::printf("play=%d ms=%.2f rss_kb=%lld%s\n", play, ms, rssKb(), sounding ? "" : " fallback=1");
        std::fflush(stdout);
        player.StopMelody();
        runFor(300);
    }
    return 0;
}
