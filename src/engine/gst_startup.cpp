#include "engine/gst_startup.h"

#include "engine/midi_font.h"

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <initializer_list>

namespace gstStartup {

namespace {

bool hasFactory(const char *name)
{
    GstElementFactory *factory = gst_element_factory_find(name);
    if (!factory)
        return false;
    gst_object_unref(factory);
    return true;
}

struct Need
{
    std::initializer_list<const char *> anyOf;
    const char *package;
};

struct Format
{
    const char *name;
    std::initializer_list<Need> needs;
};

// avdec_mp3 has the same rank and wins by name, and loading libav costs
// much time and memory on the first MP3.
void preferMpg123()
{
    GstPluginFeature *feature = gst_registry_lookup_feature(gst_registry_get(), "mpg123audiodec");
    if (!feature)
        return;
    gst_plugin_feature_set_rank(feature, GST_RANK_PRIMARY);
    gst_object_unref(feature);
}

} // namespace

bool start(QString &error)
{
    // The registry, the ranks and the lender are the process's, shared by
    // every pipeline: set up again on one pipeline's thread, they would
    // change under another's streaming threads.
    static const QString failure = [] {
        GError *failed = nullptr;
        if (!gst_init_check(nullptr, nullptr, &failed)) {
            const QString text = QString::fromUtf8(failed && failed->message ? failed->message : "unknown error");
            g_clear_error(&failed);
            return text;
        }
        gst_pb_utils_init();
        preferMpg123();
        MidiFont::registerLender();
        return QString();
    }();
    error = failure;
    return failure.isEmpty();
}

QStringList missingDecoders()
{
    const Need wav{{"wavparse"}, "gstreamer1.0-plugins-good"};
    const Need asf{{"asfdemux"}, "gstreamer1.0-plugins-ugly"};
    const Need wma{{"avdec_wmav2", "avdec_wmav1"}, "gstreamer1.0-libav"};
    const Format formats[] = {
        {"WAV", {wav}},
        {"MP3",
         {{{"mpegaudioparse"}, "gstreamer1.0-plugins-good"},
          {{"mpg123audiodec", "avdec_mp3"}, "gstreamer1.0-plugins-good"}}},
        {"ASF", {asf, wma}},
        {"WMA", {asf, wma}},
        {"MIDI", {{{"midiparse"}, "gstreamer1.0-plugins-bad"}, {{"fluiddec", "wildmididec"}, "gstreamer1.0-plugins-bad"}}},
        // The tone is a WAV file in a data: URI.
        {"the fallback tone", {{{"dataurisrc"}, "libgstreamer1.0-0"}, wav}},
    };
    QStringList lines;
    for (const Format &format : formats) {
        for (const Need &need : format.needs) {
            bool found = false;
            for (const char *name : need.anyOf)
                found = found || hasFactory(name);
            if (found)
                continue;
            QStringList names;
            for (const char *name : need.anyOf)
                names << QString::fromLatin1(name);
            lines << QStringLiteral("%1 cannot be played: GStreamer element %2 is missing (package %3)")
                         .arg(QString::fromLatin1(format.name), names.join(QStringLiteral(" or ")),
                              QString::fromLatin1(need.package));
            break;
        }
    }
    return lines;
}

} // namespace gstStartup
