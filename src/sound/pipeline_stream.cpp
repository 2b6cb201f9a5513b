// What the stream does: the output it goes to, the elements plugged for
// it, its messages, and the sound that reaches the output.
#include "sound/pipeline_worker.h"

#include "sound/local_decoding.h"

#include <gst/audio/audio.h>
#include <gst/pbutils/pbutils.h>

#include <algorithm>
#include <cmath>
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

// Ready means connected to the server.
GstElement *readyPulseSink()
{
    GstElement *output = gst_element_factory_make("pulsesink", nullptr);
    if (!output)
        return nullptr;
    gst_object_ref_sink(output);
    if (gst_element_set_state(output, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(output, GST_STATE_NULL);
        gst_clear_object(&output);
    }
    return output;
}

// Quieter than -50 dBFS is not heard: a silent head, digital silence, dither.
constexpr double audibleLevel = 0.0031623;

// Whether any sample of the buffer is audible, whatever the format the
// output takes: unpacked, a chunk at a time, into 32-bit integers or doubles.
bool audible(GstPad *pad, GstBuffer *buffer)
{
    GstCaps *caps = gst_pad_get_current_caps(pad);
    GstAudioInfo info;
    const bool known = caps && gst_audio_info_from_caps(&info, caps) && GST_AUDIO_INFO_BPF(&info) > 0;
    gst_clear_caps(&caps);
    // What cannot be measured is taken for heard, as any sound was before.
    if (!known)
        return true;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return true;
    const GstAudioFormatInfo *format = info.finfo;
    const bool floats = format->unpack_format == GST_AUDIO_FORMAT_F64;
    const int channels = GST_AUDIO_INFO_CHANNELS(&info);
    const gsize frameBytes = gsize(GST_AUDIO_INFO_BPF(&info));
    constexpr gsize chunk = 1024;
    std::vector<double> doubles(floats ? chunk * gsize(channels) : 0);
    std::vector<gint32> integers(floats ? 0 : chunk * gsize(channels));
    const double least = audibleLevel * 2147483648.0;
    bool heard = false;
    for (gsize frame = 0, frames = map.size / frameBytes; frame < frames && !heard; frame += chunk) {
        const gsize count = std::min(chunk, frames - frame);
        const guint8 *from = map.data + frame * frameBytes;
        const gsize samples = count * gsize(channels);
        if (floats) {
            format->unpack_func(format, GST_AUDIO_PACK_FLAG_NONE, doubles.data(), from, gint(count));
            heard = std::any_of(doubles.cbegin(), doubles.cbegin() + gssize(samples),
                                [](double v) { return std::abs(v) > audibleLevel; });
        } else {
            format->unpack_func(format, GST_AUDIO_PACK_FLAG_NONE, integers.data(), from, gint(count));
            heard = std::any_of(integers.cbegin(), integers.cbegin() + gssize(samples),
                                [least](gint32 v) { return std::abs(double(v)) > least; });
        }
    }
    gst_buffer_unmap(buffer, &map);
    return heard;
}

bool audible(GstPad *pad, GstPadProbeInfo *info)
{
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER)
        return audible(pad, GST_PAD_PROBE_INFO_BUFFER(info));
    GstBufferList *list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
    for (guint i = 0; list && i < gst_buffer_list_length(list); ++i)
        if (audible(pad, gst_buffer_list_get(list, i)))
            return true;
    return false;
}

GstClockTime bufferDuration(GstBuffer *buffer)
{
    const GstClockTime duration = GST_BUFFER_DURATION(buffer);
    return GST_CLOCK_TIME_IS_VALID(duration) ? duration : 0;
}

} // namespace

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
        removeProbe(sinkProbe);
        gst_clear_object(&sink);
    }
    // First, so that the new output does not share a connection that is gone.
    if (connection) {
        gst_element_set_state(connection, GST_STATE_NULL);
        gst_clear_object(&connection);
    }
    GstElement *output = readyPulseSink();
    // playbin takes its sink down to NULL after every play, and pulsesink
    // then hangs up on the server. One more, kept ready, holds the
    // connection (pulsesink shares it within a process), so that a later
    // play does not connect again.
    if (output)
        connection = readyPulseSink();
    watchOutput = !output;
    if (!output) {
        output = gst_element_factory_make("autoaudiosink", nullptr);
        if (output)
            gst_object_ref_sink(output);
    }
    sink = output;
    // A fake output takes the sound and plays it to no one: nothing of it is heard.
    if (watchOutput && sink) {
        gst_element_set_state(sink, GST_STATE_READY);
        outputFake = isFakeOutput(sink);
    } else {
        outputFake = false;
    }
    if (sink)
        watch(sink);
}

// At start-up, so that an output that is missing is said then, not at the
// first alarm: autoaudiosink chooses what it plays into once made ready.
void MelodyPipeline::Worker::reportMissingOutput()
{
    if (!watchOutput || !sink)
        return;
    gst_element_set_state(sink, GST_STATE_READY);
    if (isFakeOutput(sink)) {
        reports->post({PipelineReport::Kind::OutputMissing, 0});
        // Opened anew, it finds a server or device that has come.
        reopen = true;
    }
}

void MelodyPipeline::Worker::watch(GstElement *output)
{
    sinkProbe = addProbe(output,
                         GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST
                                         | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                         onSinkData, this);
    g_object_set(playbin, "audio-sink", output, nullptr);
}

// Once a play, when its stream is ready: autoaudiosink has chosen by then.
void MelodyPipeline::Worker::checkOutput()
{
    if (current.outputChecked)
        return;
    current.outputChecked = true;
    if (watchOutput && isFakeOutput(sink)) {
        post(PipelineReport::Kind::OutputMissing);
        // Opened anew, it finds a server or device that has come.
        reopen = true;
    }
}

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

void MelodyPipeline::Worker::newPass()
{
    passStarted = false;
    passAudible = false;
    passHeard = false;
}

// From a streaming thread. The probe sits in front of the output: what came
// through it before is in the output once anything more comes.
void MelodyPipeline::Worker::noteHeard(GstPad *pad, GstPadProbeInfo *info)
{
    if (passHeard || outputFake)
        return;
    if (passAudible) {
        passHeard = true;
        // A melody made ready passed its segment before its play was asked for.
        const quint64 play = passPlay != 0 ? passPlay.load() : requested.load();
        reports->post({PipelineReport::Kind::Heard, play});
        return;
    }
    if ((info->type & (GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST)) && audible(pad, info))
        passAudible = true;
}

GstPadProbeReturn MelodyPipeline::Worker::onSinkData(GstPad *pad, GstPadProbeInfo *info, gpointer self)
{
    auto *worker = static_cast<Worker *>(self);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_SEGMENT) {
            worker->passPlay = worker->requested.load();
            worker->passNs = 0;
            worker->newPass();
        } else if (!worker->abandoned) {
            worker->noteHeard(pad, info);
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
    if (worker->outputHeld.exchange(false))
        worker->push({Item::Type::LetGo, worker->requested});
    worker->flowedMs = nowMs();
    ++worker->progress;
    if (!worker->passStarted.exchange(true))
        worker->reports->post({PipelineReport::Kind::Started, worker->passPlay});
    worker->noteHeard(pad, info);
    return GST_PAD_PROBE_OK;
}

// The melody made ready stops before the output, at the description of its
// sound, which comes once its first sound is decoded; the output would open
// its stream on it.
GstPadProbeReturn MelodyPipeline::Worker::onHeld(GstPad *, GstPadProbeInfo *info, gpointer self)
{
    if ((info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)
        && GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_CAPS)
        return GST_PAD_PROBE_PASS;
    auto *worker = static_cast<Worker *>(self);
    if (!worker->held.exchange(true))
        worker->reports->post({PipelineReport::Kind::Prepared, 0});
    return GST_PAD_PROBE_OK;
}

// No sound flows. A sound server that stops answering holds what came last
// inside the output (the player's own bound deals with that); with nothing
// inside it, or prerolled and left paused, nothing will move it on.
bool MelodyPipeline::Worker::stuck()
{
    GstState state = GST_STATE_VOID_PENDING;
    if (gst_element_get_state(playbin, &state, nullptr, 0) == GST_STATE_CHANGE_SUCCESS && state != GST_STATE_PLAYING)
        return true;
    GstPad *pad = sink ? gst_element_get_static_pad(sink, "sink") : nullptr;
    if (!pad)
        return true;
    const bool idle = GST_PAD_STREAM_TRYLOCK(pad);
    if (idle)
        GST_PAD_STREAM_UNLOCK(pad);
    gst_object_unref(pad);
    return idle;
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
