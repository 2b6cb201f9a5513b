// The program's timers while nothing is due: the clock face's one wake-up a
// second, whichever clock is shown, with the real event loop and a clock
// that runs.
#include "support/test_program.h"
#include "windows/alarms/form2.h"
#include "windows/compact/form4.h"
#include "windows/main/form1.h"
#include "supervisor/sound_faults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Every timer event the application delivers, by receiver.
class TimerEvents final : public QObject
{
public:
    TimerEvents() { qApp->installEventFilter(this); }
    ~TimerEvents() override { qApp->removeEventFilter(this); }
    Q_DISABLE_COPY_MOVE(TimerEvents)

    QList<QObject *> receivers;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Timer)
            receivers << watched;
        return false;
    }
};

} // namespace

class tst_IdleTimers final : public QObject
{
    Q_OBJECT

private slots:
    void onceASecondAtMost_data();
    void onceASecondAtMost();
};

void tst_IdleTimers::onceASecondAtMost_data()
{
    QTest::addColumn<QString>("setting");
    QTest::newRow("the main window shown") << "main";
    QTest::newRow("the compact clock shown") << "compact";
    QTest::newRow("a sound fault waiting for an alarm") << "fault";
    QTest::newRow("the clock set back and forward") << "set";
}

void tst_IdleTimers::onceASecondAtMost()
{
    QFETCH(QString, setting);
    TestProgram p(QTime(11, 59, 57, 500));
    p.clock.run();
    p->Start();
    Form1 &face = p->form1();
    // Start-up: the watch's first tick makes the windows it reads.
    QTRY_VERIFY(p->form2().exists());
    if (setting == QLatin1String("compact")) {
        p->form4().Show();
        face.Hide();
    } else if (setting == QLatin1String("fault")) {
        p->soundFaults().found(SoundFaults::Fault::NoOutput);
    }
    QSignalSpy turns(&*p, &Program::secondTurned);
    QTRY_VERIFY(turns.count() >= 1);
    const QString firstShown = face.Label1->text();

    TimerEvents events;
    QElapsedTimer elapsed;
    elapsed.start();
    int sets = 0;
    if (setting == QLatin1String("set")) {
        p.clock.set(QTime(10, 59, 58, 700));
        ++sets;
        QTRY_VERIFY(face.Label1->text().startsWith(QLatin1String("10:")));
        p.clock.set(QTime(13, 0, 0, 300));
        ++sets;
        QTRY_VERIFY(face.Label1->text().startsWith(QLatin1String("13:")));
    }
    const int counted = int(turns.count());
    QTRY_VERIFY_WITH_TIMEOUT(turns.count() >= counted + 2, 15000);
    const qint64 ms = elapsed.elapsed();

    // The face's timer alone, at most once a second (and once more for each
    // clock set, which the wait under way did not know of).
    for (QObject *receiver : std::as_const(events.receivers))
        QCOMPARE(receiver, static_cast<QObject *>(face.Timer1.get()));
    QVERIFY2(events.receivers.size() <= ms / 1000 + 1 + sets,
             qPrintable(QStringLiteral("%1 timer events in %2 ms").arg(events.receivers.size()).arg(ms)));
    QVERIFY(face.Label1->text() != firstShown);
    if (setting == QLatin1String("compact"))
        QCOMPARE(p->form4().Label1->text(), face.Label1->text());
}

QTEST_MAIN(tst_IdleTimers)
#include "tst_idle_timers.moc"
