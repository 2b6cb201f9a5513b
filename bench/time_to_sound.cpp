// Time to sound: from SetMelodyFile to the first audio buffer at the sink,
// through the program's own GstMediaPlayer, the first play in the process
// and later plays of the same file.
//
// time_to_sound FILE [LATER_PLAYS]
//
// The player chooses and builds its sound output itself, as in the program;
// a hook on every element added to a bin puts a probe on each audio sink's
// pad, so the first buffer is seen wherever the player puts it. As in the
// program, GStreamer starts a while before the first melody. Prints one
// line per play: play=N ms=... rss_kb=... idle_rss_kb=... (resident memory
// of this process one second into the first play, 0.3 s into a later one,
// and 0.3 s after the play was stopped).
#include "engine/gst_media_player.h"
// The heap as the program sets it up, where it does.
#if __has_include("platform/free_memory.h")
#include "platform/free_memory.h"
#define TIME_TO_SOUND_HEAP_AS_PROGRAM 1
#endif

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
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
    if (first->atNs.compare_exchange_strong(expected, first->clock.nsecsElapsed()))
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    return GST_PAD_PROBE_OK;
}

// GstBin::element-added, for every bin: a probe on each audio sink added.
gboolean onElementAdded(GSignalInvocationHint *, guint count, const GValue *values, gpointer data)
{
    if (count < 2)
        return TRUE;
    auto *element = static_cast<GstElement *>(g_value_get_object(&values[1]));
    if (!element || !GST_OBJECT_FLAG_IS_SET(element, GST_ELEMENT_FLAG_SINK))
        return TRUE;
    GstElementFactory *factory = gst_element_get_factory(element);
    const gchar *klass = factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
    if (!klass || !std::strstr(klass, "Sink") || !std::strstr(klass, "Audio"))
        return TRUE;
    if (GstPad *pad = gst_element_get_static_pad(element, "sink")) {
        gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), onBuffer,
                          data, nullptr);
        gst_object_unref(pad);
    }
    return TRUE;
}

// Waits in the event loop, as the program does; the probe wakes it.
void runFor(int ms, const std::function<bool()> &done = {})
{
    bool expired = false;
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.callOnTimeout([&expired] { expired = true; });
    wake.start(std::max(ms, 0));
    while (!expired && !(done && done()))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// The program starts its player once the main window is drawn, where the
// player has a start of its own; otherwise its start-up setting does it.
template<typename Player>
void startLikeTheProgram(Player &player)
{
    if constexpr (requires { player.start(); })
        player.start();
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
#ifdef TIME_TO_SOUND_HEAP_AS_PROGRAM
    freeMemory::shareOneArena();
#endif
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: time_to_sound FILE [LATER_PLAYS]\n");
        return 2;
    }
    const QString path = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const int laterPlays = argc > 2 ? std::atoi(argv[2]) : 3;
    FirstBuffer first;
    first.clock.start();

    gst_init(&argc, &argv);
    gpointer binClass = g_type_class_ref(GST_TYPE_BIN);
    g_signal_add_emission_hook(g_signal_lookup("element-added", GST_TYPE_BIN), 0, onElementAdded, &first, nullptr);

    GstMediaPlayer player;
    player.ApplyStartupSetting(-1);
    startLikeTheProgram(player);
    // The program's window has been up for a while before any alarm rings.
    runFor(1500);

    for (int play = 1; play <= 1 + laterPlays; ++play) {
        first.atNs = 0;
        const qint64 setAt = first.clock.nsecsElapsed();
        player.SetMelodyFile(path);
        // The calls come from the window thread: how long each holds it.
        qint64 callNs = first.clock.nsecsElapsed() - setAt;
        runFor(10000, [&first] { return first.atNs != 0; });
        if (first.atNs == 0) {
            std::fprintf(stderr, "time_to_sound: no audio reached the sink for %s\n", argv[1]);
            return 1;
        }
        const double ms = double(first.atNs - setAt) / 1e6;
        // The first play is held a second for its memory; later ones only briefly.
        runFor(int((play == 1 ? 1000 : 300) - ms));
        const bool sounding = player.state() == GstMediaPlayer::State::Melody;
        const long long rss = rssKb();
        const qint64 stopAt = first.clock.nsecsElapsed();
        player.StopMelody();
        callNs = std::max(callNs, first.clock.nsecsElapsed() - stopAt);
        runFor(300);
        std::printf("play=%d ms=%.2f call_us=%lld rss_kb=%lld idle_rss_kb=%lld%s\n", play, ms, callNs / 1000, rss,
                    rssKb(), sounding ? "" : " fallback=1");
        std::fflush(stdout);
    }
    g_type_class_unref(binClass);
    return 0;
}
