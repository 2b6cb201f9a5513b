#pragma once

// The inside of MelodyPipeline, shared by the files that implement it.
#include "sound/melody_pipeline.h"
#include "sound/midi_font.h"

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

// The pipeline's thread: a queue of commands and of the bus's messages,
// taken in order; what the streaming threads count is read through atomics.
struct MelodyPipeline::Worker
{
    struct Item
    {
        enum class Type { Play, Tone, Repeat, Stop, Quit, Message, StartFailed, Refused, Stuck };
        Type type;
        quint64 play = 0;
        QByteArray path{};
        GstMessage *message = nullptr;
        int attempt = 0;
    };

    Worker(SinkFactory factory, std::shared_ptr<PipelineReports> queue, bool decoders, const PlayerTimings &timings)
        : makeSink(std::move(factory)), reports(std::move(queue)), reportDecoders(decoders),
          stuckMs(timings.stuckMs), endWaitMs(timings.endWaitMs)
    {
    }

    void push(Item item)
    {
        {
            const std::lock_guard lock(mutex);
            items.push_back(std::move(item));
        }
        wake.notify_one();
    }

    void run();
    Item next();
    bool meantToSound() const;
    bool stuck();
    static bool overtaken(const Item &item, const std::deque<Item> &later);
    void handle(const Item &item);
    void build();
    void openOutput();
    void watch(GstElement *output);
    void startPlay(const Item &item);
    void startPipeline();
    void repeatPlay(const Item &item);
    void toReady();
    void dropMessages();
    void handleMessage(GstMessage *message);
    void failed(GstMessage *error);
    bool retryOutput();
    void teardown();
    void post(PipelineReport::Kind kind, const QString &text = {}, double seconds = 0)
    {
        reports->post({kind, play, text, seconds});
    }

    static qint64 nowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    static GstBusSyncReply onBusMessage(GstBus *, GstMessage *message, gpointer self);
    static GstPadProbeReturn onSinkData(GstPad *, GstPadProbeInfo *info, gpointer self);
    static GstPadProbeReturn onDecodedCaps(GstPad *, GstPadProbeInfo *info, gpointer self);
    static void onElementSetup(GstElement *, GstElement *element, gpointer self);
    static int onAutoplugSelect(GstElement *, GstPad *, GstCaps *caps, GstElementFactory *factory, gpointer self);

    // Shared with the window thread.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Item> items;
    std::condition_variable done;
    bool finished = false;
    std::atomic<bool> abandoned = false;
    std::atomic<qint64> busySince = 0;
    std::atomic<quint64> progress = 0;

    // Shared with the streaming threads: each pass (from a segment on) is
    // counted for the play asked for last.
    std::atomic<quint64> requested = 0;
    std::atomic<quint64> passPlay = 0;
    std::atomic<qint64> passNs = 0;
    std::atomic<bool> passStarted = false;
    // When sound last flowed to the output, or a play was last started.
    std::atomic<qint64> flowedMs = 0;
    std::mutex refusedMutex;
    QString refused;

    // The pipeline's thread only.
    const SinkFactory makeSink;
    const std::shared_ptr<PipelineReports> reports;
    const bool reportDecoders;
    const qint64 stuckMs;
    const int endWaitMs;
    GstElement *playbin = nullptr;
    GstElement *sink = nullptr;
    // A sound server's sink that only holds the connection between plays.
    GstElement *connection = nullptr;
    bool dead = false;
    bool watchOutput = false;
    // The output is opened anew before the next play.
    bool reopen = true;
    // The output was opened before this play and may have gone since.
    bool outputKept = false;
    bool retried = false;
    quint64 play = 0;
    bool answered = false;
    // The play repeats a stream whose sound has reached the output.
    bool repeating = false;
    bool outputChecked = false;
    int attempt = 0;
    QByteArray uri;
    QString missingPlugin;
    MidiFont midiFont;
};

