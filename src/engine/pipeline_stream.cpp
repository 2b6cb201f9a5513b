// What the stream does: the elements plugged for it, its messages, and the
// probes the worker puts on it.
#include "engine/pipeline_worker.h"

#include "engine/local_decoding.h"

#include <gst/pbutils/pbutils.h>

#include <vector>

namespace {

// fluiddec's default gain of 0.2 leaves a melody some 30 dB below full scale.
constexpr double fluidSynthGain = 1.0;

// decodebin's GstAutoplugSelectResult, which no public header declares.
constexpr int autoplugTry = 0;
constexpr int autoplugSkip = 2;

// The sample rates a melody may have.
constexpr int leastRate = 1000;
constexpr int greatestRate = 768000;

QString errorText(GstMessage *message)
{
    GError *error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    const QString text = QString::fromUtf8(error ? error->message : "unknown error");
    g_clear_error(&error);
    return text;
}

} // namespace

void MelodyPipeline::Worker::handleMessage(GstMessage *message)
{
    if (current.id == 0) {
        if (preparedUri.isEmpty())
            return;
        // A melody that fails while made ready fails again at its play, and says why then.
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
            toReady();
        return;
    }
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ELEMENT:
        if (gst_is_missing_plugin_message(message)) {
            gchar *description = gst_missing_plugin_message_get_description(message);
            current.missingPlugin = QString::fromUtf8(description);
            g_free(description);
        }
        break;
    case GST_MESSAGE_ERROR:
        failed(message);
        break;
    case GST_MESSAGE_EOS:
        if (!current.answered) {
            // A pass that sent nothing on has no segment of its own.
            post(PipelineReport::Kind::Ended, {}, passPlay == current.id ? double(passNs) / GST_SECOND : 0.0);
            current.answered = true;
        }
        break;
    case GST_MESSAGE_ASYNC_DONE:
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(playbin))
            checkOutput();
        break;
    case GST_MESSAGE_CLOCK_LOST:
        gst_element_set_state(playbin, GST_STATE_PAUSED);
        gst_element_set_state(playbin, GST_STATE_PLAYING);
        break;
    default:
        break;
    }
}

// A server that went away since the output was opened may be back: once a
// play, before anything of it sounded, with the output opened anew.
bool MelodyPipeline::Worker::retryOutput()
{
    if (!outputKept || current.retried || passStarted)
        return false;
    current.retried = true;
    reopen = true;
    toReady();
    startPipeline();
    return true;
}

void MelodyPipeline::Worker::failed(GstMessage *error)
{
    if (current.answered)
        return;
    GstObject *source = GST_MESSAGE_SRC(error);
    if (sink && (source == GST_OBJECT(sink) || gst_object_has_as_ancestor(source, GST_OBJECT(sink)))) {
        if (retryOutput())
            return;
        current.answered = true;
        post(PipelineReport::Kind::OutputFailed, errorText(error));
        gst_element_set_state(playbin, GST_STATE_NULL);
        dropMessages();
        reopen = true;
        return;
    }
    current.answered = true;
    QString reason;
    {
        const std::lock_guard lock(refusedMutex);
        reason = refused;
    }
    if (reason.isEmpty())
        reason = current.missingPlugin.isEmpty() ? errorText(error)
                                                 : QStringLiteral("%1 is not installed").arg(current.missingPlugin);
    post(PipelineReport::Kind::Failed, reason);
    // From ready, the decoder of a stream that failed inside fails the next one too.
    gst_element_set_state(playbin, GST_STATE_NULL);
    dropMessages();
}

MelodyPipeline::Worker::Probe MelodyPipeline::Worker::addProbe(GstElement *element, GstPadProbeType type,
                                                               GstPadProbeCallback callback, gpointer self)
{
    GstPad *pad = gst_element_get_static_pad(element, "sink");
    if (!pad)
        return {};
    return {pad, gst_pad_add_probe(pad, type, callback, self, nullptr)};
}

void MelodyPipeline::Worker::removeProbe(Probe &probe)
{
    if (!probe.pad)
        return;
    if (probe.id != 0)
        gst_pad_remove_probe(probe.pad, probe.id);
    gst_clear_object(&probe.pad);
    probe.id = 0;
}

// Once the streaming threads are stopped, nothing of GStreamer's calls
// back into the worker any more.
void MelodyPipeline::Worker::unhook()
{
    removeProbe(capsProbe);
    removeProbe(sinkProbe);
    removeProbe(holdProbe);
    releaseHead();
    {
        const std::lock_guard lock(decodersMutex);
        for (const std::unique_ptr<Decoder> &decoder : decoders)
            decoder->disconnect();
        decoders.clear();
    }
    if (elementSetup != 0)
        g_signal_handler_disconnect(playbin, std::exchange(elementSetup, 0));
    GstBus *bus = gst_element_get_bus(playbin);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
}
// A header can claim any rate; resampling a 2 GHz "melody" down to the
// output's rate takes a processor for seconds, and yields no sound.
GstPadProbeReturn MelodyPipeline::Worker::onDecodedCaps(GstPad *, GstPadProbeInfo *info, gpointer self)
{
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
        return GST_PAD_PROBE_OK;
    GstCaps *caps = nullptr;
    gst_event_parse_caps(event, &caps);
    int rate = 0;
    if (!gst_structure_get_int(gst_caps_get_structure(caps, 0), "rate", &rate)
        || (rate >= leastRate && rate <= greatestRate))
        return GST_PAD_PROBE_OK;
    auto *worker = static_cast<Worker *>(self);
    worker->push({Item::Type::Refused, worker->requested,
                  QStringLiteral("its sample rate of %1 Hz is not one of sound").arg(rate).toUtf8()});
    return GST_PAD_PROBE_DROP;
}

void MelodyPipeline::Worker::onElementSetup(GstElement *, GstElement *element, gpointer self)
{
    GstElementFactory *factory = gst_element_get_factory(element);
    if (!factory)
        return;
    static_cast<Worker *>(self)->midiFont.setUp(element);
    const char *name = GST_OBJECT_NAME(factory);
    if (g_strcmp0(name, "fluiddec") == 0)
        g_object_set(element, "synth-gain", fluidSynthGain, nullptr);
    else if (g_strcmp0(name, "decodebin") == 0)
        static_cast<Worker *>(self)->connectDecoder(element);
}

// From a streaming thread. Those of earlier plays are gone with their streams.
void MelodyPipeline::Worker::connectDecoder(GstElement *decodebin)
{
    const std::lock_guard lock(decodersMutex);
    std::erase_if(decoders, [](const std::unique_ptr<Decoder> &decoder) { return decoder->gone(); });
    decoders.push_back(std::make_unique<Decoder>(
        decodebin, g_signal_connect(decodebin, "autoplug-select", G_CALLBACK(onAutoplugSelect), this)));
}

MelodyPipeline::Worker::Decoder::Decoder(GstElement *element, gulong handler) : m_handler(handler)
{
    g_weak_ref_init(&m_element, element);
}

MelodyPipeline::Worker::Decoder::~Decoder()
{
    g_weak_ref_clear(&m_element);
}

bool MelodyPipeline::Worker::Decoder::gone()
{
    GObject *element = static_cast<GObject *>(g_weak_ref_get(&m_element));
    if (element)
        g_object_unref(element);
    return !element;
}

void MelodyPipeline::Worker::Decoder::disconnect()
{
    if (GObject *element = static_cast<GObject *>(g_weak_ref_get(&m_element))) {
        g_signal_handler_disconnect(element, m_handler);
        g_object_unref(element);
    }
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
