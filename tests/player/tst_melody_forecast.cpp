// When the next melody is due, read from the windows, and the player made
// ready ahead of it: started shortly before an armed alarm's second, never
// while nothing is armed, and told nothing before the second comes.
#include "controls/face_button.h"
#include "support/test_program.h"
#include "windows/alarms/form2.h"
#include "windows/alarms/melody_chooser.h"
#include "windows/main/form1.h"
#include "windows/melody_forecast.h"
#include "windows/periodic/form5.h"
#include "windows/player_process.h"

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
    const std::optional<qint64> next = melodyForecast::msToNext(*program);
    QCOMPARE(next.value_or(-1), expected);
}

void TestMelodyForecast::nothingIsMadeByLooking()
{
    TestProgram program;
    QVERIFY(!melodyForecast::msToNext(*program));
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
    const std::optional<qint64> next = melodyForecast::msToNext(*program);
    if (wholeMinutesAhead < 0) {
        QVERIFY(!next);
        return;
    }
    QVERIFY(next);
    const qint64 running = form.Timer1->remainingTime();
    QVERIFY(*next <= running + qint64(wholeMinutesAhead) * 60000);
    QVERIFY(*next >= qint64(wholeMinutesAhead) * 60000);
}

void TestMelodyForecast::playerIsStartedAheadOfTheSecond()
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("told.log"));
    TestProgram program(QTime(12, 0, 0));
    PlayerProcess player(QStringLiteral(FAKE_PLAYER), {log});
    program->form1().Timer2_Timer();
    melodyForecast::prepareAhead(*program, player);
    QCOMPARE(player.processId(), qint64(0));

    arm(*program, 1, true, QStringLiteral("12:00:30"), QStringLiteral("/m.wav"));
    melodyForecast::prepareAhead(*program, player);
    QCOMPARE(player.processId(), qint64(0));
    program.clock.set(QTime(12, 0, 21));
    melodyForecast::prepareAhead(*program, player);
    QVERIFY(player.processId() != 0);
    // Started, and told nothing: no melody before its second.
    const auto told = [&log] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QTRY_VERIFY_WITH_TIMEOUT(told().startsWith("started"), 30000);
    QTest::qWait(0);
    for (const QByteArray &line : told().split('\n'))
        QVERIFY2(!line.startsWith("play") && !line.startsWith("tone"), line.constData());
}

QTEST_MAIN(TestMelodyForecast)
#include "tst_melody_forecast.moc"
