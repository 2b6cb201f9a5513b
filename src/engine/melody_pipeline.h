#pragma once

#include "engine/pipeline_reports.h"
#include "engine/player_timings.h"

#include <QByteArray>
#include <functional>
#include <memory>

typedef struct _GstElement GstElement;

// One playbin with its sound output and its bus, on a thread of its own, so
// that a sound output that stops answering holds that thread and never the
// window's. Each call only queues its command and returns; the commands run
// in the order given. What happens comes back as reports, each naming the
// play it belongs to.
//
// The pipeline is kept ready between plays. Only the elements for local
// audio are plugged (see local_decoding.h). A pipeline whose thread is held
// can be given up: it is left to end on its own, and nothing of it is heard.
// A play whose sound stops flowing for a while, with neither an end nor an
// error, and not because the output holds it, is reported stuck.
class MelodyPipeline final
{
public:
    using SinkFactory = std::function<GstElement *()>;

    // Without a factory (or if it returns null) the sound goes to
    // PulseAudio while a server answers, otherwise to the system's output.
    // With reportDecoders, it first reports the formats that cannot play.
    MelodyPipeline(SinkFactory makeSink, std::shared_ptr<PipelineReports> reports, bool reportDecoders,
                   const PlayerTimings &timings = {});
    // Ends the thread, waiting a moment at most; a held one is left behind.
    ~MelodyPipeline();
    Q_DISABLE_COPY_MOVE(MelodyPipeline)

    // path: a local file's name as the file system has it.
    void play(quint64 play, const QByteArray &path);
    // The built-in beep (fallback_tone.h).
    void playTone(quint64 play);
    // The same melody again from its start.
    void repeat(quint64 play);
    // Takes the melody as far as its first sound, and no further, so that
    // its play soon after starts warm: its file read, its decoders (and a
    // sound font) loaded, the output's server connected. Nothing of it
    // sounds; reported Prepared.
    void prepare(const QByteArray &path);
    // The fallback tone made ready the same way.
    void prepareTone();
    void stop();
    // Reported Pong once every command given before it is done.
    void ping(quint64 number);
    // Gives the pipeline up: the destructor then does not wait for it, and
    // its thread reports Released once its output lets it go.
    void abandon();
    // The thread has ended; one given up ends once its output lets it go.
    bool ended() const;

    // Goes up with everything the pipeline does: a command done, a message
    // of any of its elements, sound reaching the output.
    quint64 progress() const;

    struct Worker;

private:
    std::shared_ptr<Worker> m_worker;
};
