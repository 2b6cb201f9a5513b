// A play's start: from its file, from the melody made ready, or again from
// its start; and the melody made ready.
#include "engine/pipeline_worker.h"

#include "engine/fallback_tone.h"

// The one place where a play's state begins.
void MelodyPipeline::Worker::beginPlay(const Item &item, bool keepRefusal)
{
    requested = item.play;
    if (item.type == Item::Type::Repeat && current.id != 0) {
        // The same stream again: what is known of it and its output holds.
        current.id = item.play;
        current.answered = false;
        return;
    }
    current = {item.play};
    // What was refused while the melody was made ready still holds.
    if (keepRefusal)
        return;
    const std::lock_guard lock(refusedMutex);
    refused.clear();
}

// The file's URI; false, with why, for what must not be opened at all.
// The file is opened here, once: GStreamer opens what was checked.
bool MelodyPipeline::Worker::fileUri(const QByteArray &path, QString &why)
{
    const char *name = path.constData();
    if (!melody.open(path, why))
        return false;
    GError *error = nullptr;
    gchar *found = gst_filename_to_uri(name, &error);
    if (!found) {
        why = QString::fromUtf8(error ? error->message : "no file URI");
        g_clear_error(&error);
        return false;
    }
    uri = found;
    g_free(found);
    return true;
}

void MelodyPipeline::Worker::startPlay(const Item &item)
{
    const QByteArray ready = preparedUri;
    QString why;
    const bool found = item.type == Item::Type::Tone
        ? (uri = "data:audio/x-wav;base64," + fallbackToneWav().toBase64(), melody.close(), true)
        : fileUri(item.path, why);
    const bool goOn = found && !dead && !reopen && !ready.isEmpty() && uri == ready && sameFile();
    beginPlay(item, goOn);
    if (dead) {
        post(PipelineReport::Kind::Dead);
        return;
    }
    if (goOn && goPrepared())
        return;
    toReady();
    if (!found) {
        current.answered = true;
        post(PipelineReport::Kind::Failed, why);
        return;
    }
    startPipeline();
}

// Only while nothing plays: the one playbin takes the melody as far as its
// first sound, its file open, its decoders (and a sound font) loaded, and
// holds it there, just before the output, whose server stays connected;
// its play then only lets it through. Held inside a paused output instead,
// it would come late: pulsesink's clock runs on while its stream waits
// corked, and the first sound would be placed that much later. What goes
// wrong meanwhile is left for the play to find and say.
void MelodyPipeline::Worker::prepare(const Item &item)
{
    if (dead || !playbin || current.id != 0)
        return;
    QString why;
    if (!fileUri(item.path, why)) {
        toReady();
        return;
    }
    if (uri == preparedUri && sameFile())
        return;
    requested = 0;
    toReady();
    // What is made ready is this file: one put in its place later is played afresh.
    preparedFile = std::move(melody);
    if (reopen) {
        gst_element_set_state(playbin, GST_STATE_NULL);
        openOutput();
    }
    if (!sink)
        return;
    held = false;
    holdProbe = addProbe(sink, GstPadProbeType(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM
                                               | GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                         onHeld, this);
    g_object_set(playbin, "uri", preparedFile.uri().constData(), nullptr);
    // Paused for good: the output never gets to preroll while it is held.
    if (gst_element_set_state(playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        toReady();
        return;
    }
    preparedUri = uri;
    outputKept = true;
}

// The file opened for this play is the one made ready, unchanged.
bool MelodyPipeline::Worker::sameFile() const
{
    return melody.sameAs(preparedFile);
}

// The melody made ready goes on to the output.
bool MelodyPipeline::Worker::goPrepared()
{
    current.prepared = true;
    current.repeating = false;
    ++current.attempt;
    newPass();
    preparedUri.clear();
    removeProbe(holdProbe);
    if (gst_element_set_state(playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        current.prepared = false;
        return false;
    }
    flowedMs = nowMs();
    return true;
}

void MelodyPipeline::Worker::startPipeline()
{
    if (reopen) {
        gst_element_set_state(playbin, GST_STATE_NULL);
        openOutput();
    }
    // The open melody, or the tone.
    g_object_set(playbin, "uri", melody.isOpen() ? melody.uri().constData() : uri.constData(), nullptr);
    current.repeating = false;
    ++current.attempt;
    // Nothing of this pass has sounded yet: an output that fails now may be retried.
    newPass();
    if (gst_element_set_state(playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        push({Item::Type::StartFailed, current.id, {}, nullptr, current.attempt});
    outputKept = true;
    flowedMs = nowMs();
}

void MelodyPipeline::Worker::repeatPlay(const Item &item)
{
    beginPlay(item);
    if (dead) {
        post(PipelineReport::Kind::Dead);
        return;
    }
    if (gst_element_seek_simple(playbin, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, 0)) {
        current.repeating = true;
        flowedMs = nowMs();
        return;
    }
    toReady();
    startPipeline();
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
