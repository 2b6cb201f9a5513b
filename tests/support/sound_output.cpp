/*
 * Builds GStreamer sinks that write a player's sound to a file as raw samples, and measures what
 * arrived there. sink(), heldSink() and stallingSink() return factories that hold the pipeline
 * text by value and parse a new bin at each call. That text names the descriptor of m_file, so the
 * SoundOutput has to outlive the sinks. A held bin blocks its state changes on a Gate shared
 * between threads; a stalling bin carries a StallPlan in a pad probe. Afterwards read() fetches
 * the bytes and analyse() turns them into level and frequency.
 */
#include "sound_output.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QtEndian>

#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr int outputRate = 44100;
constexpr int frameBytes = 4;

// A bin whose state changes wait at its gate.
struct HeldBin
{
    GstBin parent;
    // A pointer to the shared_ptr, since GObject allocates the instance as zeroed memory and runs
    // no C++ constructor or destructor on it. The bin owns it and deletes it in heldBinFinalize().
    std::shared_ptr<SoundOutput::Gate> *gate;
};

struct HeldBinClass
{
    GstBinClass parent;
};

G_DEFINE_TYPE(HeldBin, held_bin, GST_TYPE_BIN)

GstStateChangeReturn heldBinChangeState(GstElement *element, GstStateChange transition)
{
    (*reinterpret_cast<HeldBin *>(element)->gate)->pass();
    // Reached only once the gate is open; until then the calling thread blocks and the elements
    // inside keep their state.
    return GST_ELEMENT_CLASS(held_bin_parent_class)->change_state(element, transition);
}

void heldBinFinalize(GObject *object)
{
    auto *bin = reinterpret_cast<HeldBin *>(object);
    (*bin->gate)->made(-1);
    delete bin->gate;
    G_OBJECT_CLASS(held_bin_parent_class)->finalize(object);
}

void held_bin_class_init(HeldBinClass *klass)
{
    GST_ELEMENT_CLASS(klass)->change_state = heldBinChangeState;
    G_OBJECT_CLASS(klass)->finalize = heldBinFinalize;
}

void held_bin_init(HeldBin *bin)
{
    bin->gate = nullptr;
}

GstElement *parseSink(const QString &description)
{
    GError *error = nullptr;
    // TRUE gives the bin a ghost pad named "sink" for the unlinked input of audioconvert, which
    // heldSink() and stallingSink() look up.
    GstElement *bin = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
    if (error)
        qCritical("test sink: %s", error->message);
    g_clear_error(&error);
    return bin;
}

// Where the sound of a stalling output stops; one for each output.
struct StallPlan
{
    SoundOutput::Stall stall;
    GstClockTime after;
    int firstPass;
    int passes;
    // Zero until the first stream start, which makes it 1, the number firstPass counts from.
    int pass = 0;
    GstClockTime passSound = 0;
};

bool inStalledPass(const StallPlan &plan)
{
    // A half-open range: firstPass 2 with passes 1 covers pass 2 alone. Within it the sound still
    // gets through until passSound reaches the limit.
    return plan.pass >= plan.firstPass && plan.pass < plan.firstPass + plan.passes
           && plan.passSound >= plan.after;
}

GstPadProbeReturn onStallingData(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto *plan = static_cast<StallPlan *>(data);
    if (info->type & (GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH)) {
        const GstEventType type = GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info));
        if (type == GST_EVENT_STREAM_START || type == GST_EVENT_FLUSH_STOP) {
            ++plan->pass;
            plan->passSound = 0;
            return GST_PAD_PROBE_OK;
        }
        // A dropped pass loses its end too, so the sink does not learn that the stream is over; a
        // held pass keeps its end, and other events travel on.
        return type == GST_EVENT_EOS && plan->stall == SoundOutput::Stall::Drop && inStalledPass(*plan)
                   ? GST_PAD_PROBE_DROP
                   : GST_PAD_PROBE_OK;
    }
    if (inStalledPass(*plan)) {
        if (plan->stall == SoundOutput::Stall::Drop)
            return GST_PAD_PROBE_DROP;
        // Sleeps on the streaming thread for 2500 * 1000 microseconds, then lets the buffer go.
        // The hold itself moves the count on: with firstPass 1 and passes 1 it becomes 2, out of
        // range, while with passes 2 a second hold follows after the same length of sound.
        g_usleep(2500 * G_TIME_SPAN_MILLISECOND);
        plan->passSound = 0;
        ++plan->pass;
        return GST_PAD_PROBE_OK;
    }
    const GstClockTime duration = GST_BUFFER_DURATION(GST_PAD_PROBE_INFO_BUFFER(info));
    // Added after the test above, so the buffer that crosses the limit still passes: with a limit
    // of 0.5 s and buffers of 0.2 s, three go through and the fourth stalls. A buffer without a
    // duration counts as nothing.
    plan->passSound += GST_CLOCK_TIME_IS_VALID(duration) ? duration : 0;
    return GST_PAD_PROBE_OK;
}

} // namespace

QString nearFailure(double value, double wanted, double tolerance)
{
    return QStringLiteral("%1 is not within %2 of %3").arg(value).arg(tolerance).arg(wanted);
}

void SoundOutput::Gate::shut()
{
    const std::lock_guard lock(m_mutex);
    m_shut = true;
}

void SoundOutput::Gate::open()
{
    {
        const std::lock_guard lock(m_mutex);
        m_shut = false;
    }
    m_opened.notify_all();
}

int SoundOutput::Gate::waiting() const
{
    const std::lock_guard lock(m_mutex);
    return m_waiting;
}

int SoundOutput::Gate::outputs() const
{
    const std::lock_guard lock(m_mutex);
    return m_outputs;
}

void SoundOutput::Gate::pass()
{
    std::unique_lock lock(m_mutex);
    ++m_waiting;
    // wait() releases the mutex while it blocks, so open(), shut() and waiting() can still get in.
    // With the gate open it returns at once, still under the lock, so waiting() sees no brief 1.
    m_opened.wait(lock, [this] { return !m_shut; });
    --m_waiting;
}

void SoundOutput::Gate::made(int change)
{
    const std::lock_guard lock(m_mutex);
    m_outputs += change;
}

QByteArray wavTone(double hz, double seconds)
{
    QByteArray pcm;
    for (int i = 0; i < int(seconds * outputRate); ++i) {
        char le[2];
        // A peak of 16383 is half of full scale, -6 dB, and a sine's RMS lies 3 dB below its peak,
        // which makes -9 dB.
        qToLittleEndian(qint16(std::lround(16383 * std::sin(2 * std::numbers::pi * hz * i / outputRate))), le);
        pcm.append(le, 2);
    }
    QByteArray wav("RIFF");
    const auto put32 = [&wav](quint32 v) { char le[4]; qToLittleEndian(v, le); wav.append(le, 4); };
    const auto put16 = [&wav](quint16 v) { char le[2]; qToLittleEndian(v, le); wav.append(le, 2); };
    put32(quint32(36 + pcm.size()));
    wav.append("WAVEfmt ");
    put32(16);
    put16(1); // PCM
    put16(1); // mono
    put32(outputRate);
    put32(outputRate * 2);
    put16(2);
    put16(16);
    wav.append("data");
    put32(quint32(pcm.size()));
    return wav + pcm;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<GstMediaPlayer::State> states(const QSignalSpy &spy)
{
    QList<GstMediaPlayer::State> result;
    for (const QList<QVariant> &arguments : spy)
        result << arguments.at(0).value<GstMediaPlayer::State>();
    return result;
}

Sound analyse(const QByteArray &raw, double from, double to)
{
    // The integer division drops an unfinished frame at the end: 10 bytes give 2 frames, 4
    // samples.
    std::vector<qint16> samples(raw.size() / frameBytes * 2);
    if (!samples.empty())
        qFromLittleEndian<qint16>(raw.constData(), qsizetype(samples.size()), samples.data());
    const qsizetype total = qsizetype(samples.size() / 2);
    const qsizetype first = std::clamp<qsizetype>(qsizetype(from * outputRate), 0, total);
    const qsizetype last = std::clamp<qsizetype>(qsizetype(to * outputRate), first, total);
    const auto sample = [&](qsizetype i) { return samples[size_t(2 * i)] / 32768.0; };
    constexpr qsizetype window = outputRate / 100;
    double sum = 0;
    qsizetype loudFrames = 0;
    qsizetype upCrossings = 0;
    for (qsizetype start = first; start < last; start += window) {
        const qsizetype end = std::min(start + window, last);
        double windowSum = 0;
        qsizetype crossings = 0;
        for (qsizetype i = start; i < end; ++i) {
            windowSum += sample(i) * sample(i);
            // Looks back one frame even across a window's start, so a crossing on the border is
            // not lost; only frame 0 has nothing before it.
            crossings += i > 0 && sample(i - 1) < 0 && sample(i) >= 0;
        }
        sum += windowSum;
        // Quiet windows count towards the level but not the frequency: 88 crossings in 0.1 s of
        // sound give 880 Hz however long the silence around it.
        if (std::sqrt(windowSum / double(end - start)) > 0.01) {
            loudFrames += end - start;
            upCrossings += crossings;
        }
    }
    Sound sound;
    sound.seconds = double(last - first) / outputRate;
    sound.loudSeconds = double(loudFrames) / outputRate;
    // A sum of zero would give minus infinity; digital silence keeps the default -200 instead.
    if (last > first && sum > 0)
        sound.rmsDb = 10 * std::log10(sum / double(last - first));
    if (loudFrames > 0)
        sound.hz = upCrossings / sound.loudSeconds;
    return sound;
}

SoundOutput::SoundOutput(const QString &path) : m_file(path)
{
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
        qFatal("cannot open %s", qPrintable(path));
}

QString SoundOutput::description(bool realTime) const
{
    return QStringLiteral("audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=%1,channels=2 ! "
                          "fdsink fd=%2 sync=%3")
        .arg(outputRate)
        .arg(m_file.handle())
        .arg(realTime ? QStringLiteral("true") : QStringLiteral("false"));
}

GstMediaPlayer::SinkFactory SoundOutput::sink(bool realTime) const
{
    return [description = description(realTime)] { return parseSink(description); };
}

GstMediaPlayer::SinkFactory SoundOutput::heldSink(std::shared_ptr<Gate> gate, bool realTime) const
{
    return [description = description(realTime), gate]() -> GstElement * {
        GstElement *inner = parseSink(description);
        if (!inner)
            return nullptr;
        auto *held = static_cast<HeldBin *>(g_object_new(held_bin_get_type(), nullptr));
        held->gate = new std::shared_ptr<Gate>(gate);
        // Paired with made(-1) in heldBinFinalize().
        gate->made(1);
        gst_bin_add(GST_BIN(held), inner);
        GstPad *pad = gst_element_get_static_pad(inner, "sink");
        gst_element_add_pad(GST_ELEMENT(held), gst_ghost_pad_new("sink", pad));
        gst_object_unref(pad);
        return GST_ELEMENT(held);
    };
}

GstMediaPlayer::SinkFactory SoundOutput::stallingSink(Stall stall, double after, int firstPass, int passes) const
{
    return [description = description(true), stall, after, firstPass, passes]() -> GstElement * {
        GstElement *bin = parseSink(description);
        if (!bin)
            return nullptr;
        // A drop before the player sees the sound; a hold inside the output.
        GstPad *pad = gst_element_get_static_pad(bin, "sink");
        if (stall == Stall::Hold) {
            // Returns a new reference, so the ghost pad's own is given back and the single unref
            // at the end fits both cases.
            GstPad *inner = gst_ghost_pad_get_target(GST_GHOST_PAD(pad));
            gst_object_unref(pad);
            pad = inner;
        }
        gst_pad_add_probe(pad,
                          GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM
                                          | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                          onStallingData, new StallPlan{stall, GstClockTime(after * GST_SECOND), firstPass, passes},
                          [](gpointer plan) { delete static_cast<StallPlan *>(plan); });
        gst_object_unref(pad);
        return bin;
    };
}

QByteArray SoundOutput::read() const
{
    return readFile(m_file.fileName());
}

double SoundOutput::seconds() const
{
    return double(QFileInfo(m_file.fileName()).size()) / frameBytes / outputRate;
}
