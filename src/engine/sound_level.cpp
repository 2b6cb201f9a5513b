#include "engine/sound_level.h"

#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Quieter than -50 dBFS is not heard: a silent head, digital silence, dither.
constexpr double audibleLevel = 0.0031623;

// Whether any sample of the buffer is audible, whatever the format the
// output takes: unpacked, a chunk at a time, into 32-bit integers or doubles.
bool audibleBuffer(GstPad *pad, GstBuffer *buffer)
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


} // namespace

namespace soundLevel {

bool audible(GstPad *pad, GstPadProbeInfo *info)
{
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER)
        return audibleBuffer(pad, GST_PAD_PROBE_INFO_BUFFER(info));
    GstBufferList *list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
    for (guint i = 0; list && i < gst_buffer_list_length(list); ++i)
        if (audibleBuffer(pad, gst_buffer_list_get(list, i)))
            return true;
    return false;
}

} // namespace soundLevel
