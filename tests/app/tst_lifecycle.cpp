// The window lifecycle that every window of the program stands on.
#include "app/control.h"
#include "app/form.h"
#include "support/design_checks.h"
#include "support/test_program.h"
#include "windows/main/form1.h"
#include "windows/program.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace {

// A window with one text box, one timer that runs from creation and a value
// kept in the object itself.
class SampleForm final : public Form
{
public:
    using Form::Form;

    // Each control is tied to its form, so reaching through it can create the window:
    // Text1->text() on an unused form runs createControls and Form_Load on the way.
    Control<QLineEdit> Text1{this};
    Control<QTimer> Timer1{this};

    // The counters belong to the form object and not to its window, so they add up over windows:
    // loads is 2 after a close and a new use.
    int loads = 0;
    int unloads = 0;
    int ticks = 0;
    int keptInObject = 0;
    // Starts as true so that a check for false passes only once Form_Load has really run and
    // stored it.
    bool visibleAtLoad = true;

protected:
    // Runs once for each window the form creates, so a window that comes back has the design text
    // and a newly started timer.
    void createControls(QWidget *window) override
    {
        applyDesign({.caption = QStringLiteral("Образец"), .clientWidth = 1500, .clientHeight = 750});
        Text1 = new QLineEdit(window);
        Text1->setText(QStringLiteral("design"));
        Timer1 = newTimer(5);
        // The form is the context of the connection and outlives its windows, so ticks go on
        // counting in the same field when a new window brings a new timer.
        QObject::connect(Timer1, &QTimer::timeout, this, [this] { ++ticks; });
        Timer1->start();
    }

    void Form_Load() override
    {
        ++loads;
        visibleAtLoad = window()->isVisible();
    }

    // Leaving cancel untouched lets the close go on. With hideOnClose the handler hides the window
    // itself and then cancels, so the window is gone from view but not destroyed.
    void Form_Unload(bool &cancel) override
    {
        ++unloads;
        if (hideOnClose) {
            Hide();
            cancel = true;
        }
    }

public:
    bool hideOnClose = false;
};

} // namespace

// Tests that use SampleForm declare it after the TestProgram it refers to, so the form is
// destroyed first.
class tst_Lifecycle final : public QObject
{
    Q_OBJECT

private slots:
    void controlUseCreatesHiddenWindowWithDesignValues();
    void showingCreatesAndShows();
    void hidingKeepsValuesAndTimers();
    void closeBoxRunsUnloadThenDestroys();
    void closedWindowComesBackWithDesignValues();
    void cancelledCloseKeepsWindowAndValues();
    void endDiscardsWithoutUnload();
    void designAppliesFixedSize();
};

void tst_Lifecycle::controlUseCreatesHiddenWindowWithDesignValues()
{
    TestProgram program;
    SampleForm form(*program);
    // Must come before any control is used, since that use would create the window.
    QVERIFY(!form.exists());

    QCOMPARE(form.Text1->text(), QStringLiteral("design"));
    QVERIFY(form.exists());
    QCOMPARE(form.loads, 1);
    QVERIFY(!form.Visible());
    QVERIFY(!form.visibleAtLoad);
    QVERIFY(form.Timer1->isActive());
    QCOMPARE(form.Timer1->timerType(), Qt::PreciseTimer);

    // Further uses do not create it again.
    form.Text1->setText(QStringLiteral("typed"));
    form.Visible();
    QCOMPARE(form.loads, 1);
}

void tst_Lifecycle::showingCreatesAndShows()
{
    TestProgram program;
    SampleForm form(*program);
    form.Show();
    QVERIFY(form.Visible());
    QCOMPARE(form.loads, 1);
    QVERIFY(!form.visibleAtLoad); // the load handler runs before the window is shown
}

void tst_Lifecycle::hidingKeepsValuesAndTimers()
{
    TestProgram program;
    SampleForm form(*program);
    form.Show();
    form.Text1->setText(QStringLiteral("typed"));
    form.Hide();
    QVERIFY(!form.Visible());
    const int ticksAtHide = form.ticks;
    // Asks for three more ticks rather than one, so a tick already under way at the hide cannot
    // satisfy it.
    QTRY_VERIFY(form.ticks > ticksAtHide + 2);
    form.Show();
    QCOMPARE(form.Text1->text(), QStringLiteral("typed"));
    QCOMPARE(form.loads, 1);
}

void tst_Lifecycle::closeBoxRunsUnloadThenDestroys()
{
    TestProgram program;
    SampleForm form(*program);
    form.Show();
    QPointer<QWidget> window = form.window();
    QPointer<QLineEdit> text = form.Text1.get();

    // The window manager's close goes through the window's close event.
    window->close();
    QCOMPARE(form.unloads, 1);
    QVERIFY(!form.exists());
    QVERIFY(!window->isVisible());
    flushDeletes();
    QVERIFY(window.isNull());
    QVERIFY(text.isNull());

    // Its timer is gone with it.
    // A timer of the same period, started after it, ticks only after it
    // would have: two of its ticks mean two missed ones of the form's.
    const int ticksAtClose = form.ticks;
    QTimer witness;
    witness.setTimerType(Qt::PreciseTimer);
    witness.setInterval(5);
    int witnessed = 0;
    QObject::connect(&witness, &QTimer::timeout, [&witnessed] { ++witnessed; });
    witness.start();
    QTRY_VERIFY(witnessed >= 2);
    QCOMPARE(form.ticks, ticksAtClose);
    QVERIFY(!form.exists());
}

void tst_Lifecycle::closedWindowComesBackWithDesignValues()
{
    TestProgram program;
    SampleForm form(*program);
    form.Show();
    form.Text1->setText(QStringLiteral("typed"));
    form.keptInObject = 42;
    form.Close();
    flushDeletes();

    // This use creates the second window. The typed text went with the first one, while
    // keptInObject survives because it is a member of the form.
    QCOMPARE(form.Text1->text(), QStringLiteral("design"));
    QCOMPARE(form.loads, 2);
    QVERIFY(!form.Visible()); // created by a use other than showing
    QVERIFY(form.Timer1->isActive());
    QCOMPARE(form.keptInObject, 42);
}

// An unload handler that cancels the close keeps the window, its values and
// its timers; what it hides stays hidden.
void tst_Lifecycle::cancelledCloseKeepsWindowAndValues()
{
    TestProgram program;
    SampleForm form(*program);
    form.hideOnClose = true;
    form.Show();
    QPointer<QWidget> window = form.window();
    form.Text1->setText(QStringLiteral("typed"));

    window->close();
    QCOMPARE(form.unloads, 1);
    QVERIFY(form.exists());
    QVERIFY(!form.Visible());
    // Runs any pending deletion, so the window still being there proves that none was scheduled.
    flushDeletes();
    QVERIFY(!window.isNull());
    // The same widget, not a replacement created by a later use.
    QCOMPARE(form.window(), window.data());
    QCOMPARE(form.Text1->text(), QStringLiteral("typed"));
    QCOMPARE(form.loads, 1);
    const int ticksAtClose = form.ticks;
    QTRY_VERIFY(form.ticks > ticksAtClose + 2);
}

void tst_Lifecycle::endDiscardsWithoutUnload()
{
    TestProgram program;
    QSignalSpy ended(&*program, &Program::ended);
    program->Start();
    QVERIFY(program->form1().Visible());
    program->End();

    QCOMPARE(ended.count(), 1);
    QVERIFY(program->hasEnded());
    QVERIFY(!program->form1().exists());
    // Only the last player call matters: the melody is stopped after whatever the start caused.
    QVERIFY(program.player.calls.endsWith(QStringLiteral("StopMelody()")));
    flushDeletes();
    // Looks at every top-level widget of the application, since ending has to take down all the
    // windows and not just the main one.
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible(), qPrintable(w->windowTitle()));
}

void tst_Lifecycle::designAppliesFixedSize()
{
    TestProgram program;
    SampleForm form(*program);
    QWidget *w = form.window();
    // The design size is divided by 15 to give pixels: 1500 by 750 becomes 100 by 50.
    verifyFixedWindow(w, QStringLiteral("Образец"), QSize(100, 50));
    QVERIFY(!(w->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w->windowFlags() & Qt::WindowCloseButtonHint);
}

QTEST_MAIN(tst_Lifecycle)
#include "tst_lifecycle.moc"
