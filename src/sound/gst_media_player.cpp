#include "sound/gst_media_player.h"

#include "sound/fallback_tone.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWindow>

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <algorithm>
#include <initializer_list>

namespace {

// playbin's "flags": audio only (a melody file holding video must not open
// a window), with its own volume element.
constexpr guint playFlagAudio = 1u << 1;
constexpr guint playFlagSoftVolume = 1u << 4;

// fluiddec's default gain of 0.2 leaves a melody some 30 dB below full scale.
constexpr double fluidSynthGain = 1.0;

// Keeps a diagnostic on one line whatever the file name or message holds.
QString oneLine(QString text)
{
    for (QChar &c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    return text;
}

QString quoted(const QString &path)
{
    QString result = QStringLiteral("\"");
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            result += QLatin1Char('\\') + c;
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            result += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            result += c;
    }
    return result + QLatin1Char('"');
}

void warn(const QString &text)
{
    qWarning().noquote() << QStringLiteral("tikalon: ") + oneLine(text);
}

QString errorText(GstMessage *message)
{
    GError *error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    const QString text = QString::fromUtf8(error ? error->message : "unknown error");
    g_clear_error(&error);
    return text;
}

bool comesFromSink(GstMessage *message, GstElement *playbin)
{
    GstElement *sink = nullptr;
    g_object_get(playbin, "audio-sink", &sink, nullptr);
    if (!sink)
        return false;
    GstObject *source = GST_MESSAGE_SRC(message);
    const bool fromSink = source == GST_OBJECT(sink) || gst_object_has_as_ancestor(source, GST_OBJECT(sink));
    gst_object_unref(sink);
    return fromSink;
}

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

void reportMissingDecoders()
{
    const Need asf{{"asfdemux"}, "gstreamer1.0-plugins-ugly"};
    const Need wma{{"avdec_wmav2", "avdec_wmav1"}, "gstreamer1.0-libav"};
    const Format formats[] = {
        {"WAV", {{{"wavparse"}, "gstreamer1.0-plugins-good"}}},
        {"MP3",
         {{{"mpegaudioparse"}, "gstreamer1.0-plugins-good"},
          {{"mpg123audiodec", "avdec_mp3"}, "gstreamer1.0-plugins-good"}}},
        {"ASF", {asf, wma}},
        {"WMA", {asf, wma}},
        {"MIDI", {{{"midiparse"}, "gstreamer1.0-plugins-bad"}, {{"fluiddec", "wildmididec"}, "gstreamer1.0-plugins-bad"}}},
        {"the fallback tone", {{{"dataurisrc"}, "gstreamer1.0-plugins-bad"}}},
    };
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
            warn(QStringLiteral("%1 cannot be played: GStreamer element %2 is missing (package %3)")
                     .arg(QString::fromLatin1(format.name), names.join(QStringLiteral(" or ")),
                          QString::fromLatin1(need.package)));
            break;
        }
    }
}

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

void onElementSetup(GstElement *, GstElement *element, gpointer)
{
    GstElementFactory *factory = gst_element_get_factory(element);
    if (factory && g_strcmp0(GST_OBJECT_NAME(factory), "fluiddec") == 0)
        g_object_set(element, "synth-gain", fluidSynthGain, nullptr);
}

// autoaudiosink quietly takes a fake sink when there is no server or device.
bool isFakeOutput(GstElement *sink)
{
    if (!sink || !GST_IS_BIN(sink))
        return false;
    bool fake = false;
    GstIterator *children = gst_bin_iterate_elements(GST_BIN(sink));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(children, &item) == GST_ITERATOR_OK) {
        GstElementFactory *factory = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
        fake = fake || (factory && g_strcmp0(GST_OBJECT_NAME(factory), "fakesink") == 0);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(children);
    return fake;
}

} // namespace

GstMediaPlayer::GstMediaPlayer(SinkFactory makeSink) : m_makeSink(std::move(makeSink))
{
    m_applyTimer.setSingleShot(true);
    m_applyTimer.setInterval(0);
    m_applyTimer.callOnTimeout(this, &GstMediaPlayer::applyWanted);
}

GstMediaPlayer::~GstMediaPlayer()
{
    if (!m_playbin)
        return;
    gst_element_set_state(m_playbin, GST_STATE_NULL);
    delete m_busReady;
    gst_bus_set_sync_handler(m_bus, nullptr, nullptr, nullptr);
    gst_object_unref(m_bus);
    gst_object_unref(m_playbin);
}

// The value is the original control's "auto start" switch (-1, true); a
// melody here always starts as soon as it is set, so the value changes
// nothing. The call only starts GStreamer once the window is up.
void GstMediaPlayer::ApplyStartupSetting(qint32)
{
    QTimer::singleShot(0, this, [this] { startAfterWindowsAreDrawn(0); });
}

void GstMediaPlayer::SetMelodyFile(const QString &path)
{
    // A chime without a chosen melody hands an empty path; it must not cut
    // off an alarm that rings.
    if (path.isEmpty())
        return;
    if (path != m_wanted) {
        m_wanted = path;
        m_repeat = false;
    }
    m_applyTimer.start();
}

void GstMediaPlayer::EnablePlayer(bool enabled)
{
    m_repeat = enabled;
}

void GstMediaPlayer::StopMelody()
{
    m_applyTimer.stop();
    m_wanted.clear();
    m_repeat = false;
    halt();
}

GstMediaPlayer::State GstMediaPlayer::state() const
{
    return m_state;
}

// GStreamer's start-up holds this thread for some 30 ms, and a zero timer
// comes before the window's first frame: wait for the frame, a second at most.
void GstMediaPlayer::startAfterWindowsAreDrawn(int tries)
{
    const bool gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    const QWindowList windows = gui ? QGuiApplication::topLevelWindows() : QWindowList();
    const bool drawing = std::any_of(windows.cbegin(), windows.cend(),
                                     [](const QWindow *window) { return window->isVisible() && !window->isExposed(); });
    if (drawing && tries < 50) {
        QTimer::singleShot(20, this, [this, tries] { startAfterWindowsAreDrawn(tries + 1); });
        return;
    }
    startGStreamer();
}

bool GstMediaPlayer::startGStreamer()
{
    if (m_playbin)
        return true;
    if (m_startFailed)
        return false;
    GError *error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        warn(QStringLiteral("GStreamer cannot start (%1); no melody will sound")
                 .arg(QString::fromUtf8(error ? error->message : "unknown error")));
        g_clear_error(&error);
        m_startFailed = true;
        return false;
    }
    gst_pb_utils_init();
    preferMpg123();
    reportMissingDecoders();

    m_playbin = gst_element_factory_make("playbin", nullptr);
    if (!m_playbin) {
        warn(QStringLiteral("GStreamer element playbin is missing (package gstreamer1.0-plugins-base); "
                            "no melody will sound"));
        m_startFailed = true;
        return false;
    }
    gst_object_ref_sink(m_playbin);
    g_object_set(m_playbin, "flags", playFlagAudio | playFlagSoftVolume, nullptr);
    g_signal_connect(m_playbin, "element-setup", G_CALLBACK(onElementSetup), nullptr);

    GstElement *sink = m_makeSink ? m_makeSink() : nullptr;
    m_watchOutput = !sink;
    if (!sink)
        sink = gst_element_factory_make("autoaudiosink", nullptr);
    if (sink) {
        if (GstPad *pad = gst_element_get_static_pad(sink, "sink")) {
            gst_pad_add_probe(
                pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                [](GstPad *, GstPadProbeInfo *, gpointer heard) {
                    static_cast<std::atomic<bool> *>(heard)->store(true);
                    return GST_PAD_PROBE_OK;
                },
                &m_heardAudio, nullptr);
            gst_object_unref(pad);
        }
        g_object_set(m_playbin, "audio-sink", sink, nullptr);
    }

    // The messages the player reads stay on the bus, the others are dropped;
    // the bus's descriptor wakes the window thread once they are on it. (A
    // call queued from the sync handler could run before the message is on
    // the bus, and the last message of a melody, its end, would be left
    // there unread.)
    m_bus = gst_element_get_bus(m_playbin);
    gst_bus_set_sync_handler(
        m_bus,
        [](GstBus *, GstMessage *message, gpointer) {
            switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_ERROR:
            case GST_MESSAGE_EOS:
            case GST_MESSAGE_ELEMENT:
            case GST_MESSAGE_ASYNC_DONE:
            case GST_MESSAGE_CLOCK_LOST:
                return GST_BUS_PASS;
            default:
                // A dropped message is the handler's to release.
                gst_message_unref(message);
                return GST_BUS_DROP;
            }
        },
        nullptr, nullptr);
    GPollFD busFd{};
    gst_bus_get_pollfd(m_bus, &busFd);
    m_busReady = new QSocketNotifier(busFd.fd, QSocketNotifier::Read, this);
    connect(m_busReady, &QSocketNotifier::activated, this, &GstMediaPlayer::drainBus);
    return true;
}

void GstMediaPlayer::applyWanted()
{
    if (m_wanted.isEmpty())
        return;
    // The same melody handed again while it sounds goes on without a restart,
    // unless it sounds into no output: started again, it finds one that is back.
    if (m_state != State::Idle && m_wanted == m_current && !m_outputMissing)
        return;
    if (!startGStreamer())
        return;
    m_current = m_wanted;
    // Opening a named pipe or a device can wait for ever, and the window
    // thread with it; folders fail at once on their own.
    if (const QFileInfo file(m_current); file.exists() && !file.isFile() && !file.isDir()) {
        setState(State::Melody);
        melodyFailed(QStringLiteral("it is not a regular file"));
        return;
    }
    GError *error = nullptr;
    gchar *uri = gst_filename_to_uri(QFile::encodeName(m_current).constData(), &error);
    if (!uri) {
        setState(State::Melody);
        melodyFailed(QString::fromUtf8(error ? error->message : "no file URI"));
        g_clear_error(&error);
        return;
    }
    play(uri, State::Melody);
    g_free(uri);
}

void GstMediaPlayer::play(const char *uri, State state)
{
    gst_element_set_state(m_playbin, GST_STATE_NULL);
    // What the previous stream left on the bus is no longer news.
    gst_bus_set_flushing(m_bus, TRUE);
    gst_bus_set_flushing(m_bus, FALSE);
    m_heardAudio = false;
    m_missingPlugin.clear();
    g_object_set(m_playbin, "uri", uri, nullptr);
    setState(state);
    if (gst_element_set_state(m_playbin, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE)
        return;
    // A missing or unreadable file, or a sound server that is not there,
    // fails right here; the error is on the bus.
    if (GstMessage *message = gst_bus_pop_filtered(m_bus, GST_MESSAGE_ERROR)) {
        playFailed(message);
        gst_message_unref(message);
        return;
    }
    melodyFailed(QStringLiteral("GStreamer could not start playing"));
}

void GstMediaPlayer::halt()
{
    if (m_playbin) {
        gst_element_set_state(m_playbin, GST_STATE_NULL);
        gst_bus_set_flushing(m_bus, TRUE);
        gst_bus_set_flushing(m_bus, FALSE);
    }
    m_current.clear();
    setState(State::Idle);
}

void GstMediaPlayer::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void GstMediaPlayer::drainBus()
{
    while (m_bus) {
        GstMessage *message = gst_bus_pop(m_bus);
        if (!message)
            return;
        handleMessage(message);
        gst_message_unref(message);
    }
}

void GstMediaPlayer::handleMessage(GstMessage *message)
{
    if (m_state == State::Idle)
        return;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ELEMENT:
        if (gst_is_missing_plugin_message(message)) {
            gchar *description = gst_missing_plugin_message_get_description(message);
            m_missingPlugin = QString::fromUtf8(description);
            g_free(description);
        }
        break;
    case GST_MESSAGE_ERROR:
        playFailed(message);
        break;
    case GST_MESSAGE_EOS:
        melodyEnded();
        break;
    case GST_MESSAGE_ASYNC_DONE:
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(m_playbin))
            checkOutput();
        break;
    case GST_MESSAGE_CLOCK_LOST:
        gst_element_set_state(m_playbin, GST_STATE_PAUSED);
        gst_element_set_state(m_playbin, GST_STATE_PLAYING);
        break;
    default:
        break;
    }
}

void GstMediaPlayer::melodyEnded()
{
    if (!m_heardAudio) {
        melodyFailed(QStringLiteral("it holds no audio"));
        return;
    }
    if (!m_repeat) {
        m_wanted.clear();
        halt();
        return;
    }
    if (gst_element_seek_simple(m_playbin, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, 0))
        return;
    gchar *uri = nullptr;
    g_object_get(m_playbin, "current-uri", &uri, nullptr);
    if (uri)
        play(uri, m_state);
    else
        halt();
    g_free(uri);
}

void GstMediaPlayer::playFailed(GstMessage *error)
{
    // Without an output no tone can stand in for the melody either.
    if (comesFromSink(error, m_playbin)) {
        warn(QStringLiteral("the sound output failed (%1); %2 is not heard")
                 .arg(errorText(error), m_state == State::FallbackTone ? QStringLiteral("the fallback tone")
                                                                       : quoted(m_current)));
        m_wanted.clear();
        halt();
        return;
    }
    melodyFailed(m_missingPlugin.isEmpty() ? errorText(error)
                                           : QStringLiteral("%1 is not installed").arg(m_missingPlugin));
}

void GstMediaPlayer::melodyFailed(const QString &reason)
{
    if (m_state == State::FallbackTone) {
        warn(QStringLiteral("the fallback tone cannot be played either (%1)").arg(reason));
        m_wanted.clear();
        halt();
        return;
    }
    warn(QStringLiteral("cannot play %1 (%2); playing the fallback tone").arg(quoted(m_current), reason));
    if (m_fallbackUri.isEmpty())
        m_fallbackUri = "data:audio/x-wav;base64," + fallbackToneWav().toBase64();
    play(m_fallbackUri.constData(), State::FallbackTone);
}

void GstMediaPlayer::checkOutput()
{
    if (!m_watchOutput)
        return;
    GstElement *sink = nullptr;
    g_object_get(m_playbin, "audio-sink", &sink, nullptr);
    m_outputMissing = isFakeOutput(sink);
    if (m_outputMissing && !m_noOutputReported) {
        m_noOutputReported = true;
        warn(QStringLiteral("no sound output is available (no sound server or audio device); "
                            "melodies will not be heard"));
    }
    if (sink)
        gst_object_unref(sink);
}
