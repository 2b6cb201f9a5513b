// Records a PulseAudio source (the null sink's monitor) and prints the
// wall-clock time of every onset: the first sample louder than the
// threshold after at least a second of silence.
//
// first_sound DEVICE [THRESHOLD]
//
// Times come from the moment each buffer arrives, on the system's
// real-time clock: its last frame was captured just then, and each frame
// before it one sample period earlier. (Taken from the stream's own
// timestamps instead, the times drifted from the wall clock by some 0.2 ms
// a second over a run, 50 ms in a quarter of an hour.) Prints "ready" once
// recording runs, then one line per onset: onset_ns=... peak=...
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>

namespace {

constexpr int rate = 44100;
constexpr int channels = 2;

struct Detector
{
    int threshold = 33; // -60 dBFS
    long long quietFrames = rate; // start as if after silence
    bool announced = false;
};

GstFlowReturn onSample(GstAppSink *sink, gpointer data)
{
    auto *detector = static_cast<Detector *>(data);
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_EOS;
    const GstClockTime arrived = GstClockTime(g_get_real_time()) * GST_USECOND;
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        if (!detector->announced) {
            std::printf("ready\n");
            std::fflush(stdout);
            detector->announced = true;
        }
        const auto *samples = reinterpret_cast<const gint16 *>(map.data);
        const gsize frames = map.size / (sizeof(gint16) * channels);
        for (gsize frame = 0; frame < frames; ++frame) {
            int peak = 0;
            for (int channel = 0; channel < channels; ++channel)
                peak = std::max(peak, std::abs(int(samples[frame * channels + channel])));
            if (peak < detector->threshold) {
                ++detector->quietFrames;
                continue;
            }
            if (detector->quietFrames >= rate) {
                const GstClockTime at = arrived - gst_util_uint64_scale(frames - 1 - frame, GST_SECOND, rate);
                std::printf("onset_ns=%llu peak=%d\n", static_cast<unsigned long long>(at), peak);
                std::fflush(stdout);
            }
            detector->quietFrames = 0;
        }
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

} // namespace

int main(int argc, char *argv[])
{
    gst_init(&argc, &argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: first_sound DEVICE [THRESHOLD]\n");
        return 2;
    }
    Detector detector;
    if (argc > 2)
        detector.threshold = std::atoi(argv[2]);

    gchar *description = g_strdup_printf("pulsesrc device=%s do-timestamp=false buffer-time=20000 latency-time=5000"
                                         " ! audio/x-raw,format=S16LE,rate=%d,channels=%d"
                                         " ! appsink name=sink sync=false emit-signals=false",
                                         argv[1], rate, channels);
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description, &error);
    g_free(description);
    if (!pipeline) {
        std::fprintf(stderr, "first_sound: %s\n", error ? error->message : "cannot build the pipeline");
        return 1;
    }

    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &detector, nullptr);
    gst_object_unref(sink);

    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *message = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
    int result = 0;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        gst_message_parse_error(message, &error, nullptr);
        std::fprintf(stderr, "first_sound: %s\n", error ? error->message : "recording failed");
        g_clear_error(&error);
        result = 1;
    }
    gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return result;
}
