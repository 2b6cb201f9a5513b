/*
 * Plays one melody at a time through a GStreamer playbin, on a detached thread that shares
 * ownership of its Worker. The public calls only put items in a queue; the thread takes them in
 * next(), acts on them in handle() and posts its results as reports carrying the play's number.
 * GStreamer's bus messages join the same queue, so they are acted on in turn with the commands.
 * The mutex guards the queue and the finished flag.
 */
#include "sound/pipeline_worker.h"

#include "platform/free_memory.h"
#include "sound/fallback_tone.h"
#include "sound/gst_startup.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// playbin's "flags": audio only (a melody file holding video must not open
// a window), with its own volume element.
constexpr guint playFlagAudio = 1u << 1;
constexpr guint playFlagSoftVolume = 1u << 4;

} // namespace

void MelodyPipeline::Worker::run()
{
    QString error;
    if (!gstStartup::start(error)) {
        reports->post({PipelineReport::Kind::Warning, 0,
                       QStringLiteral("GStreamer cannot start (%1); no melody will sound").arg(error)});
        // The thread goes on without GStreamer, so that later plays are still answered, with Dead.
        dead = true;
    } else {
        if (reportDecoders)
            for (const QString &line : gstStartup::missingDecoders())
                reports->post({PipelineReport::Kind::Warning, 0, line});
        // Readying the output waits on a sound server that does not answer.
        busySince = nowMs();
        build();
        busySince = 0;
    }
    for (;;) {
        const Item item = next();
        if (item.type == Item::Type::Quit || abandoned)
            break;
        // Zero means idle, so busyMs() measures only the time spent on one item, not the wait for
        // it.
        busySince = nowMs();
        handle(item);
        busySince = 0;
        ++progress;
    }
    // The teardown comes before finished is set, so whoever waits for the end also waits for the
    // output to be released.
    teardown();
    {
        const std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_all();
    if (abandoned)
        reports->post({PipelineReport::Kind::Released});
}

// The next command or message; while a play is meant to sound, waiting for
// it doubles as the watch over the sound's flow.
MelodyPipeline::Worker::Item MelodyPipeline::Worker::next()
{
    std::unique_lock lock(mutex);
    for (;;) {
        if (items.empty() && !meantToSound()) {
            wake.wait(lock, [this] { return !items.empty(); });
        } else if (items.empty()) {
            // The deadline is made straight from flowedMs, which moves while sound flows. With
            // flowedMs 10000 and stuckMs 3000 it is 13000; if sound passed at 12500, only 500 ms
            // have gone by then, and the loop waits again until 15500.
            const std::chrono::steady_clock::time_point due{std::chrono::milliseconds(flowedMs + stuckMs)};
            if (wake.wait_until(lock, due, [this] { return !items.empty(); }) || nowMs() - flowedMs < stuckMs)
                continue;
            // Until a stream's first sound reaches the output, its play is the
            // player's to give up: the output may be waiting on its server.
            bool isStuck = false;
            if (repeating || (passPlay == play && passStarted)) {
                // GStreamer is asked without the lock, so that its threads can go on queueing
                // messages. That is why items is looked at again afterwards: anything that came
                // meanwhile goes first.
                lock.unlock();
                isStuck = stuck();
                lock.lock();
            }
            if (isStuck && items.empty())
                return {Item::Type::Stuck, play};
            flowedMs = nowMs();
            continue;
        }
        Item item = std::move(items.front());
        items.pop_front();
        // An overtaken play is dropped here without a report. With Play 5, Play 6 and Stop queued,
        // both plays are dropped and Stop is returned.
        if (!overtaken(item, items))
            return item;
    }
}

bool MelodyPipeline::Worker::meantToSound() const
{
    return playbin && play != 0 && !answered && !dead && !abandoned;
}

// A play followed by another play or a stop would only be undone at once;
// behind a held output it would sound for a moment when let go.
bool MelodyPipeline::Worker::overtaken(const Item &item, const std::deque<Item> &later)
{
    using enum Item::Type;
    if (item.type != Play && item.type != Tone && item.type != Repeat)
        return false;
    return std::any_of(later.cbegin(), later.cend(), [](const Item &next) {
        // Repeat does not count as overtaking: it reuses the uri that the play before it sets.
        return next.type == Play || next.type == Tone || next.type == Stop || next.type == Quit;
    });
}

// The answered flag keeps a play from getting a second result: once it is set, a later
// StartFailed, Refused or Stuck for that play is passed over.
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
        freeMemory::giveBack();
        break;
    case Item::Type::Message:
        handleMessage(item.message);
        // The bus handler passed its reference on with the item; this gives it back.
        gst_message_unref(item.message);
        break;
    case Item::Type::StartFailed:
        // A retry raises attempt under the same play number. A StartFailed queued by attempt 3
        // must not end attempt 4, which may be playing well.
        if (item.attempt == attempt && play != 0 && !answered) {
            // playsink drops the error of a kept output that cannot open again.
            if (retryOutput())
                break;
            answered = true;
            post(PipelineReport::Kind::Failed, QStringLiteral("GStreamer could not start playing"));
            toReady();
        }
        break;
    case Item::Type::Refused:
        if (item.play == play && play != 0 && !answered) {
            answered = true;
            // For a refusal, path carries the reason, not a file name.
            post(PipelineReport::Kind::Failed, QString::fromUtf8(item.path));
            // The state change stops the streaming threads first, so that dropMessages() also
            // catches the last of what they queued.
            gst_element_set_state(playbin, GST_STATE_NULL);
            dropMessages();
        }
        break;
    case Item::Type::Stuck:
        if (item.play == play && play != 0 && !answered) {
            answered = true;
            post(PipelineReport::Kind::Stuck);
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
    // A new element comes with a floating reference; sinking it makes the worker an owner, until
    // teardown() lets go.
    gst_object_ref_sink(playbin);
    g_object_set(playbin, "flags", playFlagAudio | playFlagSoftVolume, nullptr);
    g_signal_connect(playbin, "element-setup", G_CALLBACK(onElementSetup), this);
    // identity passes the sound on unchanged. It is there for its sink pad, where the probe sees
    // the caps of the decoded sound and can refuse its rate.
    if (GstElement *check = gst_element_factory_make("identity", nullptr)) {
        GstPad *pad = gst_element_get_static_pad(check, "sink");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, onDecodedCaps, this, nullptr);
        gst_object_unref(pad);
        g_object_set(playbin, "audio-filter", check, nullptr);
    }
    GstBus *bus = gst_element_get_bus(playbin);
    gst_bus_set_sync_handler(bus, onBusMessage, this, nullptr);
    gst_object_unref(bus);
    // An output from the factory is used as it is, and clearing reopen passes over openOutput()
    // below.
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

void MelodyPipeline::Worker::startPlay(const Item &item)
{
    requested = item.play;
    play = item.play;
    answered = false;
    repeating = false;
    // Reset here and not in startPipeline(), which the retry itself calls; otherwise a dead output
    // would be retried without end.
    retried = false;
    outputChecked = false;
    missingPlugin.clear();
    {
        // The streaming threads write the refusal while they choose decoders, hence a lock of its
        // own.
        const std::lock_guard lock(refusedMutex);
        refused.clear();
    }
    if (dead) {
        post(PipelineReport::Kind::Dead);
        return;
    }
    toReady();
    if (item.type == Item::Type::Tone) {
        // As a data URI the tone takes the same path through playbin as a file, and needs nothing
        // on disk.
        uri = "data:audio/x-wav;base64," + fallbackToneWav().toBase64();
    } else {
        // A path that does not exist passes this test and fails in playbin, which gives the
        // reason. Links are followed, so a link to a regular file is accepted.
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

// Starts whatever uri holds, for a new play, a repeat that could not seek, or a retry with a new
// output. Callers bring playbin to ready first.
void MelodyPipeline::Worker::startPipeline()
{
    if (reopen) {
        gst_element_set_state(playbin, GST_STATE_NULL);
        openOutput();
    }
    g_object_set(playbin, "uri", uri.constData(), nullptr);
    repeating = false;
    ++attempt;
    // Nothing of this pass has sounded yet: an output that fails now may be retried.
    passStarted = false;
    // Queued, not handled at once: an error message already in the queue goes first and gives the
    // real reason, after which this item finds the play answered.
    if (gst_element_set_state(playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        push({Item::Type::StartFailed, play, {}, nullptr, attempt});
    outputKept = true;
    // The watch counts from here, so a slow start has the full stuckMs before it is looked into.
    flowedMs = nowMs();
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
    // A flushing seek to the start keeps the decoders and the output open. A stream that cannot
    // seek is started afresh below, from the same uri.
    if (gst_element_seek_simple(playbin, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, 0)) {
        repeating = true;
        flowedMs = nowMs();
        return;
    }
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

// Queued messages carry no play number, so a stale one could be taken for the next play's.
// StartFailed and Refused stay, since handle() checks them against the current play.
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

void MelodyPipeline::Worker::teardown()
{
    if (playbin) {
        // GStreamer wants an element in NULL before its last reference goes. This also ends the
        // streaming threads, which hold pointers to the worker.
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
    if (connection) {
        gst_element_set_state(connection, GST_STATE_NULL);
        gst_clear_object(&connection);
    }
    const std::lock_guard lock(mutex);
    // Messages still waiting hold references that nobody else would release.
    for (const Item &item : items)
        if (item.message)
            gst_message_unref(item.message);
    items.clear();
}

// Runs on whichever thread posts the message, so it only queues the kinds handleMessage() may act
// on and releases the others. With everything dropped, nothing piles up on the bus itself.
GstBusSyncReply MelodyPipeline::Worker::onBusMessage(GstBus *, GstMessage *message, gpointer self)
{
    ++static_cast<Worker *>(self)->progress;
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

MelodyPipeline::MelodyPipeline(SinkFactory makeSink, std::shared_ptr<PipelineReports> reports, bool reportDecoders,
                               const PlayerTimings &timings)
    : m_worker(std::make_shared<Worker>(std::move(makeSink), std::move(reports), reportDecoders, timings))
{
    // The thread's own shared pointer keeps the worker alive when the MelodyPipeline goes first.
    std::thread([worker = m_worker] { worker->run(); }).detach();
}

// Waits for the thread at most endWaitMs, so that a held output cannot block the caller for ever.
// After that the worker is marked abandoned and cleans up by itself once it is let go.
MelodyPipeline::~MelodyPipeline()
{
    m_worker->push({Worker::Item::Type::Quit});
    if (m_worker->abandoned)
        return;
    std::unique_lock lock(m_worker->mutex);
    const auto endWait = std::chrono::milliseconds(m_worker->endWaitMs);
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
    // Set before Quit is queued, so that the thread sees it when it wakes, and leaves even if
    // another item comes first.
    m_worker->abandoned = true;
    // An idle thread ends at once; a held one once it is let go.
    m_worker->push({Worker::Item::Type::Quit});
}

bool MelodyPipeline::ended() const
{
    const std::lock_guard lock(m_worker->mutex);
    return m_worker->finished;
}

// The count goes up with items handled, bus messages and sound reaching the output. Only a change
// between two readings tells anything.
quint64 MelodyPipeline::progress() const
{
    return m_worker->progress;
}

qint64 MelodyPipeline::busyMs() const
{
    // Read once, since the thread may reset it to 0 at any moment; a second read could then give
    // the whole clock value as busy time. With 5000 here and the clock at 5800, the result is 800.
    const qint64 since = m_worker->busySince;
    return since == 0 ? 0 : Worker::nowMs() - since;
}
