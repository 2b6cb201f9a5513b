// The sound floor: the least a GStreamer program does to play a melody.
// One playbin straight into pulsesink, built once and kept in READY between
// plays, the same decoder choice as the program (mpg123 for MP3), no event
// loop of its own: the thread that asks waits for the first buffer.
//
// sound_floor FILE [LATER_PLAYS]
//     as time_to_sound: gst_init, the pipeline built, 1.5 s idle, then the
//     first and later plays, each timed from the request to the first buffer
//     at pulsesink's pad. One line per play: play=N ms=... rss_kb=...
//     idle_rss_kb=... (resident memory one second into the first play, and
//     once the play has been stopped).
// sound_floor --at-second [--warm | --prerolled] FILE
//     the alarm: after the same 1.5 s, plays FILE at the start of the next
//     wall-clock second and prints due=SECONDS (the first_sound recorder
//     hears it), then holds it for half a second. --warm first takes FILE
//     as far as its first sound a second ahead and back to READY, as the
//     player makes a melody ready. --prerolled takes it to its first
//     sound, paused, at the second and then plays it at once; due is that
//     moment: what the output itself takes from a prerolled pipeline.
#include <gst/gst.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct FirstBuffer
{
    std::mutex mutex;
    std::condition_variable arrived;
    bool armed = false;
    Clock::time_point at;
};

GstPadProbeReturn onBuffer(GstPad *, GstPadProbeInfo *, gpointer data)
{
    auto *first = static_cast<FirstBuffer *>(data);
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(first->mutex);
    if (first->armed) {
        first->armed = false;
        first->at = now;
        first->arrived.notify_all();
    }
    return GST_PAD_PROBE_OK;
}

long long rssKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atoll(line.c_str() + 6);
    return 0;
}

void preferMpg123()
{
    if (GstPluginFeature *feature = gst_registry_lookup_feature(gst_registry_get(), "mpg123audiodec")) {
        gst_plugin_feature_set_rank(feature, GST_RANK_PRIMARY);
        gst_object_unref(feature);
    }
}

bool failed(GstElement *playbin)
{
    GstBus *bus = gst_element_get_bus(playbin);
    GstMessage *error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    if (!error)
        return false;
    GError *e = nullptr;
    gst_message_parse_error(error, &e, nullptr);
    std::fprintf(stderr, "sound_floor: %s\n", e ? e->message : "error");
    g_clear_error(&e);
    gst_message_unref(error);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    gst_init(&argc, &argv);
    const bool atSecond = argc > 1 && std::strcmp(argv[1], "--at-second") == 0;
    const bool warm = atSecond && argc > 2 && std::strcmp(argv[2], "--warm") == 0;
    const bool prerolled = atSecond && argc > 2 && std::strcmp(argv[2], "--prerolled") == 0;
    const int fileArg = atSecond ? (warm || prerolled ? 3 : 2) : 1;
    if (argc <= fileArg) {
        std::fprintf(stderr, "usage: sound_floor [--at-second [--warm | --prerolled]] FILE [LATER_PLAYS]\n");
        return 2;
    }
    const int laterPlays = !atSecond && argc > 2 ? std::atoi(argv[2]) : 3;
    gchar *uri = gst_filename_to_uri(argv[fileArg], nullptr);
    preferMpg123();

    FirstBuffer first;
    GstElement *playbin = gst_element_factory_make("playbin", nullptr);
    GstElement *sink = gst_element_factory_make("pulsesink", nullptr);
    if (!playbin || !sink || !uri) {
        std::fprintf(stderr, "sound_floor: no playbin or pulsesink\n");
        return 1;
    }
    GstPad *pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), onBuffer,
                      &first, nullptr);
    gst_object_unref(pad);
    // Audio only, with its own volume element: what the program asks of playbin.
    g_object_set(playbin, "flags", (1u << 1) | (1u << 4), "audio-sink", sink, nullptr);
    gst_element_set_state(playbin, GST_STATE_READY);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    if (atSecond) {
        const auto wall = std::chrono::system_clock::now();
        auto due = std::chrono::ceil<std::chrono::seconds>(wall + std::chrono::milliseconds(warm ? 1000 : 0));
        g_object_set(playbin, "uri", uri, nullptr);
        if (warm) {
            std::this_thread::sleep_until(due - std::chrono::seconds(1));
            gst_element_set_state(playbin, GST_STATE_PAUSED);
            gst_element_get_state(playbin, nullptr, nullptr, 10 * GST_SECOND);
            gst_element_set_state(playbin, GST_STATE_READY);
        }
        std::this_thread::sleep_until(due);
        std::chrono::system_clock::time_point played = due;
        if (prerolled) {
            gst_element_set_state(playbin, GST_STATE_PAUSED);
            gst_element_get_state(playbin, nullptr, nullptr, 10 * GST_SECOND);
            played = std::chrono::system_clock::now();
        }
        gst_element_set_state(playbin, GST_STATE_PLAYING);
        std::printf("due=%.6f\n", std::chrono::duration<double>(played.time_since_epoch()).count());
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

    for (int play = 1; !atSecond && play <= 1 + laterPlays; ++play) {
        std::unique_lock lock(first.mutex);
        first.armed = true;
        lock.unlock();
        const Clock::time_point askedAt = Clock::now();
        g_object_set(playbin, "uri", uri, nullptr);
        if (gst_element_set_state(playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE && failed(playbin))
            return 1;
        lock.lock();
        if (!first.arrived.wait_for(lock, std::chrono::seconds(10), [&first] { return !first.armed; })) {
            std::fprintf(stderr, "sound_floor: no audio reached the sink for %s\n", argv[fileArg]);
            return 1;
        }
        const double ms = std::chrono::duration<double, std::milli>(first.at - askedAt).count();
        lock.unlock();
        // The first play is held a second for its memory; later ones only briefly.
        std::this_thread::sleep_until(askedAt + std::chrono::milliseconds(play == 1 ? 1000 : 300));
        const long long rss = rssKb();
        gst_element_set_state(playbin, GST_STATE_READY);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::printf("play=%d ms=%.2f rss_kb=%lld idle_rss_kb=%lld\n", play, ms, rss, rssKb());
        std::fflush(stdout);
    }
    if (failed(playbin))
        return 1;
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
    g_free(uri);
    return 0;
}
