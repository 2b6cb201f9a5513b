#include "windows/wake_alarm.h"

#include "app/clock.h"
#include "windows/alarms/form2.h"
#include "windows/alarms/melody_chooser.h"
#include "windows/main/form1.h"
#include "windows/periodic/form5.h"
#include "supervisor/player_process.h"
#include "windows/program.h"

#include <QCheckBox>
#include <QDebug>
#include <QLineEdit>

#include <cstdio>
#include <cstdlib>

namespace {

// The helper's status when the system refuses it an alarm timer; it has
// said so itself.
constexpr int noPermission = 3;

std::optional<qint64> earliest(std::optional<qint64> a, std::optional<qint64> b)
{
    if (!a || !b)
        return a ? a : b;
    return std::min(*a, *b);
}

std::optional<qint64> alarmRing(const QDateTime &now, bool on, const QString &time)
{
    // With or without a melody: without one the watch rings the fallback tone.
    if (!on)
        return std::nullopt;
    return wakeAlarm::nextRing(now, time);
}

} // namespace

namespace wakeAlarm {

std::optional<qint64> nextRing(const QDateTime &now, const QString &alarmTime)
{
    const QTime time = QTime::fromString(alarmTime, QStringLiteral("hh:mm:ss"));
    if (!time.isValid() || clockText(time) != alarmTime)
        return std::nullopt;
    // From now itself: in an hour that shows twice, the local time alone
    // may stand for either.
    const qint64 nowSecond = now.toSecsSinceEpoch();
    const QDateTime local = now.toLocalTime();
    std::optional<qint64> next;
    // Today, or the next day, or the one after when the next day skips it;
    // around a change of the zone's offset the time may show an hour away
    // from where Qt first puts it, or twice.
    for (int day = 0; day <= 2 && !next; ++day) {
        const QDate date = local.date().addDays(day);
        const qint64 first = QDateTime(date, time, Qt::LocalTime).toSecsSinceEpoch();
        for (const qint64 candidate : {first - 3600, first, first + 3600}) {
            const QDateTime shown = QDateTime::fromSecsSinceEpoch(candidate, Qt::LocalTime);
            if (candidate > nowSecond && shown.date() == date && shown.time() == time)
                next = earliest(next, candidate);
        }
    }
    return next;
}

std::optional<qint64> nextArmed(Program &program)
{
    const QDateTime now = program.clock().currentDateTime();
    std::optional<qint64> next;
    if (Form5 *form5 = program.madeForm5()) {
        if (const std::optional<qint64> ms = form5->msToNextChime())
            next = (now.toMSecsSinceEpoch() + *ms) / 1000;
    }
    // The alarm watch makes these windows at its first tick; before it
    // nothing can be armed.
    if (!program.form2().exists())
        return next;
    Form2 &form2 = program.form2();
    Form1 &form1 = program.form1();
    if (program.form3().exists())
        next = earliest(next, alarmRing(now, form2.Check1->isChecked(), form1.Text1->text()));
    if (program.form7().exists())
        next = earliest(next, alarmRing(now, form2.Check2->isChecked(), form1.Text2->text()));
    return next;
}

} // namespace wakeAlarm

WakeHelper::WakeHelper(QString program) : m_program(std::move(program)) {}

WakeHelper::~WakeHelper()
{
    if (!m_process)
        return;
    m_process->disconnect(this);
    // Its standard input closed, it ends on its own.
    m_process->closeWriteChannel();
    if (!m_process->waitForFinished(1000))
        m_process->kill();
    delete m_process;
}

QString WakeHelper::installed()
{
#ifdef TIKALON_WAKE_HELPER
    return PlayerProcess::installedHelper(QStringLiteral("tikalon-wake"));
#else
    return {};
#endif
}

void WakeHelper::arm(std::optional<qint64> second, qint64 wallMs)
{
    // Seconds the wall clock moved that the monotonic one did not.
    constexpr qint64 jumpMs = 2000;
    const bool jumped = m_sinceWall.isValid() && std::abs(wallMs - m_wallMs - m_sinceWall.elapsed()) > jumpMs;
    m_wallMs = wallMs;
    m_sinceWall.start();
    if (m_givenUp || m_program.isEmpty() || (m_told && *m_told == second && !(jumped && second)))
        return;
    // Nothing armed yet: no helper either.
    if (!m_process && !second)
        return;
    m_told = second;
    if (!m_process) {
        m_process = new QProcess(this);
        // Its one line goes where the clock's own go.
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->setStandardOutputFile(QProcess::nullDevice());
        connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                givenUp(QStringLiteral("the wake helper %1 does not start (%2)").arg(m_program, m_process->errorString()));
        });
        connect(m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
            if (status == QProcess::NormalExit && code == noPermission)
                givenUp({});
            else
                givenUp(QStringLiteral("the wake helper ended (%1 %2)")
                            .arg(status == QProcess::CrashExit ? QStringLiteral("signal") : QStringLiteral("status"))
                            .arg(code));
        });
        m_process->start(m_program, {});
    }
    // A helper that cannot start may be given up already.
    if (m_process)
        m_process->write(second ? QByteArray::number(*second) + '\n' : QByteArrayLiteral("none\n"));
}

qint64 WakeHelper::processId() const
{
    return m_process ? m_process->processId() : 0;
}

void WakeHelper::givenUp(const QString &why)
{
    if (std::exchange(m_givenUp, true))
        return;
    if (!why.isEmpty())
        std::fprintf(stderr, "tikalon: the machine will not be woken for an alarm: %s, see the README\n", qUtf8Printable(why));
    m_process->disconnect(this);
    m_process->deleteLater();
    m_process = nullptr;
}
