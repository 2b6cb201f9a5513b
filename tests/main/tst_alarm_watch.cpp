// The alarm watch: which ticks hand which melody to the player.
#include "support/test_program.h"
#include "windows/alarms/form2.h"
#include "windows/alarms/melody_chooser.h"
#include "windows/main/form1.h"

#include "windows/compact/form4.h"
#include "windows/periodic/form5.h"

#include "controls/face_button.h"
#include "controls/toolbar.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

namespace {

// Checks which clock readings make the alarm watch ring, and what the player and the notice are
// then asked to do. A test fills in the alarms with setFirst() and setSecond(), moves the
// program's clock, calls Form1's timer handlers through tickAt() or tickThrough(), and compares
// the recorded calls. Timer1_Timer is the clock refresh and Timer2_Timer the watch's own tick;
// both read the clock, so it has to be set before they are called. A ring with a melody is
// recorded as a SetMelodyFile and EnablePlayer pair, one without as RingFallbackTone. A few tests
// let the real timers run instead.
const QString first = QStringLiteral("/music/first alarm.wav");
const QString second = QStringLiteral("/music/second.mp3");

// Builds the text the player records for a path, so expected lists compare whole calls, path
// included.
QString set(const QString &path) { return QStringLiteral("SetMelodyFile(%1)").arg(path); }
const QString enable = QStringLiteral("EnablePlayer(true)");

// One alarm as the user would enter it. The time is plain text, so rows can hold malformed times,
// and an empty melody means that none was chosen.
struct AlarmSetup
{
    bool on;
    QString time;
    QString melody;
};

void setFirst(TestProgram &p, const AlarmSetup &a)
{
    // The first alarm is spread over three windows: its switch in Form2, its time in Form1 and its
    // melody in Form3. The second uses Form2 and Form1 too, but takes its melody from Form7.
    p->form2().Check1->setChecked(a.on);
    p->form1().Text1->setText(a.time);
    p->form3().Text1->setText(a.melody);
}

void setSecond(TestProgram &p, const AlarmSetup &a)
{
    p->form2().Check2->setChecked(a.on);
    p->form1().Text2->setText(a.time);
    p->form7().Text1->setText(a.melody);
}

// What the watch asked of the player, without the start-up setting.
QStringList played(const TestProgram &p)
{
    // Works on a copy, so the player's own record stays whole for tests that read it directly.
    QStringList calls = p.player.calls;
    calls.removeAll(QStringLiteral("ApplyStartupSetting(-1)"));
    return calls;
}

// One tick of the clock refresh at the given time, then one of the watch.
void tickAt(TestProgram &p, QTime time)
{
    // On a fresh program the refresh only puts up the first face, and the watch's tick finds the
    // alarm. On later calls the face's turn may already have handed the melody over, and the
    // watch's tick must then add nothing.
    p.clock.set(time);
    p->form1().Timer1_Timer();
    p->form1().Timer2_Timer();
}

// "hh:mm:ss.zzz" on the fake clock's first day, "+1 hh:mm:ss.zzz" on the next.
QDateTime onDay(const QString &when)
{
    // The prefix is three characters long, so "+1 00:00:03.000" is parsed from its fourth
    // character and dated one day later.
    const bool nextDay = when.startsWith(QLatin1String("+1 "));
    const QTime time = QTime::fromString(nextDay ? when.mid(3) : when, QStringLiteral("hh:mm:ss.zzz"));
    // Taken from a new FakeClock, not from the program's, which earlier ticks may already have
    // moved to the next day.
    const QDate date = FakeClock().currentDateTime().date();
    return QDateTime(nextDay ? date.addDays(1) : date, time);
}

// Ticks of the clock refresh and the watch at each of the times, in turn, as
// a program held, suspended or under a clock being set sees them.
void tickThrough(TestProgram &p, const QStringList &times)
{
    // The times may jump forwards or backwards. Nothing ticks in between, so a gap in the list is
    // a gap for the watch as well.
    for (const QString &when : times) {
        const QDateTime at = onDay(when);
        QVERIFY2(at.isValid(), qPrintable(when));
        p.clock.setDateTime(at);
        p->form1().Timer1_Timer();
        p->form1().Timer2_Timer();
    }
}

// The window shown and closed with its close box.
void showAndClose(Form &form)
{
    form.Show();
    form.Close();
    flushDeletes();
}

int count(const QStringList &calls, const QString &call)
{
    return int(calls.count(call));
}

} // namespace

// Lets AlarmSetup be a test data column. The macro has to stand at global scope, outside the
// unnamed namespace, and before the first use of the type as a column.
Q_DECLARE_METATYPE(AlarmSetup)

class tst_AlarmWatch final : public QObject
{
    Q_OBJECT

private slots:
    void firstAlarm_data();
    void firstAlarm();
    void secondAlarmUsesItsOwnMelody();
    void bothDueInOneTickHandTheSecondLast();
    void twoTicksInTheDueSecondHandThePathOnce();
    void skippedSecond_data();
    void skippedSecond();
    void bothAlarmsInOneSkipHandTheSecondLast();
    void handedInTheTickTheFaceTurns();
    void firstFaceIsNoTurn();
    void timer1Aim_data();
    void timer1Aim();
    void everySecondSeen_data();
    void everySecondSeen();
    void noticeShownOnceWhenAnAlarmRings();
    void noticeShowsTheSecondAlarmWhenBothRing();
    void noNoticeForTheChime();
    void stoppingTheMusicWithdrawsTheNotice_data();
    void stoppingTheMusicWithdrawsTheNotice();
    void ringsAgainTheNextDay();
    void firstTickCreatesTheSettingsWindowsHidden();
    void closingAWindowKeepsTheAlarms_data();
    void closingAWindowKeepsTheAlarms();
    void ringsWhileTheMainWindowIsHidden();
    void melodyPathGoesUnchanged();
    void noMelodyRingsTheFallbackTone_data();
    void noMelodyRingsTheFallbackTone();
};

void tst_AlarmWatch::firstAlarm_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("melody");
    QTest::addColumn<QTime>("clock");
    QTest::addColumn<bool>("rings");

    // Each row gets a single tick on a new program, so a row rings only if its text equals the
    // clock's text for that very second.
    const QTime due(7, 30, 0);
    QTest::newRow("on, due, with melody") << true << "07:30:00" << first << due << true;
    QTest::newRow("switched off") << false << "07:30:00" << first << due << false;
    QTest::newRow("no alarm time") << true << QString() << first << due << false;
    QTest::newRow("two colons alone") << true << "::" << first << due << false;
    // The clock writes hours with two digits, so "7:30:00" differs from "07:30:00" although it
    // names the same time.
    QTest::newRow("one-digit hours never match") << true << "7:30:00" << first << due << false;
    QTest::newRow("one second early") << true << "07:30:00" << first << QTime(7, 29, 59) << false;
    QTest::newRow("one second late") << true << "07:30:00" << first << QTime(7, 30, 1) << false;
    QTest::newRow("trailing space never matches") << true << "07:30:0 " << first << due << false;
    QTest::newRow("midnight") << true << "00:00:00" << first << QTime(0, 0, 0) << true;
}

void tst_AlarmWatch::firstAlarm()
{
    QFETCH(bool, on);
    QFETCH(QString, time);
    QFETCH(QString, melody);
    QFETCH(QTime, clock);
    QFETCH(bool, rings);

    TestProgram p;
    setFirst(p, {on, time, melody});
    // Its time and melody are valid and match most rows' due second, so a watch that overlooked
    // the second switch would add calls.
    setSecond(p, {false, QStringLiteral("07:30:00"), second}); // never rings: switched off
    tickAt(p, clock);
    // Comparing the full list also catches a doubled ring or a wrong order: the path must be set
    // before the player is enabled.
    const QStringList expected = rings ? QStringList{set(first), enable} : QStringList{};
    QCOMPARE(played(p), expected);
}

void tst_AlarmWatch::noMelodyRingsTheFallbackTone_data()
{
    QTest::addColumn<AlarmSetup>("firstAlarm");
    QTest::addColumn<QStringList>("ticks");
    QTest::addColumn<QStringList>("played");
    const QString at = QStringLiteral("07:30:00");
    const QString tone = QStringLiteral("RingFallbackTone()");
    // The two middle readings both lie in 07:30:00, and the last one just after it. One ring is
    // expected from all four ticks.
    const QStringList seen{"07:29:59.901", "07:30:00.001", "07:30:00.667", "07:30:01.333"};
    QTest::newRow("seen at its second, twice") << AlarmSetup{true, at, QString()} << seen << QStringList{tone};
    // No tick reads 07:30:00 here; it falls in the gap of 1.3 s, and the tone must ring for a
    // missed second too.
    QTest::newRow("its second skipped")
        << AlarmSetup{true, at, QString()} << QStringList{"07:29:59.700", "07:30:01.000"} << QStringList{tone};
    QTest::newRow("switched off") << AlarmSetup{false, at, QString()} << seen << QStringList{};
    QTest::newRow("no alarm time") << AlarmSetup{true, QString(), QString()} << seen << QStringList{};
    QTest::newRow("one-digit hours") << AlarmSetup{true, "7:30:00", QString()} << seen << QStringList{};
    // The counterpart: with a path set, the same ticks give the usual pair and no tone.
    QTest::newRow("a melody chosen") << AlarmSetup{true, at, first} << seen << QStringList{set(first), enable};
}

// Ticked and accepted with no melody chosen, an alarm still wakes its user:
// the tone rings once for each passing of its second, with the notice.
void tst_AlarmWatch::noMelodyRingsTheFallbackTone()
{
    QFETCH(AlarmSetup, firstAlarm);
    QFETCH(QStringList, ticks);
    QFETCH(QStringList, played);
    TestProgram p;
    setFirst(p, firstAlarm);
    setSecond(p, {false, QStringLiteral("07:30:00"), second});
    tickThrough(p, ticks);
    // The fetched column hides the helper of the same name, so the function is called with its
    // global qualifier.
    QCOMPARE(::played(p), played);
    // Notices are counted by ring, not by player call: a melody makes two calls and the tone one,
    // but either brings one notice.
    QCOMPARE(p.notice.calls.size(), played.isEmpty() ? 0 : 1);
}

void tst_AlarmWatch::secondAlarmUsesItsOwnMelody()
{
    TestProgram p;
    setFirst(p, {true, QStringLiteral("06:00:00"), first});
    setSecond(p, {true, QStringLiteral("06:15:30"), second});
    // The first alarm's time is already 15 min 30 s past, but no earlier tick saw the clock before
    // it, so only the second rings.
    tickAt(p, QTime(6, 15, 30));
    QCOMPARE(played(p), (QStringList{set(second), enable}));
    tickAt(p, QTime(6, 0, 0));
    // The list accumulates, so the earlier pair is still at its head and the first alarm's pair
    // follows.
    QCOMPARE(played(p), (QStringList{set(second), enable, set(first), enable}));
}

void tst_AlarmWatch::bothDueInOneTickHandTheSecondLast()
{
    TestProgram p;
    setFirst(p, {true, QStringLiteral("08:00:00"), first});
    setSecond(p, {true, QStringLiteral("08:00:00"), second});
    tickAt(p, QTime(8, 0, 0));
    // Both pairs go out, in alarm order, so the second alarm's path is the last one the player
    // gets.
    QCOMPARE(played(p), (QStringList{set(first), enable, set(second), enable}));
}

void tst_AlarmWatch::twoTicksInTheDueSecondHandThePathOnce()
{
    TestProgram p;
    setFirst(p, {true, QStringLiteral("09:10:11"), first});
    // Three readings 666 ms apart, the watch's period. The first two fall in the due second and
    // the third just after it, where the alarm must not be taken for a missed one.
    tickAt(p, QTime(9, 10, 11, 100));
    tickAt(p, QTime(9, 10, 11, 766));
    tickAt(p, QTime(9, 10, 12, 432));
    QCOMPARE(played(p), (QStringList{set(first), enable}));
}

void tst_AlarmWatch::skippedSecond_data()
{
    QTest::addColumn<QString>("time"); // the first alarm's time text
    QTest::addColumn<QStringList>("ticks"); // what the clock reads at each tick
    QTest::addColumn<int>("rings");

    const QString at = QStringLiteral("07:30:00");
    // A tick rings for an alarm second that passed since the tick before, provided it is at most
    // ten minutes old. With the alarm at 07:30:00, waking at 07:40:00 still rings and waking at
    // 07:40:01 does not.
    QTest::newRow("seen at its second") << at << QStringList{"07:29:59.900", "07:30:00.000", "07:30:00.666"} << 1;
    QTest::newRow("1 s late") << at << QStringList{"07:29:59.700", "07:30:01.000", "07:30:01.666"} << 1;
    QTest::newRow("9 min 59 s late") << at << QStringList{"07:29:59.700", "07:39:59.000", "07:39:59.666"} << 1;
    QTest::newRow("10 min late") << at << QStringList{"07:29:59.700", "07:40:00.000"} << 1;
    QTest::newRow("10 min 1 s late") << at << QStringList{"07:29:59.700", "07:40:01.000"} << 0;
    QTest::newRow("an hour late") << at << QStringList{"07:29:59.700", "08:30:00.000"} << 0;
    QTest::newRow("the skip ends before it") << at << QStringList{"07:20:00.000", "07:29:59.999"} << 0;
    QTest::newRow("the skip starts after it") << at << QStringList{"07:30:01.000", "07:35:00.000"} << 0;
    // A gap needs two readings. The first tick of a program has nothing to measure from, so an
    // earlier alarm second is not counted as skipped.
    QTest::newRow("no tick before the skip") << at << QStringList{"07:30:01.000"} << 0;
    // The gap from 23:59:58.500 to 00:00:03 holds seconds on both sides of midnight. This row's
    // alarm belongs to the old day, the next row's to the new one.
    QTest::newRow("over midnight, before it")
        << "23:59:59" << QStringList{"23:59:58.500", "+1 00:00:03.000"} << 1;
    QTest::newRow("over midnight, after it") << "00:00:01" << QStringList{"23:59:58.500", "+1 00:00:03.000"} << 1;
    // The time of day moved by only about 5 s, but the date changed. The latest 07:30:00 is 5 s
    // old at waking, so it rings, and once only.
    QTest::newRow("suspended a day and 5 s") << at << QStringList{"07:29:59.700", "+1 07:30:05.000"} << 1;
    // Between these readings no 07:30:00 went by: the first is 5 s past it and the second 5 s
    // short of the next.
    QTest::newRow("suspended a day, woken 5 s before it") << at << QStringList{"07:30:05.000", "+1 07:29:55.000"} << 0;
    // The first tick rings because it reads the due second. Going back an hour is no passing and
    // adds nothing.
    QTest::newRow("clock set back an hour") << at << QStringList{"07:30:00.100", "06:30:00.200", "06:30:00.866"} << 1;
    // After the set back, 07:30:00 lies ahead again, so jumping over it is a second passing and a
    // second ring.
    QTest::newRow("set back an hour, then forward over it")
        << at << QStringList{"07:30:00.100", "06:30:00.200", "07:30:02.000"} << 2;
    QTest::newRow("set back an hour, its second comes again")
        << at << QStringList{"07:30:00.100", "06:30:00.200", "07:29:59.900", "07:30:00.000"} << 2;
    // Moving backwards across the alarm second is not a skip, so it stays silent.
    QTest::newRow("set back over it") << at << QStringList{"07:35:00.000", "07:25:00.000"} << 0;
    // The jump to 07:30:03 rings for the missed second. The clock then goes back to 07:30:00 and
    // rings on reading it, and the reading at .666 is still the same second.
    QTest::newRow("a skip and its second seen after a set back")
        << at << QStringList{"07:29:59.700", "07:30:03.000", "07:30:00.000", "07:30:00.666"} << 2;
    QTest::newRow("one-digit hours never ring") << "7:30:00" << QStringList{"07:29:59.700", "07:30:01.000"} << 0;
    QTest::newRow("trailing space never rings") << "07:30:00 " << QStringList{"07:29:59.700", "07:30:01.000"} << 0;
    // The text is no valid time of day, so crossing midnight must not ring it as if it were
    // 00:00:00.
    QTest::newRow("no such hour") << "24:00:00" << QStringList{"23:59:59.700", "+1 00:00:01.000"} << 0;
}

void tst_AlarmWatch::skippedSecond()
{
    QFETCH(QString, time);
    QFETCH(QStringList, ticks);
    QFETCH(int, rings);

    TestProgram p;
    setFirst(p, {true, time, first});
    setSecond(p, {false, QStringLiteral("07:30:00"), second}); // never rings: switched off
    tickThrough(p, ticks);
    QCOMPARE(count(played(p), set(first)), rings);
    QCOMPARE(count(played(p), enable), rings);
    // With both counts equal to the rings, a total of twice that leaves no room for any other
    // call, such as the fallback tone.
    QCOMPARE(played(p).size(), 2 * rings);
    // The notice comes with each ring.
    QCOMPARE(p.notice.calls.size(), rings);

    // Switched off, a skipped second stays silent too.
    for (const AlarmSetup &off : {AlarmSetup{false, time, first}, AlarmSetup{false, time, QString()}}) {
        // A new program for each setup, as the watch remembers its last tick. The setup without a
        // melody makes sure that the tone obeys the switch too.
        TestProgram q;
        setFirst(q, off);
        tickThrough(q, ticks);
        QVERIFY(played(q).isEmpty());
    }
}

void tst_AlarmWatch::bothAlarmsInOneSkipHandTheSecondLast()
{
    TestProgram p;
    setFirst(p, {true, QStringLiteral("07:30:00"), first});
    setSecond(p, {true, QStringLiteral("07:31:00"), second});
    // One gap holds both alarm seconds, by then 3 and 2 minutes old, and each rings. The last tick
    // reads the same second again and must add nothing.
    tickThrough(p, {"07:29:59.700", "07:33:00.000", "07:33:00.666"});
    QCOMPARE(played(p), (QStringList{set(first), enable, set(second), enable}));
}

void tst_AlarmWatch::handedInTheTickTheFaceTurns()
{
    TestProgram p;
    setFirst(p, {true, QStringLiteral("07:30:00"), first});
    // The first refresh only puts up a face; it takes this known 07:29:59 for the next change of
    // second to count as a turn.
    tickThrough(p, {"07:29:59.001", "07:29:59.667"});
    QVERIFY(played(p).isEmpty());
    // The clock refresh alone: the face turns and the melody goes at once.
    p.clock.setDateTime(onDay("07:30:00.001"));
    // Timer2_Timer is left out on purpose: the calls checked below can only have come from the
    // refresh.
    p->form1().Timer1_Timer();
    QCOMPARE(p->form1().Label1->text(), QStringLiteral("07:30:00"));
    QCOMPARE(played(p), (QStringList{set(first), enable}));
    // The watch's own ticks in that second ring no more.
    p->form1().Timer2_Timer();
    p.clock.setDateTime(onDay("07:30:00.101"));
    p->form1().Timer1_Timer();
    p.clock.setDateTime(onDay("07:30:00.667"));
    p->form1().Timer1_Timer();
    p->form1().Timer2_Timer();
    // Two refreshes and two watch ticks later, all within 07:30:00, the record must still hold the
    // single pair.
    QCOMPARE(played(p), (QStringList{set(first), enable}));
    QCOMPARE(p.notice.calls, QStringList{QStringLiteral("Show(07:30:00)")});
}

void tst_AlarmWatch::firstFaceIsNoTurn()
{
    TestProgram p;
    Form1 &form = p->form1();
    // The two handlers are called one at a time, so exists() shows which of them reached for
    // Form2.
    form.Timer1_Timer();
    // The watch's first tick, not the first face, creates the windows it reads.
    QVERIFY(!p->form2().exists());
    form.Timer2_Timer();
    QVERIFY(p->form2().exists());
}

void tst_AlarmWatch::timer1Aim_data()
{
    QTest::addColumn<int>("ms"); // into the second, when the tick reads the clock
    QTest::addColumn<int>("next"); // the timer's interval after the tick

    // The refresh aims 1 ms past the next full second, so the interval is 1001 minus the
    // milliseconds already gone: 1001 at 0, 501 at 500, 2 at 999.
    QTest::newRow("on the second") << 0 << 1001;
    QTest::newRow("a hair after it") << 1 << 1000;
    QTest::newRow("half-way") << 500 << 501;
    QTest::newRow("just before the next") << 999 << 2;
}

void tst_AlarmWatch::timer1Aim()
{
    QFETCH(int, ms);
    QFETCH(int, next);

    TestProgram p(QTime(7, 29, 59, ms));
    Form1 &form = p->form1();
    form.Timer1_Timer();
    QCOMPARE(form.Timer1->interval(), next);
    QVERIFY(form.Timer1->isActive());
    // A coarse timer may be off by 5%, about 50 ms on a full second, far more than the 1 ms margin
    // of the aim.
    QCOMPARE(form.Timer1->timerType(), Qt::PreciseTimer);
}

void tst_AlarmWatch::everySecondSeen_data()
{
    QTest::addColumn<QTime>("start");
    QTest::addColumn<int>("lateMs"); // how long after its aim each tick comes
    QTest::addColumn<int>("setAt"); // the clock is set during the wait for this tick...
    QTest::addColumn<int>("setByMs"); // ...by this much

    const QTime start(7, 29, 55, 300);
    // From .300 the first aim is 701 ms, so a punctual tick reads 07:29:56.001. Lateness is not
    // carried along, since each tick aims anew from what it reads.
    QTest::newRow("on time") << start << 0 << 0 << 0;
    QTest::newRow("each tick 15 ms late") << start << 15 << 0 << 0;
    QTest::newRow("each tick 400 ms late") << start << 400 << 0 << 0;
    // Starts 1 ms before a second ends: the aim is 2 ms, and with 2 ms of lateness the tick reads
    // 23:59:57.003.
    QTest::newRow("over midnight") << QTime(23, 59, 56, 999) << 2 << 0 << 0;
    QTest::newRow("set back an hour") << start << 2 << 4 << -3600 * 1000;
    QTest::newRow("set forward an hour") << start << 2 << 4 << 3600 * 1000;
    // The fourth tick would have read 07:29:59.003 but reads 07:29:58.503, the second already
    // shown, so this is the one row with a tick that turns nothing.
    QTest::newRow("set back half a second") << start << 2 << 4 << -500;
    // The fourth tick reads 07:29:59.703 instead of 07:29:59.003: still the next second, so no
    // second is lost and no tick is added.
    QTest::newRow("set forward 700 ms") << start << 2 << 4 << 700;
    QTest::newRow("resumed after a night's suspend") << start << 2 << 4 << 8 * 3600 * 1000 + 123;
}

// The real timers stand in for one another here: each tick comes when
// Timer1 is aimed (a little late, as on a busy machine), the clock possibly
// set during the wait. The face shows every second once, on one tick; the
// watch and the compact clock see each second on the face's turn, with no
// ticks of their own; no wait is longer than a second.
void tst_AlarmWatch::everySecondSeen()
{
    QFETCH(QTime, start);
    QFETCH(int, lateMs);
    QFETCH(int, setAt);
    QFETCH(int, setByMs);

    TestProgram p(start);
    Form1 &face = p->form1();
    Form4 &compact = p->form4();
    // Creates the compact window now, so that its own first tick is over before the loop and later
    // changes of its label come from the face.
    compact.window();
    face.Timer1_Timer();
    face.Timer2_Timer();
    // The watch's timer stops after its first tick; from then on the watch runs on the face's
    // turns.
    QVERIFY(!face.Timer2->isActive());
    QTest::qWait(0); // the compact clock's first tick, at once
    QCOMPARE(compact.Label1->text(), face.Label1->text());
    QVERIFY(!compact.Timer1->isActive());
    // Switched on with a melody but no time yet; the loop gives it a new time before each tick.
    setFirst(p, {true, QString(), first});

    QStringList seen{face.Label1->text()};
    int ticks = 0;
    int rings = 0;
    // The list starts with the first face, so the loop ends after eight turns.
    for (int tick = 1; seen.size() <= 8; ++tick) {
        // Eight turns take eight or nine ticks; the limit only ends a loop whose face has stopped
        // turning.
        QVERIFY2(tick < 20, "the face stays on its second");
        // Read before the tick, because the handler sets the timer anew.
        const int aim = face.Timer1->interval();
        QVERIFY2(aim >= 1 && aim <= 1001, qPrintable(QString::number(aim)));
        // The reading is the old time plus the wait, the lateness and, on one tick, the amount by
        // which the clock is set.
        const QDateTime at = p.clock.currentDateTime().addMSecs(aim + lateMs + (tick == setAt ? setByMs : 0));
        // The first alarm is set to the second this tick will read.
        face.Text1->setText(clockText(at.time()));
        p.clock.setDateTime(at);
        face.Timer1_Timer();
        ++ticks;
        const QString shown = face.Label1->text();
        QCOMPARE(shown, clockText(at.time()));
        QCOMPARE(compact.Label1->text(), shown);
        if (shown == seen.last())
            continue; // no turn: only a clock set back within its second
        // The count covers the whole run, so each turn must add exactly one ring. An extra ring on
        // a tick without a turn would show at the next turn.
        QCOMPARE(count(played(p), set(first)), ++rings);
        // One second after the other, but across the clock set.
        const QTime previous = QTime::fromString(seen.last(), QStringLiteral("hh:mm:ss"));
        // addSecs() wraps at midnight, so 23:59:59 is followed by 00:00:00. Only the tick with the
        // clock set may break the sequence.
        if (tick != setAt)
            QCOMPARE(shown, clockText(previous.addSecs(1)));
        seen << shown;
    }
    // One tick a second; a clock set back within its second costs one more.
    QCOMPARE(ticks, int(seen.size()) - 1 + (setByMs < 0 && setByMs > -1000 ? 1 : 0));
    QVERIFY(!face.Timer2->isActive());
    QVERIFY(!compact.Timer1->isActive());
}

void tst_AlarmWatch::noticeShownOnceWhenAnAlarmRings()
{
    TestProgram p;
    setFirst(p, {true, QStringLiteral("07:30:00"), first});
    // The second reading turns the face and rings. The third is in the same second and the fourth
    // past it, so neither may show the notice again.
    tickThrough(p, {"07:29:59.901", "07:30:00.001", "07:30:00.567", "07:30:01.001"});
    QCOMPARE(p.notice.calls, QStringList{QStringLiteral("Show(07:30:00)")});
    // Not when the conditions fail.
    TestProgram q;
    setFirst(q, {false, QStringLiteral("07:30:00"), first});
    tickThrough(q, {"07:29:59.901", "07:30:00.001"});
    QVERIFY(q.notice.calls.isEmpty());
}

void tst_AlarmWatch::noticeShowsTheSecondAlarmWhenBothRing()
{
    TestProgram p;
    setFirst(p, {true, QStringLiteral("08:00:00"), first});
    setSecond(p, {true, QStringLiteral("08:00:00"), second});
    tickThrough(p, {"07:59:59.901", "08:00:00.001"});
    QCOMPARE(p.notice.calls, (QStringList{QStringLiteral("Show(08:00:00)"), QStringLiteral("Show(08:00:00)")}));
    // Both notices carry the same time text and cannot be told apart; the player's last melody
    // shows that the second alarm came last.
    QCOMPARE(p.player.melodies().last(), second);
}

void tst_AlarmWatch::noNoticeForTheChime()
{
    TestProgram p;
    // The periodic melody comes from Form6, and the steps below switch it on in Form5 with real
    // clicks, an interval text of "1" and the confirming button.
    p->form6().Text1->setText(second);
    Form5 &form = p->form5();
    form.Show();
    QTest::mouseClick(form.Check1, Qt::LeftButton);
    form.Text1->setText(QStringLiteral("1"));
    QTest::mouseClick(form.Command1, Qt::LeftButton);
    form.Timer1_Timer();
    // Shows that the melody was really handed over; without that, an empty notice record would
    // prove nothing.
    QCOMPARE(p.player.melodies(), QStringList{second});
    QVERIFY(p.notice.calls.isEmpty());
}

void tst_AlarmWatch::stoppingTheMusicWithdrawsTheNotice_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("menu \"Стоп музыка\"") << "menu";
    QTest::newRow("the compact window's button") << "compact";
    QTest::newRow("the notice's own \"Стоп музыка\"") << "notice";
}

void tst_AlarmWatch::stoppingTheMusicWithdrawsTheNotice()
{
    QFETCH(QString, how);
    TestProgram p;
    p->Start();
    setFirst(p, {true, QStringLiteral("07:30:00"), first});
    tickThrough(p, {"07:29:59.901", "07:30:00.001"});
    QCOMPARE(p.notice.calls, QStringList{QStringLiteral("Show(07:30:00)")});
    if (how == QLatin1String("menu")) {
        // Emits the toolbar's signal directly, so no menu has to be opened. The second string is
        // the caption of the chosen item.
        emit p->form1().Toolbar1->ButtonMenuClick({QStringLiteral("res"), QStringLiteral("Стоп музыка")});
    } else if (how == QLatin1String("compact")) {
        Form4 &compact = p->form4();
        compact.Show();
        QTest::mouseClick(compact.Command1, Qt::LeftButton);
    } else {
        p.notice.pressStop();
    }
    QCOMPARE(p.player.calls.last(), QStringLiteral("StopMelody()"));
    // Whichever way the stop comes, it must reach the player once: withdrawing the notice must not
    // send a second one.
    QCOMPARE(count(p.player.calls, QStringLiteral("StopMelody()")), 1);
    QCOMPARE(p.notice.calls, (QStringList{QStringLiteral("Show(07:30:00)"), QStringLiteral("Withdraw()")}));
    // After the end the notice's button reaches nothing.
    p->End();
    // The count is taken after End(), so calls made by the ending itself are not blamed on the
    // button.
    const qsizetype calls = p.player.calls.size();
    p.notice.pressStop();
    QCOMPARE(p.player.calls.size(), calls);
}

void tst_AlarmWatch::ringsAgainTheNextDay()
{
    TestProgram p;
    setFirst(p, {true, QStringLiteral("07:00:00"), first});
    tickAt(p, QTime(7, 0, 0));
    // None of these readings is 07:00:00, so the alarm second is left behind and its return counts
    // as a new passing.
    for (const QTime t : {QTime(12, 0, 0), QTime(23, 59, 59), QTime(0, 0, 0), QTime(6, 59, 59)})
        tickAt(p, t);
    tickAt(p, QTime(7, 0, 0));
    QCOMPARE(p.player.melodies(), (QStringList{first, first}));
}

void tst_AlarmWatch::firstTickCreatesTheSettingsWindowsHidden()
{
    TestProgram p;
    p->Start();
    // These checks must come before the event loop runs: they show that Start() itself creates
    // none of the three windows. The wait below then lets the watch's real timer do it.
    QVERIFY(!p->form2().exists());
    QVERIFY(!p->form3().exists());
    QVERIFY(!p->form7().exists());
    QTRY_VERIFY(p->form2().exists() && p->form3().exists() && p->form7().exists());
    QVERIFY(!p->form2().Visible());
    QVERIFY(!p->form3().Visible());
    QVERIFY(!p->form7().Visible());
}

// Closing the dialog or a chooser with its close box (Alt+F4) switches no
// alarm off and loses no melody: both alarms ring at their seconds.
void tst_AlarmWatch::closingAWindowKeepsTheAlarms_data()
{
    QTest::addColumn<QString>("closed");
    QTest::newRow("Form2") << "Form2";
    QTest::newRow("Form3") << "Form3";
    QTest::newRow("Form7") << "Form7";
}

void tst_AlarmWatch::closingAWindowKeepsTheAlarms()
{
    QFETCH(QString, closed);
    TestProgram p;
    setFirst(p, {true, QStringLiteral("07:00:00"), first});
    // One second after the first, so each alarm has a tick of its own and a lost one cannot hide
    // behind the other.
    setSecond(p, {true, QStringLiteral("07:00:01"), second});
    // The three windows have different types, so each branch is cast to the common base for the
    // conditional to have one type.
    Form &form = closed == QLatin1String("Form2") ? static_cast<Form &>(p->form2())
                 : closed == QLatin1String("Form3") ? static_cast<Form &>(p->form3())
                                                     : static_cast<Form &>(p->form7());
    // Closed after the alarms are entered and before any tick, so the watch has to find their
    // settings after the close.
    showAndClose(form);
    QVERIFY(!form.Visible());
    tickAt(p, QTime(7, 0, 0));
    tickAt(p, QTime(7, 0, 1));
    QCOMPARE(played(p), (QStringList{set(first), enable, set(second), enable}));
    QVERIFY(p->form2().Check1->isChecked());
    QVERIFY(p->form2().Check2->isChecked());
}

void tst_AlarmWatch::ringsWhileTheMainWindowIsHidden()
{
    TestProgram p(QTime(7, 0, 0));
    p->Start();
    setFirst(p, {true, QStringLiteral("07:00:01"), first});
    p->form1().Hide();
    // The real timers: the clock refresh and the watch run while hidden.
    p.clock.set(QTime(7, 0, 1));
    // value(0) gives an empty string while the list is still empty, so the comparison can be
    // repeated until the first melody arrives.
    QTRY_COMPARE(p.player.melodies().value(0), first);
}

void tst_AlarmWatch::melodyPathGoesUnchanged()
{
    TestProgram p;
    // Spaces at both ends, Cyrillic letters and the characters #, % and ? would come out altered
    // if the path were trimmed or handled as a URL on its way.
    const QString odd = QStringLiteral("  /tmp/Мелодия #1 100%?.wav ");
    setFirst(p, {true, QStringLiteral("07:00:00"), odd});
    tickAt(p, QTime(7, 0, 0));
    QCOMPARE(p.player.melodies(), QStringList{odd});
}

QTEST_MAIN(tst_AlarmWatch)
#include "tst_alarm_watch.moc"
