/*
 * Turns reports of sound faults into desktop notices, holding each back until something that it
 * would silence is set to ring. Reports arrive as enum values, as a missing format or as text
 * lines, which heard() sorts into the first two; all of them end in add(). There a known fault is
 * dropped and a new one is queued and checked at once. What check() cannot tell yet stays in
 * m_waiting, and secondTurned() tries it again.
 */
#include "supervisor/sound_faults.h"

#include "app/clock.h"
#include "platform/alarm_notice.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString notHeard = QStringLiteral("Звонок не будет слышен");

// The melody formats by the extensions the chooser lists.
QString formatOf(const QString &path)
{
    // The names returned must match those the pattern in heard() captures, since check() compares
    // the two: "a.b.Mp3" gives "MP3", "mid" gives "MIDI".
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("mid"))
        return QStringLiteral("MIDI");
    if (suffix == QLatin1String("wav") || suffix == QLatin1String("mp3") || suffix == QLatin1String("asf")
        || suffix == QLatin1String("wma"))
        return suffix.toUpper();
    return QString();
}

// An alarm time that the clock face can show, as "Принять" stores it.
bool accepted(const QString &alarmTime)
{
    const QTime time = QTime::fromString(alarmTime, QStringLiteral("hh:mm:ss"));
    // Parsing alone is not enough: the text must also come out the same when the clock writes the
    // parsed time back.
    return time.isValid() && clockText(time) == alarmTime;
}

} // namespace

SoundFaults::SoundFaults(Armed &armed, AlarmNotice &notice) : m_armed(armed), m_notice(notice) {}

void SoundFaults::secondTurned()
{
    if (!m_waiting.isEmpty())
        check();
}

void SoundFaults::found(Fault fault)
{
    switch (fault) {
    case Fault::NoOutput:
        add({QStringLiteral("output"), notHeard,
             QStringLiteral("Нет вывода звука: ни звукового сервера, ни звукового устройства."), QString()});
        return;
    case Fault::NoPlayer:
        add({QStringLiteral("player"), notHeard,
             QStringLiteral("Проигрыватель мелодий не запускается или повреждён."), QString()});
        return;
    case Fault::Unheard:
        add({QStringLiteral("unheard"), notHeard,
             QStringLiteral("Звук не доходит до вывода: не слышен даже сигнал. Будильник звенит сигналом дисплея."),
             QString(), true});
        return;
    }
}

void SoundFaults::decoderMissing(const QString &format, const QString &package)
{
    const QString body = package.isEmpty()
                             ? QStringLiteral("Нет декодера для %1: вместо мелодии прозвучит сигнал.").arg(format)
                             : QStringLiteral("Нет декодера для %1 (пакет %2): вместо мелодии прозвучит сигнал.")
                                   .arg(format, package);
    add({QStringLiteral("decoder ") + format, QStringLiteral("Мелодия звонка не прозвучит"), body, format});
}

bool SoundFaults::heard(const QString &line)
{
    // The lazy .*? leaves a closing "(package x)" to the second group; a greedy one would swallow
    // it. Without that ending the group is empty, and decoderMissing() words its notice without a
    // package.
    static const QRegularExpression decoder(
        QStringLiteral("^(WAV|MP3|ASF|WMA|MIDI) cannot be played: .*?(?:\\(package ([^)]+)\\))?$"));
    QString text = line.trimmed();
    if (text.startsWith(QLatin1String("tikalon: ")))
        text.remove(0, 9);
    if (text.startsWith(QLatin1String("no sound output is available"))) {
        found(Fault::NoOutput);
        return true;
    }
    if (const QRegularExpressionMatch match = decoder.match(text); match.hasMatch()) {
        decoderMissing(match.captured(1), match.captured(2));
        return true;
    }
    return false;
}

void SoundFaults::add(Waiting waiting)
{
    // Keys are never taken out of m_known, so a fault already told stays silent when the player
    // reports it again.
    if (m_known.contains(waiting.key))
        return;
    // No output and an output that hears nothing are one fault to the user.
    const QString other = waiting.key == QLatin1String("output")    ? QStringLiteral("unheard")
                          : waiting.key == QLatin1String("unheard") ? QStringLiteral("output")
                                                                     : QString();
    // If "output" still waits when "unheard" comes, the waiting entry is marked now and told in
    // its own words. If it was told already, the loop finds nothing and no second notice appears.
    if (!other.isEmpty() && m_known.contains(other)) {
        // Told now if it is now, even where the other waits for a melody.
        for (Waiting &told : m_waiting)
            told.now = told.now || (told.key == other && waiting.now);
        check();
        return;
    }
    // The key is stored first, because the move below empties the local entry.
    m_known.insert(waiting.key);
    m_waiting.append(std::move(waiting));
    check();
}

void SoundFaults::check()
{
    if (m_armed.hasEnded())
        return;
    QStringList formats;
    const QStringList melodies = armedMelodies();
    for (const QString &melody : melodies)
        formats << formatOf(melody);
    const auto due = [&](const Waiting &waiting) {
        if (waiting.now)
            return true;
        // A fault without a format needs any armed melody; a missing "MP3" decoder stays queued
        // while only a .wav is armed.
        return waiting.format.isEmpty() ? !melodies.isEmpty() : formats.contains(waiting.format);
    };
    // erase() already yields the next entry, so the iterator is advanced by hand only past entries
    // that are kept.
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if (!due(*it)) {
            ++it;
            continue;
        }
        m_notice.ShowFault(it->title, it->body);
        it = m_waiting.erase(it);
    }
}

QStringList SoundFaults::armedMelodies()
{
    const SetToRing set = m_armed.setToRing();
    QStringList melodies;
    for (const SetToRing::Alarm &alarm : set.alarms)
        if (!alarm.melody.isEmpty() && alarm.on && accepted(alarm.time))
            melodies << alarm.melody;
    if (set.chime && set.chime->running && !set.chime->melody.isEmpty())
        melodies << set.chime->melody;
    return melodies;
}
