/*
 * Finds where sound begins in raw audio buffers, cuts off what comes before and tells how long a
 * buffer lasts. Sizes and times are worked out from the caps currently set on the pad, so they can
 * be told only once a format is negotiated there. The frame that audibleFrom() finds is what
 * cutBefore() takes, with the same pad and buffer. No state is kept between calls.
 */
#include "engine/sound_level.h"

#include <gst/audio/audio.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Quieter than -50 dBFS is not heard: a silent head, digital silence, dither.
constexpr double audibleLevel = 0.0031623;

bool padInfo(GstPad *pad, GstAudioInfo &info)
{
    GstCaps *caps = gst_pad_get_current_caps(pad);
    const bool known = caps && gst_audio_info_from_caps(&info, caps) && GST_AUDIO_INFO_BPF(&info) > 0
        && GST_AUDIO_INFO_RATE(&info) > 0;
    // The info holds its own values by now, so the caps can go; clearing also accepts the null of
    // a pad without caps.
    gst_clear_caps(&caps);
    return known;
}

} // namespace

namespace soundLevel {

// Whatever the format the output takes: unpacked, a chunk at a time, into
// 32-bit integers or doubles.
std::optional<gsize> audibleFrom(GstPad *pad, GstBuffer *buffer)
{
    GstAudioInfo info;
    if (!padInfo(pad, info))
        return 0;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return 0;
    const GstAudioFormatInfo *format = info.finfo;
    // GStreamer unpacks each format to one wide type: F64 for floating point, a 32-bit integer for
    // plain integer samples. Only the matching vector gets room.
    const bool floats = format->unpack_format == GST_AUDIO_FORMAT_F64;
    const int channels = GST_AUDIO_INFO_CHANNELS(&info);
    const gsize frameBytes = gsize(GST_AUDIO_INFO_BPF(&info));
    constexpr gsize chunk = 1024;
    std::vector<double> doubles(floats ? chunk * gsize(channels) : 0);
    std::vector<gint32> integers(floats ? 0 : chunk * gsize(channels));
    // The same level on the 32-bit integer scale: 0.0031623 * 2^31 is about 6790987.
    const double least = audibleLevel * 2147483648.0;
    std::optional<gsize> first;
    for (gsize frame = 0, frames = map.size / frameBytes; frame < frames && !first; frame += chunk) {
        const gsize count = std::min(chunk, frames - frame);
        const guint8 *from = map.data + frame * frameBytes;
        const gsize samples = count * gsize(channels);
        gsize at = samples;
        if (floats) {
            format->unpack_func(format, GST_AUDIO_PACK_FLAG_NONE, doubles.data(), from, gint(count));
            at = gsize(std::find_if(doubles.cbegin(), doubles.cbegin() + gssize(samples),
                                    [](double v) { return std::abs(v) > audibleLevel; })
                       - doubles.cbegin());
        } else {
            format->unpack_func(format, GST_AUDIO_PACK_FLAG_NONE, integers.data(), from, gint(count));
            at = gsize(std::find_if(integers.cbegin(), integers.cbegin() + gssize(samples),
                                    [least](gint32 v) { return std::abs(double(v)) > least; })
                       - integers.cbegin());
        }
        // The index counts samples across channels, so dividing gives the frame. In stereo, index
        // 7 of the second chunk is frame 1024 + 7 / 2 = 1027.
        if (at < samples)
            first = frame + at / gsize(channels);
    }
    gst_buffer_unmap(buffer, &map);
    return first;
}

// Takes over the caller's reference: the buffer comes back itself, or is released in exchange for
// a new one. A cut at or past the end also returns it whole, so the result is never empty.
GstBuffer *cutBefore(GstPad *pad, GstBuffer *buffer, gsize frame)
{
    GstAudioInfo info;
    const gsize size = gst_buffer_get_size(buffer);
    if (frame == 0 || !padInfo(pad, info) || frame * gsize(GST_AUDIO_INFO_BPF(&info)) >= size)
        return buffer;
    const gsize bytes = frame * gsize(GST_AUDIO_INFO_BPF(&info));
    // At 48000 Hz and 4 bytes a frame, frame 4800 drops 19200 bytes and moves the time by 100 ms.
    const GstClockTime cut = gst_util_uint64_scale_int(frame, GST_SECOND, GST_AUDIO_INFO_RATE(&info));
    GstBuffer *rest = gst_buffer_copy_region(buffer, GST_BUFFER_COPY_ALL, bytes, size - bytes);
    // A region that starts past byte 0 gets no timestamps from the copy, so they are set here.
    if (GST_BUFFER_PTS_IS_VALID(buffer))
        GST_BUFFER_PTS(rest) = GST_BUFFER_PTS(buffer) + cut;
    GST_BUFFER_DTS(rest) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(rest) = GST_BUFFER_DURATION_IS_VALID(buffer) && GST_BUFFER_DURATION(buffer) > cut
        ? GST_BUFFER_DURATION(buffer) - cut
        : GST_CLOCK_TIME_NONE;
    GST_BUFFER_FLAG_SET(rest, GST_BUFFER_FLAG_DISCONT);
    gst_buffer_unref(buffer);
    return rest;
}

bool audible(GstPad *pad, GstPadProbeInfo *info)
{
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER)
        return audibleFrom(pad, GST_PAD_PROBE_INFO_BUFFER(info)).has_value();
    GstBufferList *list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
    // A list counts as audible at its first audible buffer; a missing or empty one is silent.
    for (guint i = 0; list && i < gst_buffer_list_length(list); ++i)
        if (audibleFrom(pad, gst_buffer_list_get(list, i)))
            return true;
    return false;
}

GstClockTime length(GstPad *pad, GstBuffer *buffer)
{
    if (GST_BUFFER_DURATION_IS_VALID(buffer))
        return GST_BUFFER_DURATION(buffer);
    GstAudioInfo info;
    if (!padInfo(pad, info))
        return 0;
    return gst_util_uint64_scale_int(gst_buffer_get_size(buffer) / gsize(GST_AUDIO_INFO_BPF(&info)), GST_SECOND,
                                     GST_AUDIO_INFO_RATE(&info));
}

} // namespace soundLevel
