// The periodic chime window: its design, its controls and the chime counter.
#include "app/twips.h"
#include "controls/face_button.h"
#include "support/design_checks.h"
#include "support/test_program.h"
#include "windows/alarms/melody_chooser.h"
#include "windows/periodic/form5.h"
#include "windows/periodic/whole_number.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <limits>
#include <optional>

namespace {

// Checks the periodic chime window and the counter behind it. Most counting tests switch the chime
// on through the helpers below, which click the real controls, and then call Timer1_Timer once for
// each minute that should pass, so no test waits for the real one-minute timer. A tick adds one to
// a qint16 count and hands a melody to the recording player when the count equals the interval in
// minutes; the count then returns to zero. The count belongs to the form object and outlives its
// window, while the controls and the timer do not.
enum class Unit { Minutes, Hours };

// The chime as the user sets it: window shown, switch ticked, interval typed,
// unit chosen, "принять" pressed.
void switchOn(Form5 &form, const QString &interval, Unit unit = Unit::Minutes)
{
    form.Show();
    // A click toggles the box, so it is made only when the box is off; otherwise a second call on
    // a running chime would untick it and accept would stop the timer.
    if (!form.Check1->isChecked())
        QTest::mouseClick(form.Check1, Qt::LeftButton);
    // The box holds at most two characters, so a longer interval would be cut here; 99 is the
    // largest that can be tested this way.
    form.Text1->setText(interval);
    QRadioButton *option = unit == Unit::Minutes ? form.Option1.get() : form.Option2.get();
    QTest::mouseClick(option, Qt::LeftButton);
    QTest::mouseClick(form.Command1, Qt::LeftButton);
}

// The program's chime window, switched on as the user does it.
Form5 &switchedOn(TestProgram &program, const QString &interval, Unit unit = Unit::Minutes)
{
    Form5 &form = program->form5();
    switchOn(form, interval, unit);
    return form;
}

// Runs the given number of ticks; returns the ticks (counted from 1) on which a melody was handed on.
QList<int> chimesOver(TestProgram &program, Form5 &form, int ticks)
{
    // A chime is recognised by the player's melody list growing, not by the melody itself, so an
    // empty or repeated one counts too. The tick numbers start from 1 in each call and are not the
    // form's own counter: with a count of 3 and an interval of 5, the chime is reported on tick 2.
    QList<int> chimes;
    for (int tick = 1; tick <= ticks; ++tick) {
        const qsizetype before = program.player.melodies().size();
        form.Timer1_Timer();
        if (program.player.melodies().size() != before)
            chimes << tick;
    }
    return chimes;
}

// The largest value of the counter, 32767, after which it starts over.
constexpr qint16 countLimit = std::numeric_limits<qint16>::max();

} // namespace

// Lets the enum and the optional number travel through the test tables with addColumn and QFETCH.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Unit)
Q_DECLARE_METATYPE(std::optional<qint16>)

class tst_Periodic final : public QObject
{
    Q_OBJECT

private slots:
    void wholeNumber_data();
    void wholeNumber();

    void design();
    void geometry_data();
    void geometry();
    void unitLabelShowsItsWholeCaption();
    void tabOrder();
    void switchEnablesTheInterval();
    void unitChoice();
    void accept_data();
    void accept();
    void melodyButtonOpensTheChooser();

    void chime_data();
    void chime();
    void badIntervalCountsTheMinute_data();
    void badIntervalCountsTheMinute();
    void acceptAgainKeepsTheCount();
    void editedIntervalCountsFromTheNextTick();
    void intervalBelowTheCountWaitsForTheLimit_data();
    void intervalBelowTheCountWaitsForTheLimit();
    void minutesToHours();
    void uncheckingWithoutAcceptKeepsRunning();
    void closingKeepsTheCounterAndResetsTheControls();
    void emptyMelodyIsHandedOn();
    void closingTheChooserKeepsTheMelody();
    void counterLimit_data();
    void counterLimit();
    void counterCountsUpToTheLimit();
    void timerDrivesTheTick();
};

void tst_Periodic::wholeNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<qint16>>("number");

    // The expected result for text that is not a whole number, as distinct from the number 0.
    const std::optional<qint16> none;
    QTest::newRow("digit") << "5" << std::optional<qint16>(5);
    QTest::newRow("two digits") << "99" << std::optional<qint16>(99);
    QTest::newRow("leading zero") << "07" << std::optional<qint16>(7);
    QTest::newRow("zero") << "0" << std::optional<qint16>(0);
    QTest::newRow("minus") << "-9" << std::optional<qint16>(-9);
    QTest::newRow("plus") << "+3" << std::optional<qint16>(3);
    QTest::newRow("minus zero") << "-0" << std::optional<qint16>(0);
    QTest::newRow("space before") << " 5" << std::optional<qint16>(5);
    QTest::newRow("space after") << "5 " << std::optional<qint16>(5);
    QTest::newRow("spaces around") << "  -12  " << std::optional<qint16>(-12);
    // The two ends of the qint16 range are still accepted; the rows "above range" and "below
    // range" go one further and must give nothing.
    QTest::newRow("largest") << "32767" << std::optional<qint16>(32767);
    QTest::newRow("smallest") << "-32768" << std::optional<qint16>(-32768);
    QTest::newRow("empty") << "" << none;
    QTest::newRow("only spaces") << "  " << none;
    QTest::newRow("lone minus") << "-" << none;
    QTest::newRow("lone plus") << "+" << none;
    QTest::newRow("two signs") << "+-1" << none;
    QTest::newRow("space after sign") << "- 5" << none;
    QTest::newRow("space inside") << "1 2" << none;
    QTest::newRow("letter") << "a" << none;
    QTest::newRow("digit and letter") << "1a" << none;
    QTest::newRow("cyrillic") << "пять" << none;
    // Unicode counts this and the Arabic-Indic sign as decimal digits, so a check with
    // QChar::isDigit() would let them through; only 0 to 9 are wanted.
    QTest::newRow("full-width digit") << QStringLiteral("５") << none;
    QTest::newRow("arabic-indic digit") << QStringLiteral("٣") << none;
    QTest::newRow("decimal point") << "1.5" << none;
    QTest::newRow("hex") << "0x1" << none;
    QTest::newRow("above range") << "32768" << none;
    QTest::newRow("below range") << "-32769" << none;
    // Too long even for a 64-bit integer, so a parser that wraps around or stops early would be
    // caught.
    QTest::newRow("far above range") << "99999999999999999999999" << none;
}

void tst_Periodic::wholeNumber()
{
    QFETCH(QString, text);
    QFETCH(std::optional<qint16>, number);
    // The leading colons are needed: inside the class the plain name means this test slot, not the
    // function under test.
    QCOMPARE(::wholeNumber(text), number);
}

void tst_Periodic::design()
{
    TestProgram program;
    Form5 &form = program->form5();
    QWidget *w = form.window();
    QVERIFY(!form.Visible());
    verifyFixedWindow(w, QStringLiteral("Переодические звонки"), QSize(231, 80));
    QVERIFY(!w->windowIcon().isNull());
    const Qt::WindowFlags flags = w->windowFlags();
    // The mask strips the hint bits and leaves the window's type, so the comparison is not
    // disturbed by the buttons tested next.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window); // an ordinary window, with a taskbar button
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

    QCOMPARE(form.Command2->text(), QStringLiteral("мелодия"));
    QCOMPARE(form.Command1->text(), QStringLiteral("принять"));
    QCOMPARE(form.Label4->text(), QStringLiteral("Часы"));
    QCOMPARE(form.Label3->text(), QStringLiteral("Минуты"));
    QCOMPARE(form.Label2->text(), QStringLiteral("мин."));
    QCOMPARE(form.Label1->text(), QStringLiteral("Через"));

    QVERIFY(form.Option1->isChecked());
    QVERIFY(!form.Option2->isChecked());
    for (QRadioButton *option : {form.Option1.get(), form.Option2.get()}) {
        // The corner, outside the round mark, shows the background colour.
        QCOMPARE(option->grab().toImage().pixelColor(0, 0), QColor(128, 128, 255));
        QVERIFY(option->isEnabled());
    }
    QVERIFY(form.Text1->text().isEmpty());
    QCOMPARE(form.Text1->maxLength(), 2);
    QVERIFY(!form.Check1->isChecked());

    // What the load handler leaves.
    QVERIFY(!form.Text1->isEnabled());
    QVERIFY(!form.Label1->isEnabled());
    QVERIFY(!form.Label2->isEnabled());
    QVERIFY(form.Label3->isEnabled());
    QVERIFY(form.Label4->isEnabled());

    QCOMPARE(form.Timer1->interval(), 60000);
    QCOMPARE(form.Timer1->timerType(), Qt::PreciseTimer);
    // Creating the window must not start the chime; only accepting with the box ticked does.
    QVERIFY(!form.Timer1->isActive());
    QCOMPARE(form.chimeCounter(), qint16(0));
}

void tst_Periodic::geometry_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("place");

    // Places are given in the design's twips and turned into pixels by twips::rect. Label2 has no
    // row because its width need not match the design; unitLabelShowsItsWholeCaption() covers it.
    QTest::newRow("Command2") << "Command2" << twips::rect(1920, 840, 1455, 255);
    QTest::newRow("Option2") << "Option2" << twips::rect(2280, 480, 190, 195);
    QTest::newRow("Option1") << "Option1" << twips::rect(2280, 120, 190, 190);
    QTest::newRow("Text1") << "Text1" << twips::rect(1320, 240, 375, 285);
    QTest::newRow("Command1") << "Command1" << twips::rect(120, 840, 1455, 255);
    QTest::newRow("Check1") << "Check1" << twips::rect(240, 255, 190, 190);
    QTest::newRow("Label4") << "Label4" << twips::rect(2640, 480, 855, 255);
    QTest::newRow("Label3") << "Label3" << twips::rect(2640, 120, 855, 255);
    QTest::newRow("Label1") << "Label1" << twips::rect(720, 240, 615, 255);
}

void tst_Periodic::geometry()
{
    QFETCH(QString, control);
    QFETCH(QRect, place);

    TestProgram program;
    Form5 &form = program->form5();
    const QHash<QString, QWidget *> controls{
        {"Command2", form.Command2}, {"Option2", form.Option2}, {"Option1", form.Option1},
        {"Text1", form.Text1},       {"Command1", form.Command1}, {"Check1", form.Check1},
        {"Label4", form.Label4},     {"Label3", form.Label3},   {"Label2", form.Label2},
        {"Label1", form.Label1}};
    // A name missing from the table yields a null pointer, so each row's control name must match a
    // key exactly.
    QCOMPARE(controls.value(control)->geometry(), place);
}

void tst_Periodic::unitLabelShowsItsWholeCaption()
{
    TestProgram program;
    Form5 &form = program->form5();
    // Position and height of the label follow the design, but the width is left out of the
    // comparison because it may differ to fit the caption.
    const QRect design = twips::rect(1800, 240, 375, 255);
    QCOMPARE(form.Label2->pos(), design.topLeft());
    QCOMPARE(form.Label2->height(), design.height());
    // Both units are tried, since each puts a different caption into the same label.
    for (QRadioButton *option : {form.Option1.get(), form.Option2.get()}) {
        option->click();
        const int needed = form.Label2->fontMetrics().horizontalAdvance(form.Label2->text());
        QVERIFY2(form.Label2->contentsRect().width() >= needed, qPrintable(form.Label2->text()));
        // The label may grow to fit its text but has to end before the radio buttons begin;
        // right() is its last pixel column, so merely touching is allowed.
        QVERIFY(form.Label2->geometry().right() < form.Option1->x());
    }
}

void tst_Periodic::tabOrder()
{
    TestProgram program;
    Form5 &form = program->form5();
    const QList<QWidget *> expected{form.Check1, form.Command1, form.Text1, form.Option1, form.Option2, form.Command2};
    for (QWidget *w : expected)
        QVERIFY(w->focusPolicy() & Qt::TabFocus);

    // Follows the focus chain from Check1 until it comes round again. The chain is a ring, so the
    // loop ends, and widgets outside the expected list, such as labels, are passed over.
    QList<QWidget *> order;
    QWidget *w = form.Check1;
    do {
        if (expected.contains(w))
            order << w;
        w = w->nextInFocusChain();
    } while (w != form.Check1.get());
    QCOMPARE(order, expected);
}

void tst_Periodic::switchEnablesTheInterval()
{
    TestProgram program;
    Form5 &form = program->form5();
    form.Show();
    // The focus is examined below, so the window is given time to become active first.
    QVERIFY(QTest::qWaitForWindowActive(form.window()));

    QTest::mouseClick(form.Check1, Qt::LeftButton);
    QVERIFY(form.Check1->isChecked());
    QVERIFY(form.Text1->isEnabled());
    QVERIFY(form.Label1->isEnabled());
    QVERIFY(form.Label2->isEnabled());
    // Ticking the box also moves the focus into the interval, so that the user can type straight
    // away.
    QCOMPARE(form.window()->focusWidget(), form.Text1.get());
    QTest::keyClicks(form.Text1, QStringLiteral("15"));
    QCOMPARE(form.Text1->text(), QStringLiteral("15"));

    // The keyboard toggles it too, and each change is handled.
    form.Check1->setFocus();
    QTest::keyClick(form.Check1, Qt::Key_Space);
    QVERIFY(!form.Check1->isChecked());
    QVERIFY(!form.Text1->isEnabled());
    QVERIFY(!form.Label1->isEnabled());
    QVERIFY(!form.Label2->isEnabled());
    // Switching off disables the interval box but does not clear it, so the typed value returns
    // with the next tick of the box.
    QCOMPARE(form.Text1->text(), QStringLiteral("15"));

    // The switch itself never touches the timer, the unit choice or its labels.
    QVERIFY(!form.Timer1->isActive());
    QVERIFY(form.Option1->isEnabled());
    QVERIFY(form.Option2->isEnabled());
    QVERIFY(form.Label3->isEnabled());
    QVERIFY(form.Label4->isEnabled());
}

void tst_Periodic::unitChoice()
{
    TestProgram program;
    Form5 &form = program->form5();
    form.Show();

    QTest::mouseClick(form.Option2, Qt::LeftButton);
    QVERIFY(form.Option2->isChecked());
    QVERIFY(!form.Option1->isChecked());
    QCOMPARE(form.Label2->text(), QStringLiteral("ч."));

    // Clicking the selected one again changes nothing.
    QTest::mouseClick(form.Option2, Qt::LeftButton);
    QVERIFY(form.Option2->isChecked());
    QCOMPARE(form.Label2->text(), QStringLiteral("ч."));

    QTest::mouseClick(form.Option1, Qt::LeftButton);
    QVERIFY(form.Option1->isChecked());
    QVERIFY(!form.Option2->isChecked());
    QCOMPARE(form.Label2->text(), QStringLiteral("мин."));
}

void tst_Periodic::accept_data()
{
    QTest::addColumn<bool>("runningBefore");
    QTest::addColumn<bool>("switchOn");
    QTest::addColumn<bool>("runningAfter");

    // The rows cover every combination; the result follows the box at the moment of accepting,
    // whatever the timer did before.
    QTest::newRow("off, switch on") << false << true << true;
    QTest::newRow("off, switch off") << false << false << false;
    QTest::newRow("on, switch on") << true << true << true;
    QTest::newRow("on, switch off") << true << false << false;
}

void tst_Periodic::accept()
{
    QFETCH(bool, runningBefore);
    QFETCH(bool, switchOn);
    QFETCH(bool, runningAfter);

    TestProgram program;
    Form5 &form = program->form5();
    // The local bool of the same name hides the helper, hence the leading colons.
    if (runningBefore)
        ::switchOn(form, QStringLiteral("5"));
    // Any value other than zero would do: it shows further down that accepting neither resets nor
    // advances the count.
    form.setChimeCounter(3);
    form.Show();
    // The box may already be in the wanted state from the earlier switching on, and a click would
    // then reverse it.
    if (form.Check1->isChecked() != switchOn)
        QTest::mouseClick(form.Check1, Qt::LeftButton);
    // The interval text is not examined here.
    form.Text1->setText(QStringLiteral("x"));

    QTest::mouseClick(form.Command1, Qt::LeftButton);
    QCOMPARE(form.Timer1->isActive(), runningAfter);
    QVERIFY(!form.Visible());
    QCOMPARE(form.chimeCounter(), qint16(3));
    // Accepting must not reach the player at all; a melody is handed over only by a tick.
    QVERIFY(program.player.calls.isEmpty());
}

void tst_Periodic::melodyButtonOpensTheChooser()
{
    TestProgram program;
    // The chime is running beforehand, so the test can show that moving to the chooser hides this
    // window without stopping the timer.
    Form5 &form = switchedOn(program, QStringLiteral("5"));
    form.Show();
    QTest::mouseClick(form.Command2, Qt::LeftButton);
    QVERIFY(!form.Visible());
    QVERIFY(program->form6().Visible());
    QVERIFY(form.Timer1->isActive());
}

void tst_Periodic::chime_data()
{
    QTest::addColumn<QString>("interval");
    QTest::addColumn<Unit>("unit");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QList<int>>("chimes");

    // Stands for the intervals that give no chime at all: zero, negative numbers and text that is
    // not a number.
    const QList<int> never;
    QTest::newRow("every minute") << "1" << Unit::Minutes << 3 << QList<int>{1, 2, 3};
    QTest::newRow("every 3 minutes") << "3" << Unit::Minutes << 10 << QList<int>{3, 6, 9};
    QTest::newRow("every 99 minutes") << "99" << Unit::Minutes << 200 << QList<int>{99, 198};
    // Hours are turned into minutes: 1 hour is 60 ticks, so 130 ticks hold chimes at 60 and 120,
    // and the next would come at 180.
    QTest::newRow("every hour") << "1" << Unit::Hours << 130 << QList<int>{60, 120};
    QTest::newRow("every 2 hours") << "2" << Unit::Hours << 250 << QList<int>{120, 240};
    QTest::newRow("spaces and sign") << "+2" << Unit::Minutes << 5 << QList<int>{2, 4};
    QTest::newRow("space before") << " 4" << Unit::Minutes << 9 << QList<int>{4, 8};
    QTest::newRow("0 minutes") << "0" << Unit::Minutes << 100 << never;
    QTest::newRow("0 hours") << "0" << Unit::Hours << 100 << never;
    QTest::newRow("minus zero") << "-0" << Unit::Minutes << 100 << never;
    QTest::newRow("-1 minutes") << "-1" << Unit::Minutes << 100 << never;
    QTest::newRow("-9 minutes") << "-9" << Unit::Minutes << 100 << never;
    QTest::newRow("-1 hours") << "-1" << Unit::Hours << 100 << never;
    QTest::newRow("empty") << "" << Unit::Minutes << 100 << never;
    QTest::newRow("letters") << "ab" << Unit::Minutes << 100 << never;
    QTest::newRow("lone minus") << "-" << Unit::Minutes << 100 << never;
    QTest::newRow("lone plus") << "+" << Unit::Hours << 100 << never;
    QTest::newRow("full-width digit") << QStringLiteral("１") << Unit::Minutes << 100 << never;
}

void tst_Periodic::chime()
{
    QFETCH(QString, interval);
    QFETCH(Unit, unit);
    QFETCH(int, ticks);
    QFETCH(QList<int>, chimes);

    TestProgram program;
    Form5 &form = switchedOn(program, interval, unit);
    QVERIFY(form.Timer1->isActive());
    // The ticks are called by hand, so 250 minutes pass without waiting.
    QCOMPARE(chimesOver(program, form, ticks), chimes);
}

void tst_Periodic::badIntervalCountsTheMinute_data()
{
    QTest::addColumn<QString>("interval");
    QTest::newRow("empty") << "";
    QTest::newRow("letter") << "z";
    QTest::newRow("lone minus") << "-";
    QTest::newRow("spaces") << "  ";
}

void tst_Periodic::badIntervalCountsTheMinute()
{
    QFETCH(QString, interval);

    TestProgram program;
    Form5 &form = switchedOn(program, interval);
    // An unreadable interval gives no chime but the minutes are still counted, so seven ticks
    // leave the counter at 7.
    QCOMPARE(chimesOver(program, form, 7), QList<int>{});
    QCOMPARE(form.chimeCounter(), qint16(7));

    // Mended, it counts on from there.
    form.Text1->setText(QStringLiteral("9"));
    // The count goes 8, 9: the second tick meets the interval and resets it, and the third leaves
    // it at 1.
    QCOMPARE(chimesOver(program, form, 3), QList<int>{2});
}

void tst_Periodic::acceptAgainKeepsTheCount()
{
    TestProgram program;
    Form5 &form = switchedOn(program, QStringLiteral("5"));
    QCOMPARE(chimesOver(program, form, 3), QList<int>{});
    QCOMPARE(form.chimeCounter(), qint16(3));

    // Accepting a running chime a second time leaves the timer on and the count at 3, so with 5
    // minutes set the chime comes after two more ticks instead of five.
    switchOn(form, QStringLiteral("5"));
    QVERIFY(form.Timer1->isActive());
    QCOMPARE(form.chimeCounter(), qint16(3));
    QCOMPARE(chimesOver(program, form, 2), QList<int>{2});
}

void tst_Periodic::editedIntervalCountsFromTheNextTick()
{
    TestProgram program;
    Form5 &form = switchedOn(program, QStringLiteral("10"));
    QCOMPARE(chimesOver(program, form, 2), QList<int>{});
    // No "принять" after the edit.
    form.Text1->setText(QStringLiteral("3"));
    // The interval is read anew at the tick. The count stands at 2, so the first tick reaches 3
    // and chimes; from 0 again, three more ticks bring the next chime on tick 4.
    QCOMPARE(chimesOver(program, form, 4), (QList<int>{1, 4}));
}

void tst_Periodic::intervalBelowTheCountWaitsForTheLimit_data()
{
    QTest::addColumn<QString>("interval");
    QTest::addColumn<Unit>("unitBefore");
    QTest::addColumn<int>("ticksBefore");
    QTest::addColumn<QString>("lowered");
    QTest::addColumn<Unit>("unitAfter");

    QTest::newRow("10 to 5 minutes at 7") << "10" << Unit::Minutes << 7 << "5" << Unit::Minutes;
    QTest::newRow("hours to minutes at 7") << "1" << Unit::Hours << 7 << "5" << Unit::Minutes;
}

// The chime comes only when the count equals the interval, not when it is above it. With the count
// at 7 and the interval lowered to 5, the two cannot meet until the counter has run up to its
// limit and begun again.
void tst_Periodic::intervalBelowTheCountWaitsForTheLimit()
{
    QFETCH(QString, interval);
    QFETCH(Unit, unitBefore);
    QFETCH(int, ticksBefore);
    QFETCH(QString, lowered);
    QFETCH(Unit, unitAfter);

    TestProgram program;
    Form5 &form = switchedOn(program, interval, unitBefore);
    QCOMPARE(chimesOver(program, form, ticksBefore), QList<int>{});
    switchOn(form, lowered, unitAfter);

    // Every minute up to the limit goes by without a chime; past it the
    // count starts from 0 again and the chime comes 5 minutes later.
    const int toTheLimit = countLimit - ticksBefore;
    QCOMPARE(chimesOver(program, form, toTheLimit), QList<int>{});
    QCOMPARE(form.chimeCounter(), countLimit);
    // The tick after the limit counts as 1, so the fifth tick meets the interval of 5 and the
    // tenth meets it again.
    QCOMPARE(chimesOver(program, form, 10), (QList<int>{5, 10}));
}

void tst_Periodic::minutesToHours()
{
    TestProgram program;
    Form5 &form = switchedOn(program, QStringLiteral("2"));
    QCOMPARE(chimesOver(program, form, 1), QList<int>{});

    form.Show();
    // Only the unit is changed, without accepting: the next tick already counts in hours, so 2 now
    // means 120 minutes.
    QTest::mouseClick(form.Option2, Qt::LeftButton);
    QCOMPARE(form.Label2->text(), QStringLiteral("ч."));
    // The counter is at 1: the next chime is at 120, 119 ticks on.
    QCOMPARE(chimesOver(program, form, 240), (QList<int>{119, 239}));
}

void tst_Periodic::uncheckingWithoutAcceptKeepsRunning()
{
    TestProgram program;
    Form5 &form = switchedOn(program, QStringLiteral("2"));
    form.Show();
    QTest::mouseClick(form.Check1, Qt::LeftButton);
    QVERIFY(!form.Check1->isChecked());
    // The interval box is disabled from here on, yet its text still sets the chime, so the ticks
    // below keep coming at two minutes.
    QVERIFY(!form.Text1->isEnabled());
    QCOMPARE(form.Text1->text(), QStringLiteral("2"));
    // The window is hidden without accepting, so the unticked box has no effect on the running
    // timer.
    form.Hide();

    QVERIFY(form.Timer1->isActive());
    QCOMPARE(chimesOver(program, form, 4), (QList<int>{2, 4}));
}

void tst_Periodic::closingKeepsTheCounterAndResetsTheControls()
{
    TestProgram program;
    Form5 &form = switchedOn(program, QStringLiteral("5"), Unit::Hours);
    QCOMPARE(chimesOver(program, form, 3), QList<int>{});
    // A QPointer becomes null when its object is deleted, so the test can follow the old timer
    // after the form has let go of it.
    const QPointer<QTimer> oldTimer = form.Timer1.get();

    form.Show();
    form.Close();
    QVERIFY(!form.exists());
    // The timer must be stopped by the closing itself, because its deletion may come later and a
    // tick in between would reach a closed window.
    QVERIFY(!oldTimer->isActive());
    // Carries out the deferred deletions, after which the old timer has to be gone.
    flushDeletes();
    QVERIFY(oldTimer.isNull());
    QCOMPARE(form.chimeCounter(), qint16(3));

    // Showing the form again builds a new window with the design's defaults: the earlier interval,
    // unit and tick are lost, and only the count of 3 remains.
    form.Show();
    QVERIFY(!form.Check1->isChecked());
    QVERIFY(form.Text1->text().isEmpty());
    QVERIFY(!form.Text1->isEnabled());
    QVERIFY(form.Option1->isChecked());
    QVERIFY(!form.Option2->isChecked());
    QCOMPARE(form.Label2->text(), QStringLiteral("мин."));
    QVERIFY(!form.Timer1->isActive());
    QCOMPARE(form.chimeCounter(), qint16(3));

    // The kept count goes on to the new target.
    switchOn(form, QStringLiteral("5"));
    // The count goes on from 3: tick 2 reaches 5 and chimes, and five ticks later, on tick 7, it
    // chimes again.
    QCOMPARE(chimesOver(program, form, 7), (QList<int>{2, 7}));
}

void tst_Periodic::emptyMelodyIsHandedOn()
{
    TestProgram program;
    Form5 &form = switchedOn(program, QStringLiteral("1"));
    form.Timer1_Timer();
    // One empty string, not an empty list: with no melody chosen, the tick still hands the player
    // an empty path and leaves it to the player what to do with it.
    QCOMPARE(program.player.melodies(), QStringList{QString()});
    QVERIFY(program.player.calls.contains(QStringLiteral("SetMelodyFile()")));
}

// The chooser's close box hides it and keeps its melody: the next chime
// still plays it.
void tst_Periodic::closingTheChooserKeepsTheMelody()
{
    TestProgram program;
    Form5 &form = program->form5();
    // The chooser's text box can be filled without showing the chooser, and the tick reads the
    // path from there.
    program->form6().Text1->setText(QStringLiteral("C:\\Музыка\\звон.wav"));
    switchOn(form, QStringLiteral("1"));
    form.Timer1_Timer();
    QCOMPARE(program.player.melodies(), QStringList{QStringLiteral("C:\\Музыка\\звон.wav")});

    program->form6().Show();
    program->form6().Close();
    // Runs any deferred deletion, so a melody lost with a destroyed chooser would show up at the
    // next tick.
    flushDeletes();
    QVERIFY(form.Visible()); // returned to, as "Принять" does
    form.Timer1_Timer();
    // Two equal entries, one for each tick: the second proves that the path survived the closing.
    QCOMPARE(program.player.melodies(),
             (QStringList{QStringLiteral("C:\\Музыка\\звон.wav"), QStringLiteral("C:\\Музыка\\звон.wav")}));
    QVERIFY(!program->form6().Visible());
}

void tst_Periodic::counterLimit_data()
{
    QTest::addColumn<QString>("interval");
    QTest::addColumn<Unit>("unit");
    QTest::addColumn<bool>("chimes");
    QTest::addColumn<qint16>("counterAfter");

    // At 32767 the count first goes back to 0 and is then raised to 1; adding to it directly would
    // leave the qint16 range. No interval is met here, so 1 remains.
    QTest::newRow("no interval") << "" << Unit::Minutes << false << qint16(1);
    QTest::newRow("0 minutes") << "0" << Unit::Minutes << false << qint16(1);
    QTest::newRow("0 hours") << "0" << Unit::Hours << false << qint16(1);
    // The restarted count of 1 meets this interval at once, so the tick chimes and resets the
    // counter to 0.
    QTest::newRow("1 minute") << "1" << Unit::Minutes << true << qint16(0);
    QTest::newRow("5 minutes") << "5" << Unit::Minutes << false << qint16(1);
}

void tst_Periodic::counterLimit()
{
    QFETCH(QString, interval);
    QFETCH(Unit, unit);
    QFETCH(bool, chimes);
    QFETCH(qint16, counterAfter);

    TestProgram program;
    Form5 &form = switchedOn(program, interval, unit);
    // Puts the counter straight at its limit, so a single tick shows the restart;
    // counterCountsUpToTheLimit() gets there by counting.
    form.setChimeCounter(countLimit);
    QCOMPARE(chimesOver(program, form, 1).size(), chimes ? 1 : 0);
    QCOMPARE(form.chimeCounter(), counterAfter);
}

void tst_Periodic::counterCountsUpToTheLimit()
{
    // Every minute of about 22 days, counted by the tick itself.
    TestProgram program;
    // The count is not negative, so an interval of -5 is never met and nothing resets the counter
    // on its way up.
    Form5 &form = switchedOn(program, QStringLiteral("-5"));
    QCOMPARE(chimesOver(program, form, countLimit), QList<int>{});
    QCOMPARE(form.chimeCounter(), countLimit);
    form.Timer1_Timer();
    // The tick after the limit gives 1, the same restart as in counterLimit(), here reached
    // without setting the counter by hand.
    QCOMPARE(form.chimeCounter(), qint16(1));
}

void tst_Periodic::timerDrivesTheTick()
{
    TestProgram program;
    Form5 &form = switchedOn(program, QStringLiteral("1"));
    // A shorter interval only so that a real tick comes soon.
    form.Timer1->setInterval(10);
    // Timer1_Timer is not called in this test, so a melody can arrive only if the timer is
    // connected to it.
    QTRY_VERIFY(!program.player.melodies().isEmpty());
    // Closing stops the timer, which would otherwise go on ticking each 10 ms.
    form.Close();
}

QTEST_MAIN(tst_Periodic)
#include "tst_periodic.moc"
