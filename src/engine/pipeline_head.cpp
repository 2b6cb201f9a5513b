// The head of the melody made ready: its silence (an encoder's delay, a
// MIDI file's first rest) is dropped before the output, and the hold keeps
// its first audible sample there until its play. A head with nothing
// audible within its bound is judged unheard.
//
// The output's pad holds the stream. Until the first audible sample, the
// events that describe the stream are dropped there: they stay pending on
// the pad before it, and are sent again before each buffer, so that the
// buffers reach that pad's probe, which drops the silent ones. The first
// audible one moves the stream's running time back to itself and lets the
// events go on, which the hold then keeps.
#include "engine/pipeline_worker.h"

#include "engine/sound_level.h"

GstPadProbeReturn MelodyPipeline::Worker::onHeld(GstPad *pad, GstPadProbeInfo *info, gpointer self)
{
    auto *worker = static_cast<Worker *>(self);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
        if (worker->head == Head::Skipping && !worker->holdEvent(pad, event))
            return GST_PAD_PROBE_DROP;
        if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
            return GST_PAD_PROBE_PASS;
    }
    // At the description of its sound, or at a buffer come by another way.
    if (!worker->held.exchange(true))
        worker->reports->post({PipelineReport::Kind::Prepared, 0});
    return GST_PAD_PROBE_OK;
}

// While the head is skipped: whether the event goes on to the hold.
bool MelodyPipeline::Worker::holdEvent(GstPad *pad, GstEvent *event)
{
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_FLUSH_START:
    case GST_EVENT_FLUSH_STOP:
        return true;
    case GST_EVENT_EOS:
        headUnheard("nothing of it is audible");
        return false;
    default:
        break;
    }
    const std::lock_guard lock(headMutex);
    if (!headProbe.pad) {
        headProbe.pad = gst_pad_get_peer(pad);
        if (headProbe.pad)
            headProbe.id = gst_pad_add_probe(
                headProbe.pad,
                GstPadProbeType(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                onHead, this, nullptr);
    }
    // With nothing upstream to drop the silence, the head is held as it comes.
    if (!headProbe.pad) {
        head = Head::Audible;
        return true;
    }
    return false;
}

// From a streaming thread, on the pad before the output.
GstPadProbeReturn MelodyPipeline::Worker::onHead(GstPad *pad, GstPadProbeInfo *info, gpointer self)
{
    auto *worker = static_cast<Worker *>(self);
    const Head now = worker->head;
    if (now == Head::Audible)
        return GST_PAD_PROBE_PASS;
    // Judged unheard: the streaming thread waits here, decoding no more.
    if (now == Head::Unheard || worker->abandoned)
        return GST_PAD_PROBE_OK;
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (const std::optional<gsize> frame = soundLevel::audibleFrom(pad, buffer)) {
            // Its silent frames too are left out.
            buffer = soundLevel::cutBefore(pad, buffer, *frame);
            GST_PAD_PROBE_INFO_DATA(info) = buffer;
            worker->startAt(pad, buffer);
            return GST_PAD_PROBE_PASS;
        }
        worker->headNs += qint64(soundLevel::length(pad, buffer));
    } else if (GstBufferList *list = GST_PAD_PROBE_INFO_BUFFER_LIST(info)) {
        // A list is let through whole from its first audible buffer.
        for (guint i = 0; i < gst_buffer_list_length(list); ++i) {
            GstBuffer *buffer = gst_buffer_list_get(list, i);
            if (soundLevel::audibleFrom(pad, buffer)) {
                worker->startAt(pad, buffer);
                return GST_PAD_PROBE_PASS;
            }
            worker->headNs += qint64(soundLevel::length(pad, buffer));
        }
    }
    if (worker->head == Head::Skipping && worker->headNs > worker->silentHeadNs) {
        worker->headUnheard(
            QStringLiteral("nothing of it is audible in its first %1 s").arg(worker->silentHeadNs / GST_SECOND).toUtf8());
        return GST_PAD_PROBE_OK;
    }
    return GST_PAD_PROBE_DROP;
}

// The stream's running time starts at the buffer, so that the output
// plays it at once.
void MelodyPipeline::Worker::startAt(GstPad *pad, GstBuffer *buffer)
{
    if (GST_BUFFER_PTS_IS_VALID(buffer)) {
        if (GstEvent *event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
            const GstSegment *segment = nullptr;
            gst_event_parse_segment(event, &segment);
            if (segment->format == GST_FORMAT_TIME) {
                const GstClockTime at = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
                if (GST_CLOCK_TIME_IS_VALID(at))
                    gst_pad_set_offset(pad, -gint64(at));
            }
            gst_event_unref(event);
        }
    }
    head = Head::Audible;
}

void MelodyPipeline::Worker::headUnheard(const QByteArray &why)
{
    Head skipping = Head::Skipping;
    if (head.compare_exchange_strong(skipping, Head::Unheard))
        push({Item::Type::Unheard, 0, why, nullptr, preparation});
}

// Once the streaming threads are stopped: the next stream starts as it comes.
void MelodyPipeline::Worker::releaseHead()
{
    head = Head::Audible;
    const std::lock_guard lock(headMutex);
    if (headProbe.pad)
        gst_pad_set_offset(headProbe.pad, 0);
    removeProbe(headProbe);
}
