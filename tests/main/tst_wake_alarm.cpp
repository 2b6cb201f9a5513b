// When the machine is to be woken: the next second of each alarm in the
// local time zone, what counts as armed, and what the wake helper is told.
#include "support/test_program.h"
#include "windows/alarms/form2.h"
#include "windows/alarms/melody_chooser.h"
#include "windows/main/form1.h"
#include "windows/periodic/form5.h"
#include "windows/wake_alarm.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <ctime>

namespace {

// The trailing Z makes the result UTC whatever zone a test has set. Text that does not parse gives
// an invalid QDateTime, which the nextRing rows take as "never", so a new row needs a well-formed
// time.
QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
}

// Seconds since the epoch, or -1 for none.
qint64 orNone(std::optional<qint64> second)
{
    // The tests use times long after 1970, so -1 cannot be mistaken for a real second, and a
    // failed comparison prints plain numbers.
    return second.value_or(-1);
}

// Changes the zone of the whole process, hence the reset in cleanup(). tzset() makes the C library
// read TZ again.
void useZone(const QByteArray &zone)
{
    qputenv("TZ", zone);
    tzset();
}

// A stand-in helper: a shell script that does what its body says.
QString script(const QTemporaryDir &dir, const QString &name, const QByteArray &body)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\n" + body + '\n') < 0)
        qFatal("cannot write %s", qPrintable(path));
    // A newly written file is not executable, and the helper is started as a program. The QFile
    // closes when the function returns, so the text is on file before a helper can be started from
    // the path.
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

// A file that is missing gives an empty array, so a test can poll with it before the helper has
// written anything.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Three layers are tested: nextRing() for one alarm text in a time zone, nextArmed() for a
// program's settings, and WakeHelper for what reaches the helper process. The helper tests use
// shell scripts in a temporary directory whose files record what happened.
class tst_WakeAlarm : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after each data row, even one that failed halfway, so a Moscow row cannot
    // leave its zone to the next test.
    void cleanup() { useZone("Europe/Berlin"); }
    // cleanup() runs after a test, so the first one needs the zone set here.
    void initTestCase() { useZone("Europe/Berlin"); }
    void nextRing_data();
    void nextRing();
    void nextArmed_data();
    void nextArmed();
    void nothingMadeByLooking();
    void chimeArmed();
    void toldOnChange();
    void helperWithoutTimer();
};

void tst_WakeAlarm::nextRing_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("alarm");
    QTest::addColumn<QDateTime>("rings"); // invalid: never

    const QByteArray berlin = "Europe/Berlin";
    const QDateTime never;
    // Berlin in December is an hour ahead of UTC.
    QTest::newRow("later today") << berlin << utc("2026-12-18T11:00:00Z") << "13:30:00" << utc("2026-12-18T12:30:00Z");
    // 11:00 UTC is noon in Berlin and 07:00 has gone by; the next one is 06:00 UTC on the 19th.
    QTest::newRow("passed today: tomorrow") << berlin << utc("2026-12-18T11:00:00Z") << "07:00:00"
                                            << utc("2026-12-19T06:00:00Z");
    QTest::newRow("across midnight") << berlin << utc("2026-12-18T22:59:59.500Z") << "00:00:00"
                                     << utc("2026-12-18T23:00:00Z");
    QTest::newRow("half a second before") << berlin << utc("2026-12-18T05:59:59.500Z") << "07:00:00"
                                          << utc("2026-12-18T06:00:00Z");
    // The alarm's second has already begun, by 200 ms, so it counts as past. The row above, half a
    // second earlier, still gets the same day.
    QTest::newRow("its second shown: tomorrow") << berlin << utc("2026-12-18T06:00:00.200Z") << "07:00:00"
                                                << utc("2026-12-19T06:00:00Z");
    QTest::newRow("last second of the day") << berlin << utc("2026-12-18T12:00:00Z") << "23:59:59"
                                            << utc("2026-12-18T22:59:59Z");
    // In Berlin it is already 00:30 on 1 January, so 00:15 next comes on the 2nd, which is 23:15
    // UTC on the 1st. The date must be taken from local time, not from UTC.
    QTest::newRow("new year") << berlin << utc("2026-12-31T23:30:00Z") << "00:15:00" << utc("2027-01-01T23:15:00Z");
    // What the face can never show rings never.
    for (const char *text : {"7:00:00", "07:0:00", "24:00:00", "07:60:00", "07:00:60", "::", "", "07:00", "ab:cd:ef",
                             " 7:00:00"})
        QTest::newRow(qPrintable(QStringLiteral("never: \"%1\"").arg(QLatin1String(text))))
            << berlin << utc("2026-12-18T11:00:00Z") << text << never;

    // Summer time begins on 28 March 2027 at 02:00, the clock going to 03:00.
    QTest::newRow("summer time: across the change") << berlin << utc("2027-03-27T11:00:00Z") << "07:00:00"
                                                     << utc("2027-03-28T05:00:00Z");
    // 02:30 does not exist on the 28th. On the 29th it does, at UTC+2, which gives 00:30 UTC.
    QTest::newRow("summer time: a skipped time comes the day after")
        << berlin << utc("2027-03-27T11:00:00Z") << "02:30:00" << utc("2027-03-29T00:30:00Z");
    // 00:59:59 UTC shows as 01:59:59, and the face goes to 03:00:00 one second later.
    QTest::newRow("summer time: the hour after the gap") << berlin << utc("2027-03-28T00:59:59Z") << "03:00:00"
                                                         << utc("2027-03-28T01:00:00Z");
    // It ends on 31 October 2027 at 03:00, the clock going back to 02:00: the
    // hour between shows twice.
    QTest::newRow("winter time: first showing") << berlin << utc("2027-10-30T11:00:00Z") << "02:30:00"
                                                << utc("2027-10-31T00:30:00Z");
    // 00:45 UTC is the first 02:45, at UTC+2. The clock goes back at 01:00 UTC, so 02:30 comes
    // again at UTC+1, 45 minutes from now.
    QTest::newRow("winter time: second showing") << berlin << utc("2027-10-31T00:45:00Z") << "02:30:00"
                                                 << utc("2027-10-31T01:30:00Z");
    // 01:45 UTC is the second 02:45; both showings are over, so the next day's is due.
    QTest::newRow("winter time: after both") << berlin << utc("2027-10-31T01:45:00Z") << "02:30:00"
                                             << utc("2027-11-01T01:30:00Z");
    // Moscow went from UTC+4 to UTC+3 for good on 26 October 2014 at 02:00.
    const QByteArray moscow = "Europe/Moscow";
    QTest::newRow("Moscow before its last change") << moscow << utc("2014-10-24T12:00:00Z") << "07:00:00"
                                                   << utc("2014-10-25T03:00:00Z");
    QTest::newRow("Moscow across its last change") << moscow << utc("2014-10-25T12:00:00Z") << "07:00:00"
                                                   << utc("2014-10-26T04:00:00Z");
    // 21:40 UTC is 01:40 at UTC+4, ten minutes after the first 01:30. At 22:00 UTC the clock
    // returns to 01:00, and 01:30 at UTC+3 is 22:30 UTC.
    QTest::newRow("Moscow: the hour that came twice") << moscow << utc("2014-10-25T21:40:00Z") << "01:30:00"
                                                      << utc("2014-10-25T22:30:00Z");
}

void tst_WakeAlarm::nextRing()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, now);
    QFETCH(QString, alarm);
    QFETCH(QDateTime, rings);
    useZone(zone);
    const std::optional<qint64> next = wakeAlarm::nextRing(now, alarm);
    const qint64 expected = rings.isValid() ? rings.toSecsSinceEpoch() : -1;
    // Compared as UTC dates so that a failure prints readable times; "never" becomes one second
    // before the epoch on both sides.
    QCOMPARE(QDateTime::fromSecsSinceEpoch(orNone(next), Qt::UTC), QDateTime::fromSecsSinceEpoch(expected, Qt::UTC));
}

void tst_WakeAlarm::nextArmed_data()
{
    QTest::addColumn<bool>("firstOn");
    QTest::addColumn<QString>("firstTime");
    QTest::addColumn<QString>("firstMelody");
    QTest::addColumn<bool>("secondOn");
    QTest::addColumn<QString>("secondTime");
    QTest::addColumn<QString>("secondMelody");
    QTest::addColumn<QTime>("clock");
    QTest::addColumn<int>("secondsAhead"); // -1: nothing armed

    const QString melody = QStringLiteral("/music/a.wav");
    const QTime noon(12, 0, 0);
    QTest::newRow("nothing on") << false << "13:00:00" << melody << false << "14:00:00" << melody << noon << -1;
    QTest::newRow("first") << true << "13:00:00" << melody << false << "12:30:00" << melody << noon << 3600;
    QTest::newRow("second") << false << "13:00:00" << melody << true << "12:30:00" << melody << noon << 1800;
    QTest::newRow("the earlier of both") << true << "13:00:00" << melody << true << "12:30:00" << melody << noon << 1800;
    // 11:00 has passed at noon and is 23 hours off, so 13:00 wins with 3600 seconds. Moments are
    // compared, not the times as written.
    QTest::newRow("the earlier across midnight") << true << "11:00:00" << melody << true << "13:00:00" << melody
                                                 << noon << 3600;
    // An empty melody does not disarm the alarm: 12:30 is taken, 1800 seconds ahead, before the
    // 13:00 one that has a melody.
    QTest::newRow("no melody: the tone rings it") << true << "12:30:00" << "" << true << "13:00:00" << melody
                                                  << noon << 1800;
    QTest::newRow("a time that cannot ring") << true << "7:00:00" << melody << false << "" << melody << noon << -1;
    QTest::newRow("cleared") << true << "" << melody << true << "" << melody << noon << -1;
    QTest::newRow("clock set back before it") << true << "11:00:00" << melody << false << "" << melody
                                              << QTime(10, 0, 0) << 3600;
    // One second too late for today, so the wait is a full day less that second, 86399.
    QTest::newRow("clock set forward past it") << true << "11:00:00" << melody << false << "" << melody
                                               << QTime(11, 0, 1) << 24 * 3600 - 1;
}

void tst_WakeAlarm::nextArmed()
{
    QFETCH(bool, firstOn);
    QFETCH(QString, firstTime);
    QFETCH(QString, firstMelody);
    QFETCH(bool, secondOn);
    QFETCH(QString, secondTime);
    QFETCH(QString, secondMelody);
    QFETCH(QTime, clock);
    QFETCH(int, secondsAhead);

    TestProgram p;
    // An alarm's parts lie in several windows: the switches in form2, the times in form1, the
    // melodies in form3 and form7.
    p->form2().Check1->setChecked(firstOn);
    p->form1().Text1->setText(firstTime);
    p->form3().Text1->setText(firstMelody);
    p->form2().Check2->setChecked(secondOn);
    p->form1().Text2->setText(secondTime);
    p->form7().Text1->setText(secondMelody);
    // Set after the alarms, so the answer has to follow the clock as it stands when nextArmed() is
    // called.
    p.clock.set(clock);
    const qint64 now = p.clock.currentDateTime().toSecsSinceEpoch();
    QCOMPARE(orNone(wakeAlarm::nextArmed(*p)), secondsAhead < 0 ? -1 : now + secondsAhead);
}

void tst_WakeAlarm::nothingMadeByLooking()
{
    TestProgram p;
    // The question is asked before any window is touched. The checks below then fail if
    // nextArmed() made one just to read its fields.
    QVERIFY(!wakeAlarm::nextArmed(*p));
    QVERIFY(!p->form2().exists());
    QVERIFY(!p->form3().exists());
    QVERIFY(!p->form7().exists());
    QVERIFY(!p->madeForm5());
}

void tst_WakeAlarm::chimeArmed()
{
    TestProgram p;
    Form5 &form5 = p->form5();
    form5.Check1->setChecked(true);
    form5.Text1->setText(QStringLiteral("5"));
    // The handler is called after each change of the check box or the minutes, here and at the end
    // of the test.
    form5.Command1_Click();
    const qint64 now = p.clock.currentDateTime().toSecsSinceEpoch();
    const std::optional<qint64> next = wakeAlarm::nextArmed(*p);
    QVERIFY(next);
    // Its timer's minute has begun to run.
    QVERIFY2(*next > now + 4 * 60 && *next <= now + 5 * 60, qPrintable(QString::number(*next - now)));
    // An alarm before it comes first.
    p->form2().Check1->setChecked(true);
    // The clock stands at noon, so this alarm is 60 seconds off, well ahead of the chime, which is
    // more than 240 seconds away.
    p->form1().Text1->setText(QStringLiteral("12:01:00"));
    p->form3().Text1->setText(QStringLiteral("/music/a.wav"));
    QCOMPARE(orNone(wakeAlarm::nextArmed(*p)), now + 60);
    // Switched off: the alarm alone.
    p->form2().Check1->setChecked(false);
    form5.Check1->setChecked(false);
    form5.Command1_Click();
    QVERIFY(!wakeAlarm::nextArmed(*p));
}

void tst_WakeAlarm::toldOnChange()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("told"));
    // exec puts cat in the shell's place, and cat appends whatever arrives on its standard input
    // to the log. The log thus holds exactly what the helper was told.
    WakeHelper helper(script(dir, QStringLiteral("helper"), "exec cat >> '" + log.toUtf8() + "'"));
    // The wall clock as each call reads it; the calls come within a moment.
    const qint64 wall = 1799000000000;
    // Nothing armed: no helper either.
    helper.arm(std::nullopt, wall);
    // A process id of 0 means that no helper is running; the first real alarm starts it.
    QCOMPARE(helper.processId(), 0);
    helper.arm(1800000000, wall);
    QVERIFY(helper.processId() != 0);
    // The same second with an unmoved wall clock must add no line to the log, while the new second
    // in the next call adds one.
    helper.arm(1800000000, wall);
    helper.arm(1800000060, wall);
    helper.arm(1800000060, wall);
    // The clock set or the machine resumed: the same second told again,
    // once, so that the helper sets its timer afresh.
    helper.arm(1800000060, wall + 3600000);
    // The wall clock has not moved since the call above, so the jump of an hour (3600000 ms) is
    // not reported twice.
    helper.arm(1800000060, wall + 3600000);
    helper.arm(std::nullopt, wall + 3600000);
    // Nothing to set afresh with nothing armed.
    helper.arm(std::nullopt, wall);
    helper.arm(std::nullopt, wall);
    helper.arm(1800000000, wall);
    // Eleven calls leave five lines. The last repeats the first second, which has to be told again
    // after "none". The helper is a process of its own, hence the wait.
    QTRY_COMPARE(contents(log), QByteArray("1800000000\n1800000060\n1800000060\nnone\n1800000000\n"));
}

void tst_WakeAlarm::helperWithoutTimer()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString starts = dir.filePath(QStringLiteral("starts"));
    // As the real one does without the capability: says so and ends.
    WakeHelper helper(script(dir, QStringLiteral("helper"), "echo start >> '" + starts.toUtf8() + "'; exit 3"));
    // The wall clock is in milliseconds and the alarms are in seconds, so the first alarm lies
    // 1000000 seconds ahead.
    const qint64 wall = 1799000000000;
    helper.arm(1800000000, wall);
    // The first call starts the script, which ends at once; waiting here lets its end be noticed
    // before the next calls.
    QTRY_COMPARE(helper.processId(), 0);
    // Not started again for every change, nor after a jump.
    helper.arm(1800000060, wall);
    helper.arm(std::nullopt, wall);
    helper.arm(1800000120, wall + 3600000);
    QCOMPARE(helper.processId(), 0);
    // One line after four calls shows a single start. Neither a new second, nor "none", nor a jump
    // of the wall clock brought another.
    QCOMPARE(contents(starts), QByteArray("start\n"));

    // One that is not there at all: the clock goes on without it.
    WakeHelper missing(dir.filePath(QStringLiteral("no such helper")));
    missing.arm(1800000000, wall);
    // A start that fails must leave the id at 0, and the later call must not change that.
    QTRY_COMPARE(missing.processId(), 0);
    missing.arm(1800000060, wall);
    QCOMPARE(missing.processId(), 0);
}

QTEST_MAIN(tst_WakeAlarm)
#include "tst_wake_alarm.moc"
