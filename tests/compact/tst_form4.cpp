// The compact clock window and switching between the two views.
#include "app/twips.h"
#include "controls/face_button.h"
#include "support/design_checks.h"
#include "support/test_program.h"
#include "windows/alarms/form2.h"
#include "windows/alarms/melody_chooser.h"
#include "windows/compact/form4.h"
#include "windows/main/form1.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

// Exercises the compact window, Form4, and the hand-over between it and Form1. Each test builds
// its own TestProgram, so nothing carries over from one to the next, and reaches the windows
// through it. Where switching matters, the test calls Start(), brings the compact view up through
// switchToCompact(), sends one key, mouse or close event, and then checks which of the two windows
// is visible. The clock tests set the program's clock and call the timer handlers directly; the
// stop and closing tests read the calls recorded by the player.
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

namespace {

// The compact view, as F1 in the main window leaves it.
Form4 &switchToCompact(Program &program)
{
    // Hides one window before showing the other, so that just one of the pair is up, the state the
    // visibility checks start from. Callers run Start() first.
    program.form1().Hide();
    Form4 &form = program.form4();
    form.Show();
    return form;
}

} // namespace

class tst_Form4 final : public QObject
{
    Q_OBJECT

private slots:
    void design();
    void placedInTheTopRightCorner();
    void placementIsDecidedOnce();
    void clockRefresh();
    void keys_data();
    void keys();
    void keysDoNothingInOtherWindows();
    void mouseRelease_data();
    void mouseRelease();
    void oneReleaseRunsTheHandlerOnce();
    void stopButtonStopsAndStays();
    void closingEndsTheProgram();
};

void tst_Form4::design()
{
    TestProgram program;
    Form4 &form = program->form4();
    QWidget *w = form.window();
    verifyFixedWindow(w, QStringLiteral("Свёрнутый"), QSize(105, 47));
    // The type is compared through the mask because windowFlags() also carries hint bits, which
    // would make a plain comparison with Qt::Tool fail.
    QVERIFY((w->windowFlags() & Qt::WindowType_Mask) == Qt::Tool);
    QCOMPARE(form.Command1->text(), QStringLiteral("стоп музыка"));
    // The button spans the full width and ends at the window's bottom edge: 30 + 17 = 47.
    QCOMPARE(form.Command1->geometry(), QRect(0, 30, 105, 17));
    QCOMPARE(form.Label1->geometry(), QRect(8, 6, 89, 25));
    QVERIFY(form.Label1->font().bold());
    QCOMPARE(form.Label1->font().pointSizeF(), 13.5);
    // One tick at once; the later ones come with the main window's face.
    QCOMPARE(form.Timer1->interval(), 0);
    QVERIFY(form.Timer1->isSingleShot());
    QVERIFY(form.Timer1->isActive());
    QVERIFY(!form.Visible());
}

void tst_Form4::placedInTheTopRightCorner()
{
    TestProgram program;
    QWidget *w = program->form4().window();
    // At 15 twips to the pixel the client width of 105 is 1575 twips; two frame sides of 45 make
    // 1665, or 111 pixels. The window is not shown here, so it must be placed when it is created.
    const int screenWidth = w->screen()->geometry().width();
    // Outer width 1665 twips: the client area and a frame of 45 on each side.
    QCOMPARE(w->pos(), QPoint(screenWidth - twips::px(1665), 0));
}

void tst_Form4::placementIsDecidedOnce()
{
    TestProgram program;
    Form4 &form = program->form4();
    form.Show();
    // The move stands for a user dragging the window. If Show() placed the window each time, the
    // second one would throw it back into the corner.
    form.window()->move(200, 300);
    form.Hide();
    form.Show();
    QCOMPARE(form.window()->pos(), QPoint(200, 300));
}

void tst_Form4::clockRefresh()
{
    TestProgram program(QTime(6, 7, 8));
    Form4 &form = program->form4();
    // The zero-interval timer needs the event loop, so the label is still empty here; the waiting
    // comparison below runs the loop and lets the tick in.
    QVERIFY(form.Label1->text().isEmpty());
    QTRY_COMPARE(form.Label1->text(), QStringLiteral("06:07:08"));
    QVERIFY(!form.Timer1->isActive());
    program.clock.set(QTime(23, 0, 1));
    // The single shot is spent, so this tick has to be called by hand.
    form.Timer1_Timer();
    QCOMPARE(form.Label1->text(), QStringLiteral("23:00:01"));
    // It turns with the main window's face.
    Form1 &face = program->form1();
    // This call puts 23:00:01 on the main face. The next one, at 23:00:02.001, then finds a new
    // second, and that turn must carry the compact label along.
    face.Timer1_Timer();
    program.clock.set(QTime(23, 0, 2, 1));
    face.Timer1_Timer();
    QCOMPARE(form.Label1->text(), QStringLiteral("23:00:02"));
}

void tst_Form4::keys_data()
{
    QTest::addColumn<bool>("startCompact");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("compactAfter");

    // The row's values must have exactly the column's type. A bare Qt::NoModifier is an
    // enumerator, not a Qt::KeyboardModifiers, hence this constant and the conversions in the
    // rows.
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    QTest::newRow("F1 in main") << false << int(Qt::Key_F1) << none << true;
    QTest::newRow("Shift+F1 in main") << false << int(Qt::Key_F1) << Qt::KeyboardModifiers(Qt::ShiftModifier) << true;
    QTest::newRow("Ctrl+F1 in main") << false << int(Qt::Key_F1) << Qt::KeyboardModifiers(Qt::ControlModifier) << true;
    QTest::newRow("Alt+F1 in main") << false << int(Qt::Key_F1) << Qt::KeyboardModifiers(Qt::AltModifier) << true;
    QTest::newRow("F2 in main") << false << int(Qt::Key_F2) << none << false;
    QTest::newRow("F3 in main") << false << int(Qt::Key_F3) << none << false;
    QTest::newRow("F2 in compact") << true << int(Qt::Key_F2) << none << false;
    QTest::newRow("Ctrl+Shift+F2 in compact")
        << true << int(Qt::Key_F2) << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier) << false;
    // Rows whose two flags agree expect the key to change nothing.
    QTest::newRow("F1 in compact") << true << int(Qt::Key_F1) << none << true;
    QTest::newRow("Escape in compact") << true << int(Qt::Key_Escape) << none << true;
}

void tst_Form4::keys()
{
    QFETCH(bool, startCompact);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, compactAfter);

    TestProgram program;
    program->Start();
    if (startCompact)
        switchToCompact(*program);
    QWidget *active = startCompact ? program->form4().window() : program->form1().window();
    // The native window must exist before windowHandle() is used, and be on screen before it is
    // sent a key.
    QVERIFY(QTest::qWaitForWindowExposed(active));
    // The key enters at the QWindow, not at a chosen widget, so it takes the usual route to
    // whatever has the focus.
    QTest::keyClick(active->windowHandle(), Qt::Key(key), modifiers);

    QCOMPARE(program->form4().Visible(), compactAfter);
    QCOMPARE(program->form1().Visible(), !compactAfter);
}

void tst_Form4::keysDoNothingInOtherWindows()
{
    TestProgram program;
    program->Start();
    program->form2().Show();
    QVERIFY(QTest::qWaitForWindowExposed(program->form2().window()));
    // Form1 is still visible behind Form2, so an F1 handled for the whole application would switch
    // the view here.
    QTest::keyClick(program->form2().window()->windowHandle(), Qt::Key_F1);
    QVERIFY(program->form1().Visible());
    QVERIFY(!program->form4().Visible());
    QVERIFY(program->form2().Visible());
}

void tst_Form4::mouseRelease_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("switches");

    // Three buttons on the same spot: the switch must not depend on which one is released.
    QTest::newRow("left on the clock") << "label" << Qt::LeftButton << true;
    QTest::newRow("right on the clock") << "label" << Qt::RightButton << true;
    QTest::newRow("middle on the clock") << "label" << Qt::MiddleButton << true;
    QTest::newRow("on the stop button") << "button" << Qt::LeftButton << false;
    QTest::newRow("on the bare background") << "background" << Qt::LeftButton << false;
}

void tst_Form4::mouseRelease()
{
    QFETCH(QString, where);
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, switches);

    TestProgram program;
    program->Start();
    Form4 &form = switchToCompact(*program);
    QVERIFY(QTest::qWaitForWindowExposed(form.window()));

    // The points are relative to the widget they are sent to. The background point, x 102 and y 3,
    // is right of the label, which ends at 97, and above the button, which starts at 30.
    if (where == QLatin1String("label")) {
        QTest::mouseRelease(form.Label1, button, {}, QPoint(20, 10));
    } else if (where == QLatin1String("button")) {
        QTest::mouseRelease(form.Command1, button, {}, QPoint(20, 8));
    } else {
        // The strip below the button's right end is bare window.
        QTest::mouseRelease(form.window(), button, {}, QPoint(102, 3));
    }
    QCOMPARE(program->form1().Visible(), switches);
    QCOMPARE(form.Visible(), !switches);
}

// Each run of Label1_MouseUp shows the main window, and showing raises it.
class RaiseCounter final : public QObject
{
public:
    // Watches the window without owning it. The counter must be created after the window and after
    // any raise that should not count.
    explicit RaiseCounter(QWidget *window) { window->installEventFilter(this); }
    int raises = 0;

protected:
    // Returning false lets every event go on to the window, so counting does not alter what is
    // tested.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ZOrderChange)
            ++raises;
        return false;
    }
};

void tst_Form4::oneReleaseRunsTheHandlerOnce()
{
    TestProgram program;
    program->Start();
    Form4 &form = switchToCompact(*program);
    QVERIFY(QTest::qWaitForWindowExposed(form.window()));
    // Installed after Start() and the switch, so raises made while getting here are left out.
    const RaiseCounter counter(program->form1().window());

    QTest::mouseRelease(form.Label1, Qt::LeftButton, {}, QPoint(20, 10));
    // Visibility alone would look the same after one run or two; the count tells them apart.
    QCOMPARE(counter.raises, 1);
    QVERIFY(program->form1().Visible());
    QVERIFY(!form.Visible());
}

void tst_Form4::stopButtonStopsAndStays()
{
    TestProgram program;
    program->Start();
    Form4 &form = switchToCompact(*program);
    // Drops what start-up recorded, so the exact comparison below proves that one click makes one
    // call and no other.
    program.player.calls.clear();
    QTest::mouseClick(form.Command1, Qt::LeftButton);
    QCOMPARE(program.player.calls, QStringList{QStringLiteral("StopMelody()")});
    QVERIFY(form.Visible());
    QVERIFY(!program->form1().Visible());
}

void tst_Form4::closingEndsTheProgram()
{
    TestProgram program(QTime(7, 0, 0));
    program->Start();
    // The alarm is on, its time equals the clock's and it has a melody: any watch tick after the
    // close would reach the player.
    program->form2().Check1->setChecked(true);
    program->form1().Text1->setText(QStringLiteral("07:00:00"));
    program->form3().Text1->setText(QStringLiteral("/a.wav"));
    switchToCompact(*program).window()->close();

    QVERIFY(program->hasEnded());
    QVERIFY(!program->form1().exists());
    // No timer of the program is left to ring the due alarm. A timer of the
    // alarm watch's period (666 ms), started after the watch's, ticks only
    // after the watch would have: two of its ticks are two missed ones.
    program.player.calls.clear();
    QTimer witness;
    // A coarse timer may fire up to 5% early, which would weaken the witness.
    witness.setTimerType(Qt::PreciseTimer);
    witness.setInterval(666);
    int witnessed = 0;
    QObject::connect(&witness, &QTimer::timeout, [&witnessed] { ++witnessed; });
    witness.start();
    // Two ticks take about 1.3 s; the long limit is only for a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(witnessed >= 2, 30000);
    QVERIFY(program.player.calls.isEmpty());
}

QTEST_MAIN(tst_Form4)
#include "tst_form4.moc"
