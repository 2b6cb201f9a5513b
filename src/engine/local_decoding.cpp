#include "engine/local_decoding.h"

#include "engine/midi_font.h"

#include <gst/gst.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace localDecoding {

namespace {

// WAV, MP3, ASF, WMA and MIDI, the tags in front of an MP3, and the codecs
// a WAV or ASF file holds besides PCM; and the bin that lends a kept MIDI
// decoder.
constexpr std::array<std::string_view, 28> allowedFactories = {
    "wavparse",       "asfdemux",      "midiparse",          "id3demux",
    "apedemux",       "mpegaudioparse", "aacparse",          "mpg123audiodec",
    "avdec_mp3",      "avdec_mp3float", "avdec_mp2float",    "avdec_aac",
    "avdec_wmav1",    "avdec_wmav2",    "avdec_wmapro",      "avdec_wmalossless",
    "avdec_wmavoice", "fluiddec",       "wildmididec",       "alawdec",
    "mulawdec",       "adpcmdec",       "avdec_adpcm_ms",    "avdec_adpcm_ima_wav",
    "avdec_gsm_ms",   "avdec_g722",     "avdec_adpcm_yamaha", MidiFont::lenderName,
};

} // namespace

bool allowed(GstElementFactory *factory)
{
    const std::string_view name = GST_OBJECT_NAME(factory);
    return std::find(allowedFactories.cbegin(), allowedFactories.cend(), name) != allowedFactories.cend();
}

QString refusal(GstElementFactory *factory, const QString &caps)
{
    return QStringLiteral("it holds %1, which would need GStreamer element %2; a melody is decoded "
                          "from its own file by the elements for local audio only")
        .arg(caps, QString::fromUtf8(GST_OBJECT_NAME(factory)));
}

} // namespace localDecoding
