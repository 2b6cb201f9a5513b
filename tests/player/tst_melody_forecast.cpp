// When the next melody is due, read from the windows, and the player made
// ready ahead of it: started shortly before an armed alarm's second and
// told to make its melody ready, never while nothing is armed; an alarm
// switched off in its last second is undone and does not ring.
#include "controls/face_button.h"
#include "sound/player_protocol.h"
#include "support/test_program.h"
#include "windows/alarms/form2.h"
#include "windows/alarms/melody_chooser.h"
#include "windows/main/form1.h"
#include "supervisor/melody_forecast.h"
#include "supervisor/player_process.h"
#include "windows/periodic/form5.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The alarm as the dialog and the chooser leave it: switched on, its time
// text stored in the main window, its melody path in its chooser.
void arm(Program &program, int alarm, bool on, const QString &time, const QString &melody)
{
    (alarm == 1 ? program.form2().Check1 : program.form2().Check2)->setChecked(on);
    (alarm == 1 ? program.form1().Text1 : program.form1().Text2)->setText(time);
    (alarm == 1 ? program.form3() : program.form7()).Text1->setText(melody);
}

// What the stand-in player was told, ping aside, each want as the step it
// asks for: "prepare PATH", "unprepare" (nothing wanted), "play PATH".
QStringList told(const QString &log)
{
    QFile file(log);
    QStringList lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const playerProtocol::Message message = playerProtocol::parse(line);
        using Sound = playerProtocol::Want::Sound;
        if (line.startsWith("started"))
            lines << QStringLiteral("started");
        else if (message.word == "want" && message.want.sound != Sound::None)
            lines << QStringLiteral("play ") + message.want.path;
        else if (message.word == "want")
            lines << (message.want.ready.isEmpty() ? QStringLiteral("unprepare") : QStringLiteral("prepare ") + message.want.ready);
    }
    return lines;
}

// How many pings the stand-in player has read. The clock writes its lines
// in order, so once one more ping has arrived, whatever it wrote before
// has arrived too.
int pings(const QString &log)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    int count = 0;
    for (const QByteArray &line : file.readAll().split('\n'))
        count += playerProtocol::parse(line).word == "ping";
    return count;
}

// Generous: every wait is for a condition, and ends as soon as it holds.
constexpr int bound = 30000;

} // namespace

class TestMelodyForecast final : public QObject
{
    Q_OBJECT

private slots:
    void alarms_data();
    void alarms();
    void nothingIsMadeByLooking();
    void chime_data();
    void chime();
    void playerIsStartedAheadOfTheSecond();
    void preparedAlarmFollowsItsWindows_data();
    void preparedAlarmFollowsItsWindows();
};

void TestMelodyForecast::alarms_data()
{
    QTest::addColumn<int>("alarm");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("melody");
    QTest::addColumn<qint64>("expected"); // -1: none
    for (int alarm : {1, 2}) {
        const QByteArray name = alarm == 1 ? "first " : "second ";
        QTest::newRow(name + "in 20 s") << alarm << true << "12:00:20" << "/m.wav" << qint64(20000);
        QTest::newRow(name + "switched off") << alarm << false << "12:00:20" << "/m.wav" << qint64(-1);
        QTest::newRow(name + "no melody") << alarm << true << "12:00:20" << "" << qint64(-1);
        // The watch compares texts: one the clock text never equals never rings.
        QTest::newRow(name + "not two digits") << alarm << true << "12:0:20" << "/m.wav" << qint64(-1);
        QTest::newRow(name + "passed today: tomorrow") << alarm << true << "11:59:50" << "/m.wav"
                                                       << qint64(24 * 3600 * 1000 - 10000);
    }
}

void TestMelodyForecast::alarms()
{
    QFETCH(int, alarm);
    QFETCH(bool, on);
    QFETCH(QString, time);
    QFETCH(QString, melody);
    QFETCH(qint64, expected);
    TestProgram program(QTime(12, 0, 0));
    program->form1().Timer2_Timer();
    arm(*program, alarm, on, time, melody);
    const std::optional<melodyForecast::Due> next = melodyForecast::next(program->setToRing());
    QCOMPARE(next ? next->ms : -1, expected);
    if (next)
        QCOMPARE(next->melody, melody);
}

void TestMelodyForecast::nothingIsMadeByLooking()
{
    TestProgram program;
    QVERIFY(!melodyForecast::next(program->setToRing()));
    QVERIFY(!program->form2().exists());
    QVERIFY(!program->form3().exists());
    QVERIFY(!program->madeForm5());
}

void TestMelodyForecast::chime_data()
{
    QTest::addColumn<QString>("interval");
    QTest::addColumn<bool>("hours");
    QTest::addColumn<int>("counted");
    QTest::addColumn<int>("wholeMinutesAhead"); // after the running minute; -1: none
    QTest::newRow("every 3 minutes, fresh") << "3" << false << 0 << 2;
    QTest::newRow("every 3 minutes, 2 counted") << "3" << false << 2 << 0;
    QTest::newRow("every 2 hours, 100 counted") << "2" << true << 100 << 19;
    QTest::newRow("no number") << "x" << false << 0 << -1;
}

void TestMelodyForecast::chime()
{
    QFETCH(QString, interval);
    QFETCH(bool, hours);
    QFETCH(int, counted);
    QFETCH(int, wholeMinutesAhead);
    TestProgram program;
    Form5 &form = program->form5();
    form.Show();
    QTest::mouseClick(form.Check1, Qt::LeftButton);
    form.Text1->setText(interval);
    QTest::mouseClick(hours ? form.Option2.get() : form.Option1.get(), Qt::LeftButton);
    QTest::mouseClick(form.Command1, Qt::LeftButton);
    form.setChimeCounter(qint16(counted));
    const std::optional<melodyForecast::Due> next = melodyForecast::next(program->setToRing());
    if (wholeMinutesAhead < 0) {
        QVERIFY(!next);
        return;
    }
    QVERIFY(next);
    const qint64 running = form.Timer1->remainingTime();
    QVERIFY(next->ms <= running + qint64(wholeMinutesAhead) * 60000);
    QVERIFY(next->ms >= qint64(wholeMinutesAhead) * 60000);
    QCOMPARE(next->melody, program->form6().Text1->text());
}

void TestMelodyForecast::playerIsStartedAheadOfTheSecond()
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("told.log"));
    TestProgram program(QTime(12, 0, 0));
    PlayerProcess player([] {}, QStringLiteral(FAKE_PLAYER), {QStringLiteral("--log"), log});
    program->form1().Timer2_Timer();
    melodyForecast::prepareAhead(program->setToRing(), player);
    QCOMPARE(player.processId(), qint64(0));

    arm(*program, 1, true, QStringLiteral("12:00:30"), QStringLiteral("/m.wav"));
    melodyForecast::prepareAhead(program->setToRing(), player);
    QCOMPARE(player.processId(), qint64(0));
    program.clock.set(QTime(12, 0, 21));
    melodyForecast::prepareAhead(program->setToRing(), player);
    QVERIFY(player.processId() != 0);
    // Told to make the melody ready, once, and to play nothing before its second.
    QTRY_COMPARE_WITH_TIMEOUT(told(log), QStringList({"started", "prepare /m.wav"}), bound);
    program.clock.set(QTime(12, 0, 22));
    const int pinged = pings(log);
    melodyForecast::prepareAhead(program->setToRing(), player);
    QTRY_VERIFY_WITH_TIMEOUT(pings(log) > pinged, bound);
    QCOMPARE(told(log), QStringList({"started", "prepare /m.wav"}));
}

void TestMelodyForecast::preparedAlarmFollowsItsWindows_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("rings");
    QTest::addColumn<QString>("undone"); // what the player is told last before the second
    QTest::newRow("left as it is") << "" << true << "prepare /m.wav";
    QTest::newRow("switched off") << "off" << false << "unprepare";
    QTest::newRow("melody cleared") << "no melody" << false << "unprepare";
    QTest::newRow("a later time") << "later" << false << "unprepare";
    QTest::newRow("another melody") << "other melody" << true << "prepare /other.wav";
}

// The change comes in the alarm's last second; the watch still decides at
// the second whether it rings, and what was made ready follows the windows.
void TestMelodyForecast::preparedAlarmFollowsItsWindows()
{
    QFETCH(QString, change);
    QFETCH(bool, rings);
    QFETCH(QString, undone);
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("told.log"));
    TestProgram program(QTime(12, 0, 0));
    PlayerProcess player([] {}, QStringLiteral(FAKE_PLAYER), {QStringLiteral("--log"), log});
    program->form1().Timer2_Timer();
    arm(*program, 1, true, QStringLiteral("12:00:10"), QStringLiteral("/m.wav"));
    program.clock.set(QTime(12, 0, 5));
    program->form1().Timer1_Timer();
    melodyForecast::prepareAhead(program->setToRing(), player);
    QTRY_VERIFY_WITH_TIMEOUT(told(log).contains(QStringLiteral("prepare /m.wav")), bound);

    program.clock.set(QTime(12, 0, 9, 500));
    if (change == QLatin1String("off"))
        program->form2().Check1->setChecked(false);
    else if (change == QLatin1String("no melody"))
        program->form3().Text1->setText(QString());
    else if (change == QLatin1String("later"))
        program->form1().Text1->setText(QStringLiteral("12:30:00"));
    else if (change == QLatin1String("other melody"))
        program->form3().Text1->setText(QStringLiteral("/other.wav"));
    melodyForecast::prepareAhead(program->setToRing(), player);
    QTRY_COMPARE_WITH_TIMEOUT(told(log).last(), undone, bound);

    program.clock.set(QTime(12, 0, 10, 20));
    program->form1().Timer1_Timer();
    const QString heard = change == QLatin1String("other melody") ? QStringLiteral("/other.wav") : QStringLiteral("/m.wav");
    QCOMPARE(program.player.melodies(), rings ? QStringList{heard} : QStringList());
}

QTEST_MAIN(TestMelodyForecast)
#include "tst_melody_forecast.moc"
