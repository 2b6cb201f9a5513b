#pragma once

// The inside of MelodyPipeline, shared by the files that implement it.
#include "engine/melody_file.h"
#include "engine/melody_pipeline.h"
#include "engine/midi_font.h"

#include <glib/gstdio.h>
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// The pipeline's thread: a queue of commands and of the bus's messages,
// taken in order; what the streaming threads count is read through atomics.
struct MelodyPipeline::Worker
{
    struct Item
    {
        enum class Type { Play, Tone, Repeat, Stop, Prepare, Quit, Message, StartFailed, Refused, Stuck, Unheard, Spins,
                          PrepareTone, Ping, LetGo, Reopen };
        Type type;
        quint64 play = 0;
        QByteArray path{};
        GstMessage *message = nullptr;
        int attempt = 0;
    };

    Worker(SinkFactory factory, std::shared_ptr<PipelineReports> queue, bool decoders, const PlayerTimings &timings)
        : makeSink(std::move(factory)), reports(std::move(queue)), reportDecoders(decoders),
          stuckMs(timings.stuckMs), heldAnewMs(timings.heldAnewMs), endWaitMs(timings.endWaitMs),
          silentHeadNs(qint64(timings.silentHeadMs) * GST_MSECOND), headProcessorMs(timings.headProcessorMs)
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

    // What is known of the play asked for last; made anew for each
    // (beginPlay), and given up at a stop.
    struct Play
    {
        quint64 id = 0;
        // Its end, failure or stall has been reported; nothing more of it is.
        bool answered = false;
        // It repeats a stream whose sound has reached the output.
        bool repeating = false;
        // The output has been checked for a fake one.
        bool outputChecked = false;
        // The output has been opened anew once for it.
        bool retried = false;
        // Its passes started so far; a start that fails names its pass.
        int attempt = 0;
        // It went on from the melody made ready for it.
        bool prepared = false;
        QString missingPlugin{};
    };

    // A pad probe, removed by its id.
    struct Probe
    {
        GstPad *pad = nullptr;
        gulong id = 0;
    };

    // A decodebin that the worker is connected to, as long as it exists.
    class Decoder final
    {
    public:
        Decoder(GstElement *element, gulong handler);
        ~Decoder();
        Q_DISABLE_COPY_MOVE(Decoder)

        bool gone();
        void disconnect();

    private:
        GWeakRef m_element;
        gulong m_handler;
    };

    void run();
    Item next();
    bool meantToSound() const;
    bool stuck();
    static bool overtaken(const Item &item, const std::deque<Item> &later);
    void handle(const Item &item);
    void build();
    void openOutput();
    void reportMissingOutput();
    void watch(GstElement *output);
    void beginPlay(const Item &item, bool keepRefusal = false);
    void startPlay(const Item &item);
    bool fileUri(const QByteArray &path, QString &why);
    void prepare(const Item &item);
    void prepareTone();
    void holdAt(const QByteArray &playUri);
    bool headSpins() const;
    void unheard(const Item &item);
    bool sameFile() const;
    bool goPrepared();
    void checkOutput();
    void startPipeline();
    void repeatPlay(const Item &item);
    void toReady();
    void dropMessages();
    void handleMessage(GstMessage *message);
    void failed(GstMessage *error);
    bool retryOutput();
    void connectDecoder(GstElement *decodebin);
    void unhook();
    void teardown();
    void post(PipelineReport::Kind kind, const QString &text = {}, double seconds = 0)
    {
        reports->post({kind, current.id, text, seconds});
    }

    static qint64 nowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    static Probe addProbe(GstElement *element, GstPadProbeType type, GstPadProbeCallback callback, gpointer self);
    static void removeProbe(Probe &probe);
    static GstBusSyncReply onBusMessage(GstBus *, GstMessage *message, gpointer self);
    static GstPadProbeReturn onSinkData(GstPad *pad, GstPadProbeInfo *info, gpointer self);
    void newPass();
    void noteHeard(GstPad *pad, GstPadProbeInfo *info);
    static GstPadProbeReturn onHeld(GstPad *pad, GstPadProbeInfo *info, gpointer self);
    bool holdEvent(GstPad *pad, GstEvent *event);
    static GstPadProbeReturn onHead(GstPad *pad, GstPadProbeInfo *info, gpointer self);
    void startAt(GstPad *pad, GstBuffer *buffer);
    void headUnheard(const QByteArray &why);
    void releaseHead();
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
    std::atomic<quint64> progress = 0;

    // Shared with the streaming threads: each pass (from a segment on) is
    // counted for the play asked for last.
    std::atomic<quint64> requested = 0;
    std::atomic<quint64> passPlay = 0;
    std::atomic<qint64> passNs = 0;
    std::atomic<bool> passStarted = false;
    // An audible buffer of the pass has reached the output; once the output
    // has taken it (the next buffer or event comes), the pass is heard.
    std::atomic<bool> passAudible = false;
    std::atomic<bool> passHeard = false;
    // The output chosen is a fake one (no server, no device).
    std::atomic<bool> outputFake = false;
    // When sound last flowed to the output, or a play was last started.
    std::atomic<qint64> flowedMs = 0;
    // The output has held the sound of the play for heldAnewMs or more.
    std::atomic<bool> outputHeld = false;
    std::mutex refusedMutex;
    QString refused;
    std::mutex decodersMutex;
    std::vector<std::unique_ptr<Decoder>> decoders;

    // The pipeline's thread only.
    const SinkFactory makeSink;
    const std::shared_ptr<PipelineReports> reports;
    const bool reportDecoders;
    const qint64 stuckMs;
    const qint64 heldAnewMs;
    const int endWaitMs;
    const qint64 silentHeadNs;
    const int headProcessorMs;
    GstElement *playbin = nullptr;
    gulong elementSetup = 0;
    Probe capsProbe;
    GstElement *sink = nullptr;
    Probe sinkProbe;
    // A sound server's sink that only holds the connection between plays.
    GstElement *connection = nullptr;
    bool dead = false;
    bool watchOutput = false;
    // The output is opened anew before the next play.
    bool reopen = true;
    // The output was opened before this pass and may have gone since.
    bool outputKept = false;
    Play current;
    QByteArray uri;
    // The melody made ready, held before the output until its play.
    QByteArray preparedUri;
    MelodyFile preparedFile;
    // The melody of the last play asked for, open.
    MelodyFile melody;
    Probe holdProbe;
    // Since when the output has held the sound of the play; 0: it does not.
    qint64 heldFromMs = 0;
    // When the output let go of it, a while for its server to catch up.
    static constexpr qint64 catchUpMs = 500;
    // When the play is started again on its output opened anew; 0: never.
    qint64 reopenAtMs = 0;
    // Shared with the streaming thread: the melody made ready has reached the hold.
    std::atomic<bool> held = false;
    // The head of the melody made ready: its silence is dropped before the
    // output until its first audible sample, which the hold then keeps.
    enum class Head { Skipping, Audible, Unheard };
    std::atomic<Head> head = Head::Audible;
    std::atomic<qint64> headNs = 0;
    // Which preparation a judgement from a streaming thread is about.
    std::atomic<int> preparation = 0;
    std::clock_t headProcessor = 0;
    bool spinsReported = false;
    std::mutex headMutex;
    Probe headProbe;
    MidiFont midiFont;
};
