/*
 * Turns each player call into one line of text in a single list, so the order across methods is
 * kept. melodies() parses that text back, so its prefix must match what SetMelodyFile() writes.
 */
#include "support/recording_player.h"

void RecordingPlayer::ApplyStartupSetting(qint32 value)
{
    calls << QStringLiteral("ApplyStartupSetting(%1)").arg(value);
}

void RecordingPlayer::SetMelodyFile(const QString &path)
{
    calls << QStringLiteral("SetMelodyFile(%1)").arg(path);
}

void RecordingPlayer::EnablePlayer(bool enabled)
{
    calls << QStringLiteral("EnablePlayer(%1)").arg(enabled ? QStringLiteral("true") : QStringLiteral("false"));
}

void RecordingPlayer::StopMelody()
{
    calls << QStringLiteral("StopMelody()");
}

void RecordingPlayer::RingFallbackTone()
{
    calls << QStringLiteral("RingFallbackTone()");
}

QStringList RecordingPlayer::melodies() const
{
    QStringList paths;
    const QString prefix = QStringLiteral("SetMelodyFile(");
    // For SetMelodyFile(/a/b.wav), 23 characters less 14 and 1 leaves the path's 8.
    for (const QString &call : calls)
        if (call.startsWith(prefix))
            paths << call.mid(prefix.size(), call.size() - prefix.size() - 1);
    return paths;
}
