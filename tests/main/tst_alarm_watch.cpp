// The alarm watch: which ticks hand which melody to the player.
#include "support/test_program.h"
#include "windows/alarms/form2.h"
#include "windows/alarms/melody_chooser.h"
#include "windows/main/form1.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

const QString first = QStringLiteral("/music/first alarm.wav");
const QString second = QStringLiteral("/music/second.mp3");

QString set(const QString &path) { return QStringLiteral("SetMelodyFile(%1)").arg(path); }
const QString enable = QStringLiteral("EnablePlayer(true)");

struct AlarmSetup
{
    bool on;
    QString time;
    QString melody;
};

void setFirst(TestProgram &p, const AlarmSetup &a)
{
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
    QStringList calls = p.player.calls;
    calls.removeAll(QStringLiteral("ApplyStartupSetting(-1)"));
    return calls;
}

// One tick of the clock refresh at the given time, then one of the watch.
void tickAt(TestProgram &p, QTime time)
{
    p.clock.set(time);
    p->form1().Timer1_Timer();
    p->form1().Timer2_Timer();
}

} // namespace

class tst_AlarmWatch final : public QObject
{
    Q_OBJECT

private slots:
    void firstAlarm_data();
    void firstAlarm();
    void secondAlarmUsesItsOwnMelody();
    void bothDueInOneTickHandTheSecondLast();
    void twoTicksInTheDueSecondHandThePathTwice();
    void ringsAgainTheNextDay();
    void firstTickCreatesTheSettingsWindowsHidden();
    void closingTheDialogSwitchesBothAlarmsOff();
    void closingTheChooserLosesItsMelody();
    void ringsWhileTheMainWindowIsHidden();
    void melodyPathGoesUnchanged();
};

void tst_AlarmWatch::firstAlarm_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("melody");
    QTest::addColumn<QTime>("clock");
    QTest::addColumn<bool>("rings");

    const QTime due(7, 30, 0);
    QTest::newRow("on, due, with melody") << true << "07:30:00" << first << due << true;
    QTest::newRow("switched off") << false << "07:30:00" << first << due << false;
    QTest::newRow("no melody") << true << "07:30:00" << QString() << due << false;
    QTest::newRow("no alarm time") << true << QString() << first << due << false;
    QTest::newRow("two colons alone") << true << "::" << first << due << false;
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
    setSecond(p, {true, QStringLiteral("07:30:00"), QString()}); // never rings: no melody
    tickAt(p, clock);
    const QStringList expected = rings ? QStringList{set(first), enable} : QStringList{};
    QCOMPARE(played(p), expected);
}

void tst_AlarmWatch::secondAlarmUsesItsOwnMelody()
{
    TestProgram p;
    setFirst(p, {true, QStringLiteral("06:00:00"), first});
    setSecond(p, {true, QStringLiteral("06:15:30"), second});
    tickAt(p, QTime(6, 15, 30));
    QCOMPARE(played(p), (QStringList{set(second), enable}));
    tickAt(p, QTime(6, 0, 0));
    QCOMPARE(played(p), (QStringList{set(second), enable, set(first), enable}));
}

void tst_AlarmWatch::bothDueInOneTickHandTheSecondLast()
{
    TestProgram p;
    setFirst(p, {true, QStringLiteral("08:00:00"), first});
    setSecond(p, {true, QStringLiteral("08:00:00"), second});
    tickAt(p, QTime(8, 0, 0));
    QCOMPARE(played(p), (QStringList{set(first), enable, set(second), enable}));
}

void tst_AlarmWatch::twoTicksInTheDueSecondHandThePathTwice()
{
    TestProgram p;
    setFirst(p, {true, QStringLiteral("09:10:11"), first});
    tickAt(p, QTime(9, 10, 11, 100));
    tickAt(p, QTime(9, 10, 11, 766));
    tickAt(p, QTime(9, 10, 12, 432));
    QCOMPARE(played(p), (QStringList{set(first), enable, set(first), enable}));
}

void tst_AlarmWatch::ringsAgainTheNextDay()
{
    TestProgram p;
    setFirst(p, {true, QStringLiteral("07:00:00"), first});
    tickAt(p, QTime(7, 0, 0));
    for (const QTime t : {QTime(12, 0, 0), QTime(23, 59, 59), QTime(0, 0, 0), QTime(6, 59, 59)})
        tickAt(p, t);
    tickAt(p, QTime(7, 0, 0));
    QCOMPARE(p.player.melodies(), (QStringList{first, first}));
}

void tst_AlarmWatch::firstTickCreatesTheSettingsWindowsHidden()
{
    TestProgram p;
    p->Start();
    QVERIFY(!p->form2().exists());
    QVERIFY(!p->form3().exists());
    QVERIFY(!p->form7().exists());
    QTRY_VERIFY(p->form2().exists() && p->form3().exists() && p->form7().exists());
    QVERIFY(!p->form2().Visible());
    QVERIFY(!p->form3().Visible());
    QVERIFY(!p->form7().Visible());
}

void tst_AlarmWatch::closingTheDialogSwitchesBothAlarmsOff()
{
    TestProgram p;
    setFirst(p, {true, QStringLiteral("07:00:00"), first});
    setSecond(p, {true, QStringLiteral("07:00:01"), second});
    p->form2().Show();
    p->form2().Close();
    flushDeletes();
    tickAt(p, QTime(7, 0, 0));
    tickAt(p, QTime(7, 0, 1));
    QVERIFY(played(p).isEmpty());
    QVERIFY(p->form2().exists()); // created afresh by the tick, hidden
    QVERIFY(!p->form2().Visible());
    QVERIFY(!p->form2().Check1->isChecked());
    QCOMPARE(p->form1().Text1->text(), QStringLiteral("07:00:00")); // the stored time stays
}

void tst_AlarmWatch::closingTheChooserLosesItsMelody()
{
    TestProgram p;
    setFirst(p, {true, QStringLiteral("07:00:00"), first});
    setSecond(p, {true, QStringLiteral("07:00:00"), second});
    p->form3().Show();
    p->form3().Close();
    flushDeletes();
    tickAt(p, QTime(7, 0, 0));
    QCOMPARE(p.player.melodies(), QStringList{second});
    QVERIFY(p->form3().Text1->text().isEmpty());
}

void tst_AlarmWatch::ringsWhileTheMainWindowIsHidden()
{
    TestProgram p(QTime(7, 0, 0));
    p->Start();
    setFirst(p, {true, QStringLiteral("07:00:01"), first});
    p->form1().Hide();
    // The real timers: the clock refresh and the watch run while hidden.
    p.clock.set(QTime(7, 0, 1));
    QTRY_COMPARE(p.player.melodies().value(0), first);
}

void tst_AlarmWatch::melodyPathGoesUnchanged()
{
    TestProgram p;
    const QString odd = QStringLiteral("  /tmp/Мелодия #1 100%?.wav ");
    setFirst(p, {true, QStringLiteral("07:00:00"), odd});
    tickAt(p, QTime(7, 0, 0));
    QCOMPARE(p.player.melodies(), QStringList{odd});
}

QTEST_MAIN(tst_AlarmWatch)
#include "tst_alarm_watch.moc"
