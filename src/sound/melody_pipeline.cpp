#include "sound/melody_pipeline.h"

#include "sound/fallback_tone.h"
#include "sound/gst_startup.h"
#include "sound/local_decoding.h"

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// playbin's "flags": audio only (a melody file holding video must not open
// a window), with its own volume element.
constexpr guint playFlagAudio = 1u << 1;
constexpr guint playFlagSoftVolume = 1u << 4;

// fluiddec's default gain of 0.2 leaves a melody some 30 dB below full scale.
constexpr double fluidSynthGain = 1.0;

// decodebin's GstAutoplugSelectResult, which no public header declares.
constexpr int autoplugTry = 0;
constexpr int autoplugSkip = 2;

// How long the destructor waits for the thread to end.
constexpr auto endWait = std::chrono::milliseconds(500);

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString errorText(GstMessage *message)
{
    GError *error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    const QString text = QString::fromUtf8(error ? error->message : "unknown error");
    g_clear_error(&error);
    return text;
}

// autoaudiosink quietly takes a fake sink when there is no server or device.
bool isFakeOutput(GstElement *sink)
{
    if (!sink || !GST_IS_BIN(sink))
        return false;
    bool fake = false;
    GstIterator *children = gst_bin_iterate_elements(GST_BIN(sink));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(children, &item) == GST_ITERATOR_OK) {
        GstElementFactory *factory = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
        fake = fake || (factory && g_strcmp0(GST_OBJECT_NAME(factory), "fakesink") == 0);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(children);
    return fake;
}

GstClockTime bufferDuration(GstBuffer *buffer)
{
    const GstClockTime duration = GST_BUFFER_DURATION(buffer);
    return GST_CLOCK_TIME_IS_VALID(duration) ? duration : 0;
}

} // namespace

struct MelodyPipeline::Worker
{
    struct Item
    {
        enum class Type { Play, Tone, Repeat, Stop, Quit, Message, StartFailed };
        Type type;
        quint64 play = 0;
        QByteArray path{};
        GstMessage *message = nullptr;
        int attempt = 0;
    };

    Worker(SinkFactory factory, std::shared_ptr<PipelineReports> queue, bool decoders)
        : makeSink(std::move(factory)), reports(std::move(queue)), reportDecoders(decoders)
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
    void teardown();
    void post(PipelineReport::Kind kind, const QString &text = {}, double seconds = 0)
    {
        reports->post({kind, play, text, seconds});
    }

    static GstBusSyncReply onBusMessage(GstBus *, GstMessage *message, gpointer self);
    static GstPadProbeReturn onSinkData(GstPad *, GstPadProbeInfo *info, gpointer self);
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

    // Shared with the streaming threads: each pass (from a segment on) is
    // counted for the play asked for last.
    std::atomic<quint64> requested = 0;
    std::atomic<quint64> passPlay = 0;
    std::atomic<qint64> passNs = 0;
    std::atomic<bool> passStarted = false;
    std::mutex refusedMutex;
    QString refused;

    // The pipeline's thread only.
    const SinkFactory makeSink;
    const std::shared_ptr<PipelineReports> reports;
    const bool reportDecoders;
    GstElement *playbin = nullptr;
    GstElement *sink = nullptr;
    bool dead = false;
    bool watchOutput = false;
    // The output is opened anew before the next play.
    bool reopen = true;
    // The output was opened before this play and may have gone since.
    bool outputKept = false;
    bool retried = false;
    quint64 play = 0;
    bool answered = false;
    bool outputChecked = false;
    int attempt = 0;
    QByteArray uri;
    QString missingPlugin;
};

void MelodyPipeline::Worker::run()
{
    QString error;
    if (!gstStartup::start(error)) {
        reports->post({PipelineReport::Kind::Warning, 0,
                       QStringLiteral("GStreamer cannot start (%1); no melody will sound").arg(error)});
        dead = true;
    } else {
        if (reportDecoders)
            for (const QString &line : gstStartup::missingDecoders())
                reports->post({PipelineReport::Kind::Warning, 0, line});
        build();
    }
    for (;;) {
        const Item item = next();
        if (item.type == Item::Type::Quit || abandoned)
            break;
        busySince = nowMs();
        handle(item);
        busySince = 0;
    }
    teardown();
    {
        const std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_all();
}

MelodyPipeline::Worker::Item MelodyPipeline::Worker::next()
{
    std::unique_lock lock(mutex);
    wake.wait(lock, [this] { return !items.empty(); });
    Item item = std::move(items.front());
    items.pop_front();
    return item;
}

void MelodyPipeline::Worker::handle(const Item &item)
{
    switch (item.type) {
    case Item::Type::Play:
    case Item::Type::Tone:
        startPlay(item);
        break;
    case Item::Type::Repeat:
        repeatPlay(item);
        break;
    case Item::Type::Stop:
        requested = 0;
        play = 0;
        toReady();
        break;
    case Item::Type::Message:
        handleMessage(item.message);
        gst_message_unref(item.message);
        break;
    case Item::Type::StartFailed:
        if (item.attempt == attempt && play != 0 && !answered) {
            answered = true;
            post(PipelineReport::Kind::Failed, QStringLiteral("GStreamer could not start playing"));
            toReady();
        }
        break;
    case Item::Type::Quit:
        break;
    }
}

void MelodyPipeline::Worker::build()
{
    playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) {
        reports->post({PipelineReport::Kind::Warning, 0,
                       QStringLiteral("GStreamer element playbin is missing (package gstreamer1.0-plugins-base); "
                                      "no melody will sound")});
        dead = true;
        return;
    }
    gst_object_ref_sink(playbin);
    g_object_set(playbin, "flags", playFlagAudio | playFlagSoftVolume, nullptr);
    g_signal_connect(playbin, "element-setup", G_CALLBACK(onElementSetup), this);
    GstBus *bus = gst_element_get_bus(playbin);
    gst_bus_set_sync_handler(bus, onBusMessage, this, nullptr);
    gst_object_unref(bus);
    if (makeSink) {
        sink = makeSink();
        if (sink) {
            gst_object_ref_sink(sink);
            watch(sink);
            reopen = false;
        }
    }
    // Ready before the first melody, so that it starts sooner.
    if (reopen)
        openOutput();
    gst_element_set_state(playbin, GST_STATE_READY);
}

// PulseAudio's sink straight away while a server answers; otherwise
// whatever the system has, which may turn out to be a fake one.
void MelodyPipeline::Worker::openOutput()
{
    reopen = false;
    outputKept = false;
    if (makeSink && sink)
        return;
    if (sink) {
        g_object_set(playbin, "audio-sink", nullptr, nullptr);
        gst_element_set_state(sink, GST_STATE_NULL);
        gst_clear_object(&sink);
    }
    GstElement *output = gst_element_factory_make("pulsesink", nullptr);
    if (output) {
        gst_object_ref_sink(output);
        if (gst_element_set_state(output, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
            gst_element_set_state(output, GST_STATE_NULL);
            gst_clear_object(&output);
        }
    }
    watchOutput = !output;
    if (!output) {
        output = gst_element_factory_make("autoaudiosink", nullptr);
        if (output)
            gst_object_ref_sink(output);
    }
    sink = output;
    if (sink)
        watch(sink);
}

void MelodyPipeline::Worker::watch(GstElement *output)
{
    if (GstPad *pad = gst_element_get_static_pad(output, "sink")) {
        gst_pad_add_probe(pad,
                          GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST
                                          | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                          onSinkData, this, nullptr);
        gst_object_unref(pad);
    }
    g_object_set(playbin, "audio-sink", output, nullptr);
}

void MelodyPipeline::Worker::startPlay(const Item &item)
{
    requested = item.play;
    play = item.play;
    answered = false;
    retried = false;
    outputChecked = false;
    missingPlugin.clear();
    {
        const std::lock_guard lock(refusedMutex);
        refused.clear();
    }
    if (dead) {
        post(PipelineReport::Kind::Dead);
        return;
    }
    toReady();
    if (item.type == Item::Type::Tone) {
        uri = "data:audio/x-wav;base64," + fallbackToneWav().toBase64();
    } else {
        const char *path = item.path.constData();
        // Opening a named pipe or a device can wait for ever; folders fail
        // at once on their own.
        if (g_file_test(path, G_FILE_TEST_EXISTS) && !g_file_test(path, G_FILE_TEST_IS_REGULAR)
            && !g_file_test(path, G_FILE_TEST_IS_DIR)) {
            answered = true;
            post(PipelineReport::Kind::Failed, QStringLiteral("it is not a regular file"));
            return;
        }
        GError *error = nullptr;
        gchar *fileUri = gst_filename_to_uri(path, &error);
        if (!fileUri) {
            answered = true;
            post(PipelineReport::Kind::Failed, QString::fromUtf8(error ? error->message : "no file URI"));
            g_clear_error(&error);
            return;
        }
        uri = fileUri;
        g_free(fileUri);
    }
    startPipeline();
}

void MelodyPipeline::Worker::startPipeline()
{
    if (reopen) {
        gst_element_set_state(playbin, GST_STATE_NULL);
        openOutput();
    }
    g_object_set(playbin, "uri", uri.constData(), nullptr);
    ++attempt;
    if (gst_element_set_state(playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        push({Item::Type::StartFailed, play, {}, nullptr, attempt});
    outputKept = true;
}

void MelodyPipeline::Worker::repeatPlay(const Item &item)
{
    requested = item.play;
    play = item.play;
    answered = false;
    if (dead) {
        post(PipelineReport::Kind::Dead);
        return;
    }
    if (gst_element_seek_simple(playbin, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, 0))
        return;
    toReady();
    startPipeline();
}

void MelodyPipeline::Worker::toReady()
{
    if (!playbin)
        return;
    gst_element_set_state(playbin, GST_STATE_READY);
    // What the previous stream left is no longer news.
    dropMessages();
}

void MelodyPipeline::Worker::dropMessages()
{
    const std::lock_guard lock(mutex);
    std::erase_if(items, [](const Item &item) {
        if (item.type != Item::Type::Message)
            return false;
        gst_message_unref(item.message);
        return true;
    });
}

void MelodyPipeline::Worker::handleMessage(GstMessage *message)
{
    if (play == 0)
        return;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ELEMENT:
        if (gst_is_missing_plugin_message(message)) {
            gchar *description = gst_missing_plugin_message_get_description(message);
            missingPlugin = QString::fromUtf8(description);
            g_free(description);
        }
        break;
    case GST_MESSAGE_ERROR:
        failed(message);
        break;
    case GST_MESSAGE_EOS:
        if (!answered) {
            // A pass that sent nothing on has no segment of its own.
            post(PipelineReport::Kind::Ended, {}, passPlay == play ? double(passNs) / GST_SECOND : 0.0);
            answered = true;
        }
        break;
    case GST_MESSAGE_ASYNC_DONE:
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(playbin) && !outputChecked) {
            outputChecked = true;
            if (watchOutput && isFakeOutput(sink)) {
                post(PipelineReport::Kind::OutputMissing);
                // Opened anew, it finds a server or device that has come.
                reopen = true;
            }
        }
        break;
    case GST_MESSAGE_CLOCK_LOST:
        gst_element_set_state(playbin, GST_STATE_PAUSED);
        gst_element_set_state(playbin, GST_STATE_PLAYING);
        break;
    default:
        break;
    }
}

void MelodyPipeline::Worker::failed(GstMessage *error)
{
    if (answered)
        return;
    GstObject *source = GST_MESSAGE_SRC(error);
    if (sink && (source == GST_OBJECT(sink) || gst_object_has_as_ancestor(source, GST_OBJECT(sink)))) {
        // A server that went away since the output was opened may be back.
        if (outputKept && !retried && !passStarted) {
            retried = true;
            reopen = true;
            toReady();
            startPipeline();
            return;
        }
        answered = true;
        post(PipelineReport::Kind::OutputFailed, errorText(error));
        gst_element_set_state(playbin, GST_STATE_NULL);
        dropMessages();
        reopen = true;
        return;
    }
    answered = true;
    QString reason;
    {
        const std::lock_guard lock(refusedMutex);
        reason = refused;
    }
    if (reason.isEmpty())
        reason = missingPlugin.isEmpty() ? errorText(error) : QStringLiteral("%1 is not installed").arg(missingPlugin);
    post(PipelineReport::Kind::Failed, reason);
    // From ready, the decoder of a stream that failed inside fails the next one too.
    gst_element_set_state(playbin, GST_STATE_NULL);
    dropMessages();
}

void MelodyPipeline::Worker::teardown()
{
    if (playbin) {
        gst_element_set_state(playbin, GST_STATE_NULL);
        GstBus *bus = gst_element_get_bus(playbin);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_clear_object(&playbin);
    }
    if (sink) {
        gst_element_set_state(sink, GST_STATE_NULL);
        gst_clear_object(&sink);
    }
    const std::lock_guard lock(mutex);
    for (const Item &item : items)
        if (item.message)
            gst_message_unref(item.message);
    items.clear();
}

GstBusSyncReply MelodyPipeline::Worker::onBusMessage(GstBus *, GstMessage *message, gpointer self)
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
    case GST_MESSAGE_EOS:
    case GST_MESSAGE_ELEMENT:
    case GST_MESSAGE_ASYNC_DONE:
    case GST_MESSAGE_CLOCK_LOST:
        // The handler owns what it drops; the queue now does.
        static_cast<Worker *>(self)->push({Item::Type::Message, 0, {}, message});
        return GST_BUS_DROP;
    default:
        gst_message_unref(message);
        return GST_BUS_DROP;
    }
}

GstPadProbeReturn MelodyPipeline::Worker::onSinkData(GstPad *, GstPadProbeInfo *info, gpointer self)
{
    auto *worker = static_cast<Worker *>(self);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_SEGMENT) {
            worker->passPlay = worker->requested.load();
            worker->passNs = 0;
            worker->passStarted = false;
        }
        return GST_PAD_PROBE_OK;
    }
    // A pipeline given up must not sound when its output comes back.
    if (worker->abandoned)
        return GST_PAD_PROBE_DROP;
    GstClockTime duration = 0;
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        duration = bufferDuration(GST_PAD_PROBE_INFO_BUFFER(info));
    } else if (GstBufferList *list = GST_PAD_PROBE_INFO_BUFFER_LIST(info)) {
        for (guint i = 0; i < gst_buffer_list_length(list); ++i)
            duration += bufferDuration(gst_buffer_list_get(list, i));
    }
    worker->passNs += qint64(duration);
    if (!worker->passStarted.exchange(true))
        worker->reports->post({PipelineReport::Kind::Started, worker->passPlay});
    return GST_PAD_PROBE_OK;
}

void MelodyPipeline::Worker::onElementSetup(GstElement *, GstElement *element, gpointer self)
{
    GstElementFactory *factory = gst_element_get_factory(element);
    if (!factory)
        return;
    const char *name = GST_OBJECT_NAME(factory);
    if (g_strcmp0(name, "fluiddec") == 0)
        g_object_set(element, "synth-gain", fluidSynthGain, nullptr);
    else if (g_strcmp0(name, "decodebin") == 0)
        g_signal_connect(element, "autoplug-select", G_CALLBACK(onAutoplugSelect), self);
}

int MelodyPipeline::Worker::onAutoplugSelect(GstElement *, GstPad *, GstCaps *caps, GstElementFactory *factory,
                                             gpointer self)
{
    if (localDecoding::allowed(factory))
        return autoplugTry;
    auto *worker = static_cast<Worker *>(self);
    const GstStructure *structure = gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    const QString what = QString::fromUtf8(structure ? gst_structure_get_name(structure) : "unknown data");
    const std::lock_guard lock(worker->refusedMutex);
    if (worker->refused.isEmpty())
        worker->refused = localDecoding::refusal(factory, what);
    return autoplugSkip;
}

MelodyPipeline::MelodyPipeline(SinkFactory makeSink, std::shared_ptr<PipelineReports> reports, bool reportDecoders)
    : m_worker(std::make_shared<Worker>(std::move(makeSink), std::move(reports), reportDecoders))
{
    std::thread([worker = m_worker] { worker->run(); }).detach();
}

MelodyPipeline::~MelodyPipeline()
{
    m_worker->push({Worker::Item::Type::Quit});
    if (m_worker->abandoned)
        return;
    std::unique_lock lock(m_worker->mutex);
    if (!m_worker->done.wait_for(lock, endWait, [this] { return m_worker->finished; }))
        m_worker->abandoned = true;
}

void MelodyPipeline::play(quint64 play, const QByteArray &path)
{
    m_worker->push({Worker::Item::Type::Play, play, path});
}

void MelodyPipeline::playTone(quint64 play)
{
    m_worker->push({Worker::Item::Type::Tone, play});
}

void MelodyPipeline::repeat(quint64 play)
{
    m_worker->push({Worker::Item::Type::Repeat, play});
}

void MelodyPipeline::stop()
{
    m_worker->push({Worker::Item::Type::Stop});
}

void MelodyPipeline::abandon()
{
    m_worker->abandoned = true;
}

qint64 MelodyPipeline::busyMs() const
{
    const qint64 since = m_worker->busySince;
    return since == 0 ? 0 : nowMs() - since;
}
