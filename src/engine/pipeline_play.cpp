// A play's start: from its file, from the melody made ready, or again from
// its start; and the melody made ready.
#include "engine/pipeline_worker.h"

#include "engine/fallback_tone.h"

#include <utility>

namespace {

QByteArray toneUri()
{
    return "data:audio/x-wav;base64," + fallbackToneWav().toBase64();
}

} // namespace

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
    heldFromMs = 0;
    outputHeld = false;
    reopenAtMs = 0;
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
        ? (uri = toneUri(), melody.close(), true)
        : fileUri(item.path, why);
    const bool goOn = found && !dead && !reopen && !ready.isEmpty() && uri == ready
        && (item.type == Item::Type::Tone || sameFile());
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
// first audible sample (a silent head is dropped on the way), its file
// open, its decoders (and a sound font) loaded, and holds it there, just
// before the output, whose server stays connected; its play then only lets
// it through. Held inside a paused output instead, it would come late:
// pulsesink's clock runs on while its stream waits corked, and the first
// sound would be placed that much later. What goes wrong meanwhile is left
// for the play to find and say.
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
    holdAt(preparedFile.uri());
}

// In place of a melody made ready that has nothing audible.
void MelodyPipeline::Worker::prepareTone()
{
    toReady();
    melody.close();
    preparedFile = {};
    uri = toneUri();
    holdAt(uri);
}

void MelodyPipeline::Worker::holdAt(const QByteArray &playUri)
{
    if (reopen) {
        gst_element_set_state(playbin, GST_STATE_NULL);
        openOutput();
    }
    if (!sink)
        return;
    held = false;
    head = Head::Skipping;
    headNs = 0;
    ++preparation;
    headProcessor = std::clock();
    spinsReported = false;
    holdProbe = addProbe(sink, GstPadProbeType(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM
                                               | GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                         onHeld, this);
    g_object_set(playbin, "uri", playUri.constData(), nullptr);
    // Paused for good: the output never gets to preroll while it is held.
    if (gst_element_set_state(playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        toReady();
        return;
    }
    preparedUri = uri;
    outputKept = true;
}

// What a streaming thread judged of the head of the melody made ready: it
// has nothing audible. Made ready, the tone takes its place; already
// played, its play fails, and the tone sounds.
void MelodyPipeline::Worker::unheard(const Item &item)
{
    if (item.attempt != preparation)
        return;
    const QString why = QString::fromUtf8(item.path);
    if (current.id == 0) {
        if (preparedUri.isEmpty() || !preparedFile.isOpen())
            return;
        reports->post({PipelineReport::Kind::Unheard, 0, why});
        prepareTone();
        return;
    }
    if (current.prepared && !current.answered) {
        current.answered = true;
        post(PipelineReport::Kind::Failed, why);
        toReady();
    }
}

// The melody made ready has reached neither its first audible sample nor
// its end, and has taken that much processor time meanwhile: its decoder
// spins, and the pipeline will not be let go.
bool MelodyPipeline::Worker::headSpins() const
{
    return !preparedUri.isEmpty() && current.id == 0 && head == Head::Skipping && !spinsReported
        && 1000.0 * double(std::clock() - headProcessor) / CLOCKS_PER_SEC > headProcessorMs;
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
