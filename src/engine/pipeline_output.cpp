// The output a stream goes to (a sound server's, or whatever the system
// has, which may be a fake one), and the probe in front of it that says
// when the sound has reached it, and that it is heard.
#include "engine/pipeline_worker.h"

#include "engine/sound_level.h"

namespace {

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
    if ((info->type & (GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST)) && soundLevel::audible(pad, info))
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
