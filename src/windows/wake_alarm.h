#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <optional>

class Program;

// When the machine must be awake for the next alarm, and the clock's side of
// the wake helper (src/wake/), which holds the kernel's alarm timer for it.
namespace wakeAlarm {

// The first second after now's at which the clock face shows alarmTime, as
// seconds since the epoch; none when the text is nothing the face can show.
// Local time with its zone's rules: a time skipped when summer time begins
// comes the next day, one that comes twice comes first at its first showing.
std::optional<qint64> nextRing(const QDateTime &now, const QString &alarmTime);

// The earliest second at which something armed rings: an alarm switched on
// with its melody and a time that can ring, or the chime's next turn. Reads
// only windows that exist already: looking never creates one.
std::optional<qint64> nextArmed(Program &program);

} // namespace wakeAlarm

// Runs the wake helper and tells it of the next armed second. The helper is
// started once something is armed and lives as long as the clock; one that
// cannot hold the timer says why once, and the clock goes on without it.
class WakeHelper final : public QObject
{
    Q_OBJECT

public:
    // An empty program: a system without the helper.
    explicit WakeHelper(QString program);
    ~WakeHelper() override;
    Q_DISABLE_COPY_MOVE(WakeHelper)

    // Beside the program in the build tree, beside the player once installed;
    // empty where the system has no alarm timers.
    static QString installed();

    // Tells the helper when the second has changed, or again when the wall
    // clock (wallMs, read now) has jumped since the last call: the clock
    // set or the machine resumed, the helper sets its timer afresh.
    void arm(std::optional<qint64> second, qint64 wallMs);

    qint64 processId() const;

private:
    void givenUp(const QString &why);

    QString m_program;
    QProcess *m_process = nullptr;
    // What the helper was last told; nothing told yet when unset.
    std::optional<std::optional<qint64>> m_told;
    // The wall clock at the last call, against the monotonic one.
    qint64 m_wallMs = 0;
    QElapsedTimer m_sinceWall;
    bool m_givenUp = false;
};
