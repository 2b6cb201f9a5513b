#include "engine/pipeline_worker.h"

#include "platform/free_memory.h"
#include "engine/gst_startup.h"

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
        handle(item);
        ++progress;
    }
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
        if (items.empty() && !meantToSound() && head == Head::Skipping && !preparedUri.isEmpty() && !spinsReported) {
            // The head of the melody made ready is watched for a decoder that spins.
            if (!wake.wait_for(lock, std::chrono::milliseconds(250), [this] { return !items.empty(); }) && headSpins()) {
                spinsReported = true;
                return {Item::Type::Spins};
            }
            continue;
        } else if (items.empty() && !meantToSound()) {
            wake.wait(lock, [this] { return !items.empty(); });
        } else if (items.empty()) {
            const qint64 dueMs = reopenAtMs != 0 ? std::min(flowedMs + stuckMs, reopenAtMs) : flowedMs + stuckMs;
            const std::chrono::steady_clock::time_point due{std::chrono::milliseconds(dueMs)};
            if (wake.wait_until(lock, due, [this] { return !items.empty(); }))
                continue;
            if (reopenAtMs != 0 && nowMs() >= reopenAtMs) {
                reopenAtMs = 0;
                return {Item::Type::Reopen, current.id};
            }
            if (nowMs() - flowedMs < stuckMs) {
                heldFromMs = 0;
                continue;
            }
            // Until a stream's first sound reaches the output, its play is the
            // player's to give up: the output may be waiting on its server.
            bool isStuck = false;
            if (current.repeating || (passPlay == current.id && passStarted)) {
                lock.unlock();
                isStuck = stuck();
                // Not stuck: its output holds the sound.
                if (!isStuck && heldFromMs == 0)
                    heldFromMs = flowedMs;
                if (!isStuck && nowMs() - heldFromMs >= heldAnewMs)
                    outputHeld = true;
                lock.lock();
            }
            if (isStuck && items.empty())
                return {Item::Type::Stuck, current.id};
            flowedMs = nowMs();
            continue;
        }
        Item item = std::move(items.front());
        items.pop_front();
        if (!overtaken(item, items))
            return item;
    }
}

bool MelodyPipeline::Worker::meantToSound() const
{
    return playbin && current.id != 0 && !current.answered && !dead && !abandoned;
}

// A play followed by another play or a stop would only be undone at once;
// behind a held output it would sound for a moment when let go.
bool MelodyPipeline::Worker::overtaken(const Item &item, const std::deque<Item> &later)
{
    using enum Item::Type;
    if (item.type == Prepare || item.type == PrepareTone)
        return std::any_of(later.cbegin(), later.cend(), [](const Item &next) {
            return next.type == Play || next.type == Tone || next.type == Stop || next.type == Prepare
                || next.type == PrepareTone || next.type == Quit;
        });
    if (item.type != Play && item.type != Tone && item.type != Repeat)
        return false;
    return std::any_of(later.cbegin(), later.cend(), [](const Item &next) {
        return next.type == Play || next.type == Tone || next.type == Stop || next.type == Quit;
    });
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
    case Item::Type::Prepare:
        prepare(item);
        break;
    case Item::Type::PrepareTone:
        if (!dead && playbin && current.id == 0)
            prepareTone();
        break;
    case Item::Type::Stop:
        requested = 0;
        current = {};
        toReady();
        freeMemory::giveBack();
        break;
    case Item::Type::Message:
        handleMessage(item.message);
        gst_message_unref(item.message);
        break;
    case Item::Type::StartFailed:
        if (item.play == current.id && item.attempt == current.attempt && current.id != 0 && !current.answered) {
            // playsink drops the error of a kept output that cannot open again.
            if (retryOutput())
                break;
            current.answered = true;
            post(PipelineReport::Kind::Failed, QStringLiteral("GStreamer could not start playing"));
            toReady();
        }
        break;
    case Item::Type::Refused:
        // Refused while it was made ready: its play finds out why.
        if (item.play == 0 && current.id == 0) {
            toReady();
            break;
        }
        if ((item.play == current.id || (item.play == 0 && current.prepared)) && current.id != 0 && !current.answered) {
            current.answered = true;
            post(PipelineReport::Kind::Failed, QString::fromUtf8(item.path));
            gst_element_set_state(playbin, GST_STATE_NULL);
            dropMessages();
        }
        break;
    case Item::Type::Stuck:
        if (item.play == current.id && current.id != 0 && !current.answered) {
            current.answered = true;
            post(PipelineReport::Kind::Stuck);
        }
        break;
    case Item::Type::Unheard:
        unheard(item);
        break;
    case Item::Type::Spins:
        reports->post({PipelineReport::Kind::Spins, 0,
                       QStringLiteral("it takes the processor and yields no sound")});
        break;
    case Item::Type::LetGo:
        // A sound server held a while (PulseAudio) drops what the same
        // stream sends next, and plays silence for seconds. Once it has
        // caught up on the time it missed, a stream of an output opened
        // anew is heard at once.
        if (item.play == current.id && current.id != 0 && !current.answered)
            reopenAtMs = nowMs() + catchUpMs;
        break;
    case Item::Type::Reopen:
        if (item.play == current.id && current.id != 0 && !current.answered) {
            post(PipelineReport::Kind::Warning, QStringLiteral("the sound output held the sound for a while; "
                                                               "it starts again on the output opened anew"));
            reopen = true;
            toReady();
            startPipeline();
        }
        break;
    case Item::Type::Ping:
        reports->post({PipelineReport::Kind::Pong, item.play});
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
    elementSetup = g_signal_connect(playbin, "element-setup", G_CALLBACK(onElementSetup), this);
    if (GstElement *check = gst_element_factory_make("identity", nullptr)) {
        capsProbe = addProbe(check, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, onDecodedCaps, this);
        g_object_set(playbin, "audio-filter", check, nullptr);
    }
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
    if (reopen) {
        openOutput();
        if (reportDecoders)
            reportMissingOutput();
    }
    gst_element_set_state(playbin, GST_STATE_READY);
}

void MelodyPipeline::Worker::toReady()
{
    preparedUri.clear();
    if (!playbin)
        return;
    gst_element_set_state(playbin, GST_STATE_READY);
    // Only now: the output's pad, made inactive, has let the held stream go.
    removeProbe(holdProbe);
    releaseHead();
    // What the previous stream left is no longer news.
    dropMessages();
}

// The messages are let go outside the lock: the last reference to an
// element may go with them, and no lock of ours is held inside GStreamer.
void MelodyPipeline::Worker::dropMessages()
{
    std::vector<GstMessage *> dropped;
    {
        const std::lock_guard lock(mutex);
        std::erase_if(items, [&dropped](const Item &item) {
            if (item.type != Item::Type::Message)
                return false;
            dropped.push_back(item.message);
            return true;
        });
    }
    for (GstMessage *message : dropped)
        gst_message_unref(message);
}

void MelodyPipeline::Worker::teardown()
{
    if (playbin) {
        gst_element_set_state(playbin, GST_STATE_NULL);
        unhook();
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
    dropMessages();
}

GstBusSyncReply MelodyPipeline::Worker::onBusMessage(GstBus *, GstMessage *message, gpointer self)
{
    {
        // Under the lock every command is handed over with, so that what the
        // window thread set up is seen to come first: GStreamer makes the
        // streaming threads that post here out of ThreadSanitizer's sight.
        const std::lock_guard lock(static_cast<Worker *>(self)->mutex);
        ++static_cast<Worker *>(self)->progress;
    }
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
    std::thread([worker = m_worker] { worker->run(); }).detach();
}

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

void MelodyPipeline::prepare(const QByteArray &path)
{
    m_worker->push({Worker::Item::Type::Prepare, 0, path});
}

void MelodyPipeline::prepareTone()
{
    m_worker->push({Worker::Item::Type::PrepareTone});
}

void MelodyPipeline::ping(quint64 number)
{
    m_worker->push({Worker::Item::Type::Ping, number});
}

void MelodyPipeline::abandon()
{
    m_worker->abandoned = true;
    // An idle thread ends at once; a held one once it is let go.
    m_worker->push({Worker::Item::Type::Quit});
}

bool MelodyPipeline::ended() const
{
    const std::lock_guard lock(m_worker->mutex);
    return m_worker->finished;
}

quint64 MelodyPipeline::progress() const
{
    return m_worker->progress;
}
