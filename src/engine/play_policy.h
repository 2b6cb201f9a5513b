#pragma once

#include <QString>

// What the player plays, decided from the melodies handed to it and from
// what became of the last play; no GStreamer here.
//
// A melody plays once; one handed with EnablePlayer(true) right after it
// (an alarm) repeats until it is stopped or another alarm replaces it. A
// melody handed while an alarm repeats (a chime) is heard, and then the
// alarm goes on. The same melody handed again while it sounds goes on
// without a restart. A melody that cannot be played, or whose pass yields
// no sound, is replaced by the fallback tone, which repeats in its place.
// A pass that stops sounding before its end is started again once; stuck
// again, it counts as a melody that cannot be played. An alarm that does
// not reach the output is tried again; a chime that does not is dropped
// for the alarm under it.
class PlayPolicy final
{
public:
    enum class Step { None, Play, PlayTone, Repeat, Stop };
    // Why a step is taken, when the player has something to say about it.
    enum class Why { Asked, CannotPlay, ToneFailed, Stuck };
    struct Action
    {
        Step step = Step::None;
        Why why = Why::Asked;
    };

    // A pass shorter than this holds no sound worth the name.
    static constexpr double leastSoundSeconds = 0.05;

    void hand(const QString &path);
    // Handed like a melody, but the fallback tone sounds in its place.
    void handRefused(const QString &path);
    void enableRepeat(bool enabled);
    // On the turn of the event loop after the hand-overs: of several paths
    // handed in one handler only the last one sounds.
    Action apply();
    Action stop();
    // The pass of what plays ended, having yielded that much sound.
    Action ended(double soundSeconds);
    // What plays cannot be played.
    Action failed();
    // The pass of what plays stopped sounding, with neither an end nor an error.
    Action stuck();
    // What plays did not reach the output in time.
    Action unheard();
    // Nothing can be heard: everything is forgotten.
    Action lost();
    // What plays, from its start: after its output held it or went away.
    Action again() const;
    // The output is a fake one: the same melody handed again is started
    // again, so that it finds an output that has come back.
    void setOutputMissing(bool missing) { m_outputMissing = missing; }
    bool outputMissing() const { return m_outputMissing; }

    // The path in the pipeline, also while its fallback tone plays.
    const QString &current() const { return m_current; }
    bool playsTone() const { return m_tone; }
    // What plays repeats until stopped: an alarm.
    bool repeats() const { return m_repeats; }
    // An alarm plays, or lies under the chime that plays.
    bool alarmWanted() const { return m_repeats || !m_alarm.isEmpty(); }

private:
    Action haltAll(Why why = Why::Asked);
    Action resumeAlarm();

    QString m_wanted;
    bool m_wantedRepeats = false;
    bool m_wantedRefused = false;
    bool m_pending = false;
    QString m_current;
    bool m_repeats = false;
    bool m_tone = false;
    // The pass that plays is a fresh start after a stuck one.
    bool m_restarted = false;
    // The alarm a chime sounds over, resumed after it.
    QString m_alarm;
    bool m_alarmTone = false;
    bool m_outputMissing = false;
};
