// The main window: its design, start-up and the clock face.
#include "app/twips.h"
#include "support/design_checks.h"
#include "support/test_program.h"
#include "windows/alarms/form2.h"
#include "windows/alarms/melody_chooser.h"
#include "windows/main/form1.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

// Start() and the window handlers are driven directly. Checks that depend on a timer use the QTRY
// macros, which run the event loop while they wait. Each test builds its own TestProgram, so no
// window or clock setting carries over.
class tst_Form1 final : public QObject
{
    Q_OBJECT

private slots:
    void startShowsOnlyTheMainWindow();
    void startupSettingIsAppliedBeforeShowing();
    void design();
    void clockFaceIsEmptyUntilTheFirstTick();
    void alarmTimeFieldsComeAfterTheFirstFrame();
    void clockText_data();
    void clockText();
    void clockFollowsTheClockWhileHidden();
    void timersRunFromCreation();
    void closingEndsTheProgram();
};

void tst_Form1::startShowsOnlyTheMainWindow()
{
    TestProgram program;
    program->Start();
    QStringList shown;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            shown << w->windowTitle();
    QCOMPARE(shown, QStringList{QStringLiteral("Тикалон")});
    // topLevelWidgets() lists hidden windows too, so a size of 1 means the other windows have not
    // even been made.
    QCOMPARE(QApplication::topLevelWidgets().size(), 1);
}

void tst_Form1::startupSettingIsAppliedBeforeShowing()
{
    TestProgram program;
    program->Start();
    // Comparing the whole list also fails on a second call or on another recorded player call made
    // during Start().
    QCOMPARE(program.player.calls, QStringList{QStringLiteral("ApplyStartupSetting(-1)")});
}

void tst_Form1::design()
{
    TestProgram program;
    Form1 &form = program->form1();
    QWidget *w = form.window();
    verifyFixedWindow(w, QStringLiteral("Тикалон"), QSize(326, 121));
    QCOMPARE(w->pos(), QPoint(0, 0));
    QVERIFY(!w->windowIcon().isNull());
    QCOMPARE(form.Label1->geometry(), QRect(32, 24, 273, 81));
    // font() gives back what was asked for, not the font the system found, so this passes where
    // that family is not installed.
    QCOMPARE(form.Label1->font().family(), QStringLiteral("Comic Sans MS"));
    QCOMPARE(form.Label1->font().pointSizeF(), 48.0);
    QVERIFY(!form.Label1->font().bold());
    // isVisible() would be false for any child of a window not yet shown; isVisibleTo(w) tells
    // whether the field would appear together with w.
    QVERIFY(!form.Text1->isVisibleTo(w));
    QVERIFY(!form.Text2->isVisibleTo(w));
    QVERIFY(form.Text1->text().isEmpty());
    QVERIFY(form.Text2->text().isEmpty());
}

void tst_Form1::clockFaceIsEmptyUntilTheFirstTick()
{
    TestProgram program(QTime(7, 5, 9));
    program->Start();
    // Nothing has run the event loop since Start(), so the first tick cannot have come yet; the
    // QTRY below lets it through.
    QVERIFY(program->form1().Label1->text().isEmpty());
    QTRY_COMPARE(program->form1().Label1->text(), QStringLiteral("07:05:09"));
}

// Never shown, they need not hold up the window's first showing; a use
// before it makes them at once.
void tst_Form1::alarmTimeFieldsComeAfterTheFirstFrame()
{
    TestProgram program;
    program->Start();
    QWidget *w = program->form1().window();
    QVERIFY(w->findChildren<QLineEdit *>().isEmpty());
    QTRY_COMPARE(w->findChildren<QLineEdit *>().size(), 2);
    QVERIFY(!program->form1().Text1->isVisibleTo(w));

    TestProgram early;
    // This program is not started and its event loop does not run, so the use of Text2 alone must
    // make both fields.
    early->form1().Text2->setText(QStringLiteral("07:00:00"));
    QCOMPARE(early->form1().window()->findChildren<QLineEdit *>().size(), 2);
    QCOMPARE(early->form1().Text2->text(), QStringLiteral("07:00:00"));
}

void tst_Form1::clockText_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    QTest::newRow("midnight") << QTime(0, 0, 0) << "00:00:00";
    QTest::newRow("morning, leading zeros") << QTime(7, 5, 9, 999) << "07:05:09";
    QTest::newRow("afternoon is 24-hour") << QTime(13, 45, 30) << "13:45:30";
    // The 900 ms must be cut off: rounded to the nearest second, the face would read 00:00:00.
    QTest::newRow("last second") << QTime(23, 59, 59, 900) << "23:59:59";
}

void tst_Form1::clockText()
{
    QFETCH(QTime, time);
    QFETCH(QString, text);
    TestProgram program(time);
    program->form1().Timer1_Timer();
    QCOMPARE(program->form1().Label1->text(), text);
}

void tst_Form1::clockFollowsTheClockWhileHidden()
{
    TestProgram program(QTime(23, 59, 59));
    Form1 &form = program->form1();
    form.Show();
    form.Timer1_Timer();
    QCOMPARE(form.Label1->text(), QStringLiteral("23:59:59"));
    form.Hide();
    // One second past 23:59:59 takes the face over midnight to 00:00:00, though its window is
    // hidden.
    program.clock.advanceMs(1000);
    form.Timer1_Timer();
    QCOMPARE(form.Label1->text(), QStringLiteral("00:00:00"));
    // A jump of the system clock shows at the next tick.
    program.clock.set(QTime(10, 0, 0));
    // No handler is called here, so the timer itself has to bring the new time.
    QTRY_COMPARE(form.Label1->text(), QStringLiteral("10:00:00"));
}

void tst_Form1::timersRunFromCreation()
{
    TestProgram program;
    Form1 &form = program->form1();
    // The face's first tick at once, the watch's at 666 ms; later ones
    // come with the face's turn of the second.
    QCOMPARE(form.Timer1->interval(), 0);
    QCOMPARE(form.Timer2->interval(), 666);
    QVERIFY(form.Timer1->isActive());
    QVERIFY(form.Timer2->isActive());
    QVERIFY(form.Timer2->isSingleShot());
    // Qt's default coarse timers may be about 5% off, some 33 ms on an interval of 666.
    QCOMPARE(form.Timer1->timerType(), Qt::PreciseTimer);
    QCOMPARE(form.Timer2->timerType(), Qt::PreciseTimer);
}

void tst_Form1::closingEndsTheProgram()
{
    TestProgram program;
    program->Start();
    program->form2().Show();
    program->form3().Show(); // its unload handler would show the dialog again
    program->form1().window()->close();
    // Checked straight after close(), with no event loop between, so the ending must happen within
    // the call.
    QVERIFY(program->hasEnded());
    QVERIFY(!program->form2().exists());
    // Runs the pending deletions, so that the loop below looks at what remains after them.
    flushDeletes();
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!w->isVisible());
}

QTEST_MAIN(tst_Form1)
#include "tst_form1.moc"
