// The alarm-times dialog: its design, the two alarm groups, accept and clear,
// and the melody buttons.
#include "app/twips.h"
#include "controls/face_button.h"
#include "controls/picture_box.h"
#include "support/design_checks.h"
#include "support/test_program.h"
#include "windows/alarms/form2.h"
#include "windows/alarms/melody_chooser.h"
#include "windows/main/form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <tuple>

namespace {

// Both texts are compared in full with what accept() puts up, so a change of wording there has to
// be made here as well.
const QString missingField = QStringLiteral("Не заполнено несколько или одно текстовое поле");
const QString wrongTime = QStringLiteral("Время звонка указано неверно");

// The widgets that take the focus, in the order Tab visits them from the
// window; hidden ones never take it.
QList<QWidget *> focusChain(QWidget *window)
{
    // The chain is a ring, so the walk ends when it comes back to the window, which is not listed
    // itself. isVisibleTo() asks whether a widget would be seen if the window were, so the window
    // need not be shown. Disabled widgets are kept, which lets focusOrder() check the full order
    // while both groups are off.
    QList<QWidget *> chain;
    for (QWidget *w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window))
            chain << w;
    return chain;
}

bool samePicture(const QPixmap &a, const QString &resource)
{
    // Pixmaps have no comparison of their own, so the pixels are compared as images. Two null
    // images count as equal: a resource path that loads nothing would match an empty picture.
    return a.toImage() == QPixmap(resource).toImage();
}

// Writes down when top-level windows are shown or hidden, by their captions.
class ShowHideLog final : public QObject
{
public:
    // The log becomes an event filter of the given windows. Qt drops the filter when the log is
    // destroyed, so a log on the stack may go before the windows do.
    ShowHideLog(std::initializer_list<QWidget *> windows)
    {
        for (QWidget *w : windows)
            w->installEventFilter(this);
    }

    // Kept in the order the events arrive, each as "show " or "hide " and the window's caption, so
    // one comparison checks both what happened and in which order.
    QStringList entries;

protected:
    // Sees events before the window handles them.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The cast holds because the constructor installs the filter on widgets alone; watching
        // another kind of object would break it.
        auto *w = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::Show)
            entries << QStringLiteral("show ") + w->windowTitle();
        else if (event->type() == QEvent::Hide)
            entries << QStringLiteral("hide ") + w->windowTitle();
        // Returning false passes the event on, so that watching changes nothing in how the window
        // behaves.
        return false;
    }
};

// The controls of one alarm group.
struct Group
{
    // The pointers are borrowed from the forms: a Group is good only as long as the TestProgram it
    // was taken from.
    QCheckBox *check;
    QLabel *label;
    QLineEdit *hours;
    QLineEdit *minutes;
    QLineEdit *seconds;
    PictureBox *melody;
    QPushButton *clear;
    QLineEdit *stored; // in Form1
};

// Gives the controls by their role, so that one test body serves both alarms. Any number but 1
// means the second alarm, and callers get the opposite group with 3 - alarm: 3 - 1 = 2, 3 - 2 = 1.
Group group(TestProgram &program, int alarm)
{
    Form2 &f = program->form2();
    Form1 &main = program->form1();
    if (alarm == 1)
        return {f.Check1, f.Label1, f.Text1, f.Text2, f.Text3, f.Picture1, f.Command3, main.Text1};
    // The second group's fields are numbered backwards: Text6 holds the hours, Text5 the minutes
    // and Text4 the seconds. Listing them in rising order would swap hours and seconds in the
    // tests that use this.
    return {f.Check2, f.Label6, f.Text6, f.Text5, f.Text4, f.Picture4, f.Command4, main.Text2};
}

} // namespace

// Each test that runs builds a TestProgram of its own, so no checked box, text or shown window
// passes from one test or data row to the next. Qt Test pairs a function with its rows by name:
// renaming accept() means renaming accept_data() too.
class tst_Form2 final : public QObject
{
    Q_OBJECT

private slots:
    void design();
    void controlPlaces_data();
    void controlPlaces();
    void focusOrder();
    void tabVisitsEveryControl_data();
    void tabVisitsEveryControl();
    void firstFocusIsAcceptWithGroupsOff();
    void loadDisablesBothGroupsAndHidesForm3();
    void switchingAnAlarm_data();
    void switchingAnAlarm();
    void typingMovesOnBetweenFields_data();
    void typingMovesOnBetweenFields();
    void otherLengthsLeaveTheFocus();
    void changeByCodeMovesOn();
    void accept_data();
    void accept();
    void clear_data();
    void clear();
    void melodyButtons_data();
    void melodyButtons();
    void melodyButtonKeyRepeatOpensOnce();
    void disabledMelodyButtonTakesNoMouse();
    void closeBoxHidesAndKeepsTheAlarms();
    void screenshot();
};

// Checks the dialog as it is created, before anything is shown or clicked.
void tst_Form2::design()
{
    TestProgram program;
    Form2 &form = program->form2();
    QWidget *w = form.window();
    verifyFixedWindow(w, QStringLiteral("Время звонков"), QSize(329, 122));
    QVERIFY(!w->windowIcon().isNull());
    QVERIFY(!(w->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!w->isVisible());

    for (QLineEdit *field : {form.Text1.get(), form.Text2.get(), form.Text3.get(), form.Text4.get(),
                             form.Text5.get(), form.Text6.get()}) {
        // Two characters is also the length at which the focus moves on, and the rows of
        // accept_data() count on it: a longer text would be cut by the field and no longer match
        // what the row expects.
        QCOMPARE(field->maxLength(), 2);
        QCOMPARE(field->font().family(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(field->font().pointSizeF(), 9.75);
        QVERIFY(field->text().isEmpty());
    }
    for (QLabel *colon : {form.Label2.get(), form.Label3.get(), form.Label4.get(), form.Label5.get()}) {
        QCOMPARE(colon->text(), QStringLiteral(":"));
        QCOMPARE(colon->font().pointSizeF(), 13.5);
    }
    QCOMPARE(form.Label1->text(), QStringLiteral("Первый звонок"));
    QCOMPARE(form.Label6->text(), QStringLiteral("Второй звонок"));
    QCOMPARE(form.Command2->text(), QStringLiteral("Принять"));
    QCOMPARE(form.Command3->text(), QStringLiteral("Очистить"));
    QCOMPARE(form.Command4->text(), QStringLiteral("Очистить"));
    QVERIFY(form.Check1->text().isEmpty());
    QVERIFY(!form.Check1->isChecked());
    QVERIFY(!form.Check2->isChecked());

    const QString released = QStringLiteral(":/assets/melody-released.png");
    const QString pressed = QStringLiteral(":/assets/melody-pressed.png");
    // Picture1 and Picture4 are the visible melody buttons. Picture2 and Picture3 stay hidden and
    // hold the pressed and the released picture.
    QVERIFY(samePicture(form.Picture1->picture(), released));
    QVERIFY(samePicture(form.Picture4->picture(), released));
    QVERIFY(samePicture(form.Picture3->picture(), released));
    QVERIFY(samePicture(form.Picture2->picture(), pressed));
    // Proves that the two pictures differ. Without it the checks above would also pass if neither
    // resource loaded, as null images are equal.
    QVERIFY(!samePicture(form.Picture2->picture(), released));
    // isVisible() would be false for every control here, the window being hidden; isVisibleTo()
    // tells the controls hidden by themselves from those that only wait for the window.
    QVERIFY(!form.Picture2->isVisibleTo(w));
    QVERIFY(!form.Picture3->isVisibleTo(w));
    QVERIFY(form.Picture1->isVisibleTo(w));
    QVERIFY(form.Picture4->isVisibleTo(w));
}

// One row for each control, with its place in twips. The row's name is also the key by which
// controlPlaces() finds the widget, so a new row needs an entry in the map there.
void tst_Form2::controlPlaces_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("twipsRect");
    // The QRect merely carries the four numbers; it is not in pixels until controlPlaces()
    // converts it.
    const auto row = [](const char *name, int left, int top, int width, int height) {
        QTest::newRow(name) << QString::fromLatin1(name) << QRect(left, top, width, height);
    };
    row("Picture4", 3600, 990, 1105, 320);
    row("Check1", 120, 210, 180, 195);
    row("Check2", 120, 1050, 180, 195);
    row("Picture3", 3720, 1560, 1095, 375);
    row("Picture2", 600, 1680, 1335, 375);
    row("Picture1", 3600, 120, 1105, 320);
    row("Text6", 2040, 960, 375, 375);
    row("Text5", 2520, 960, 375, 375);
    row("Text4", 3000, 960, 375, 375);
    row("Command4", 2040, 1440, 1335, 255);
    row("Command3", 2040, 600, 1335, 255);
    row("Command2", 120, 1440, 1695, 255);
    row("Text3", 3000, 120, 375, 375);
    row("Text2", 2520, 120, 375, 375);
    row("Text1", 2040, 120, 375, 375);
    row("Label6", 600, 1035, 1335, 255);
    row("Label5", 2430, 960, 135, 495);
    row("Label4", 2910, 960, 135, 375);
    row("Label3", 2910, 120, 135, 375);
    row("Label2", 2430, 120, 135, 495);
    row("Label1", 600, 195, 1335, 255);
}

void tst_Form2::controlPlaces()
{
    QFETCH(QString, control);
    QFETCH(QRect, twipsRect);
    TestProgram program;
    Form2 &form = program->form2();
    // at() throws for a name that is not in the map, so a mistyped row cannot pass unnoticed.
    const std::map<QString, QWidget *> controls{
        {"Picture4", form.Picture4}, {"Check1", form.Check1}, {"Check2", form.Check2},
        {"Picture3", form.Picture3}, {"Picture2", form.Picture2}, {"Picture1", form.Picture1},
        {"Text6", form.Text6},       {"Text5", form.Text5},   {"Text4", form.Text4},
        {"Command4", form.Command4}, {"Command3", form.Command3}, {"Command2", form.Command2},
        {"Text3", form.Text3},       {"Text2", form.Text2},   {"Text1", form.Text1},
        {"Label6", form.Label6},     {"Label5", form.Label5}, {"Label4", form.Label4},
        {"Label3", form.Label3},     {"Label2", form.Label2}, {"Label1", form.Label1}};
    QWidget *w = controls.at(control);
    // The geometry is relative to the parent, so the numbers below mean something only when the
    // parent is the window itself.
    QCOMPARE(w->parentWidget(), form.window());
    // The expected place goes through twips::rect() too, so this checks the numbers of the design
    // and not the conversion.
    QCOMPARE(w->geometry(),
             twips::rect(twipsRect.x(), twipsRect.y(), twipsRect.width(), twipsRect.height()));
}

void tst_Form2::focusOrder()
{
    TestProgram program;
    Form2 &f = program->form2();
    // Both groups are off here, yet their fields are listed, as focusChain() does not ask whether
    // a widget is enabled. The second alarm's fields come seconds first: Text4, Text5, Text6.
    const QList<QWidget *> expected{f.Text1, f.Text2, f.Text3,    f.Command2, f.Command3, f.Command4, f.Text4,
                                    f.Text5, f.Text6, f.Picture1, f.Check2,   f.Check1,   f.Picture4};
    QCOMPARE(focusChain(f.window()), expected);
}

void tst_Form2::tabVisitsEveryControl_data()
{
    QTest::addColumn<bool>("backwards");
    QTest::newRow("Tab") << false;
    QTest::newRow("Shift+Tab") << true;
}

// With both alarms on, Tab reaches every control, the melody buttons among them.
void tst_Form2::tabVisitsEveryControl()
{
    QFETCH(bool, backwards);
    TestProgram program;
    Form2 &f = program->form2();
    QWidget *w = shownAndActive(f);
    f.Check1->setChecked(true);
    f.Check2->setChecked(true);
    // Checking a box moves the focus to the hours of its group, so the starting point is set after
    // both boxes are checked.
    f.Text1->setFocus();
    // A full round from Text1: it begins with the control after Text1 and ends on Text1 again,
    // which shows that the chain closes.
    QList<QWidget *> expected{f.Text2, f.Text3, f.Command2, f.Command3, f.Command4, f.Text4,
                              f.Text5, f.Text6, f.Picture1, f.Check2,   f.Check1,   f.Picture4, f.Text1};
    // Going back, the reversed list starts with Text1, where the focus already is. Moving it to
    // the end gives Picture4, Check1, Check2 and so on to Text2, then Text1.
    if (backwards) {
        std::reverse(expected.begin(), expected.end());
        expected.removeFirst();
        expected.append(f.Text1);
    }
    QList<QWidget *> visited;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // The key goes to whichever widget has the focus at that moment, as a user's would.
        // Shift+Tab reaches a widget as Key_Backtab with Shift held, so both are given.
        QTest::keyClick(w->focusWidget(), backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                        backwards ? Qt::ShiftModifier : Qt::NoModifier);
        visited << w->focusWidget();
    }
    QCOMPARE(visited, expected);
}

void tst_Form2::firstFocusIsAcceptWithGroupsOff()
{
    TestProgram program;
    QWidget *w = shownAndActive(program->form2());
    // Text1, Text2 and Text3 come first in the focus order but are disabled, which leaves Command2
    // as the first that can take it. The focus may arrive a little after the window is active,
    // hence the retrying compare; the cast gives both sides the same type.
    QTRY_COMPARE(w->focusWidget(), static_cast<QWidget *>(program->form2().Command2.get()));
}

void tst_Form2::loadDisablesBothGroupsAndHidesForm3()
{
    TestProgram program;
    program->form3().Show();
    QVERIFY(program->form3().Visible());
    // Fetching the form does not yet create it. This must be checked before anything else touches
    // Form2, or the hiding of Form3 below could not be laid to its creation.
    QVERIFY(!program->form2().exists());

    // The creation hides Form3, also when it is shown.
    Form2 &form = program->form2();
    QVERIFY(!form.Visible());
    QVERIFY(!program->form3().Visible());
    for (int alarm : {1, 2}) {
        const Group g = group(program, alarm);
        for (QWidget *control : std::initializer_list<QWidget *>{g.melody, g.label, g.hours, g.minutes, g.seconds})
            QVERIFY2(!control->isEnabled(), qPrintable(QStringLiteral("alarm %1").arg(alarm)));
        // The box and the clear button stay usable while the group is off: the box is the way to
        // switch it on, and clear() relies on the button to empty the stored time of an alarm that
        // is off.
        QVERIFY(g.check->isEnabled());
        QVERIFY(g.clear->isEnabled());
    }
    QVERIFY(form.Command2->isEnabled());
}

void tst_Form2::switchingAnAlarm_data()
{
    alarmRows();
}

void tst_Form2::switchingAnAlarm()
{
    QFETCH(int, alarm);
    TestProgram program;
    QWidget *w = shownAndActive(program->form2());
    const Group g = group(program, alarm);
    const QList<QWidget *> members{g.melody, g.label, g.hours, g.minutes, g.seconds};

    // A real click and not setChecked(), so that the focus passes through the box first, and the
    // move to the hours is seen to win over it.
    QTest::mouseClick(g.check, Qt::LeftButton);
    QVERIFY(g.check->isChecked());
    for (QWidget *control : members)
        QVERIFY(control->isEnabled());
    QCOMPARE(w->focusWidget(), g.hours);

    // One character only: a second one would move the focus on by itself.
    QTest::keyClicks(g.hours, QStringLiteral("1"));
    g.minutes->setFocus();
    QTest::mouseClick(g.check, Qt::LeftButton);
    QVERIFY(!g.check->isChecked());
    for (QWidget *control : members)
        QVERIFY(!control->isEnabled());
    // Unchecking moves no focus (the click gave it to the box), and the fields keep their text.
    QCOMPARE(w->focusWidget(), g.check);
    QCOMPARE(g.hours->text(), QStringLiteral("1"));

    // The other group is left alone.
    const Group other = group(program, 3 - alarm);
    QVERIFY(!other.hours->isEnabled());
}

void tst_Form2::typingMovesOnBetweenFields_data()
{
    alarmRows();
}

void tst_Form2::typingMovesOnBetweenFields()
{
    QFETCH(int, alarm);
    TestProgram program;
    QWidget *w = shownAndActive(program->form2());
    const Group g = group(program, alarm);
    // Checking the box by code moves the focus to the hours just as a click does, so typing can
    // start at once.
    g.check->setChecked(true);
    QCOMPARE(w->focusWidget(), g.hours);

    // The user types on; each second character moves the focus on.
    const auto type = [&](const QString &text) {
        // The focused widget is looked up again for every character, so the text follows the focus
        // from field to field. toLatin1() limits this helper to Latin-1 characters.
        for (QChar c : text)
            QTest::keyClick(w->focusWidget(), c.toLatin1());
    };
    type(QStringLiteral("07"));
    QCOMPARE(w->focusWidget(), g.minutes);
    // A single character must leave the focus where it is; the next one completes the pair and
    // moves it.
    type(QStringLiteral("3"));
    QCOMPARE(w->focusWidget(), g.minutes);
    type(QStringLiteral("0"));
    QCOMPARE(w->focusWidget(), g.seconds);
    type(QStringLiteral("59"));
    QCOMPARE(w->focusWidget(), g.hours); // the seconds go back to the hours
    QCOMPARE(g.hours->text(), QStringLiteral("07"));
    QCOMPARE(g.minutes->text(), QStringLiteral("30"));
    QCOMPARE(g.seconds->text(), QStringLiteral("59"));

    // Each field is reached with its text selected, for typing over it...
    QCOMPARE(g.hours->selectedText(), QStringLiteral("07"));
    // ...but a full field with the cursor in it takes no third character.
    QTest::keyClick(w->focusWidget(), Qt::Key_End);
    // End has dropped the selection, so this character would be added and not typed over the text.
    // The field is full at two characters and refuses it.
    type(QStringLiteral("1"));
    QCOMPARE(g.hours->text(), QStringLiteral("07"));
}

void tst_Form2::otherLengthsLeaveTheFocus()
{
    TestProgram program;
    QWidget *w = shownAndActive(program->form2());
    Form2 &f = program->form2();
    f.Check1->setChecked(true);
    // Setting two characters moves the focus away even from code, so the focus is given to Text2
    // only afterwards.
    f.Text2->setText(QStringLiteral("12"));
    f.Text2->setFocus();
    // End drops any selection; otherwise the first Backspace would empty the field at once and the
    // length of one would not be tried. The lengths go from 2 to 1 and then to 0, and neither of
    // the last two moves the focus.
    QTest::keyClick(f.Text2, Qt::Key_End);
    QTest::keyClick(f.Text2, Qt::Key_Backspace);
    QCOMPARE(f.Text2->text(), QStringLiteral("1"));
    QCOMPARE(w->focusWidget(), static_cast<QWidget *>(f.Text2.get()));
    QTest::keyClick(f.Text2, Qt::Key_Backspace);
    QCOMPARE(w->focusWidget(), static_cast<QWidget *>(f.Text2.get()));
}

// The move hangs on the text's change and its length, not on typing or on digits: "ab" and two
// spaces do it too. A handler tied to textEdited() would fail here, since QLineEdit does not emit
// that for setText().
void tst_Form2::changeByCodeMovesOn()
{
    TestProgram program;
    QWidget *w = shownAndActive(program->form2());
    Form2 &f = program->form2();
    f.Check2->setChecked(true);
    f.Text5->setText(QStringLiteral("ab"));
    QCOMPARE(w->focusWidget(), static_cast<QWidget *>(f.Text4.get()));
    f.Text4->setText(QStringLiteral("  "));
    QCOMPARE(w->focusWidget(), static_cast<QWidget *>(f.Text6.get()));
}

// Each row gives the two switches, the six fields and what must come of them. The stored texts are
// the fields joined by colons just as typed, refused or not, so three empty fields give "::".
void tst_Form2::accept_data()
{
    QTest::addColumn<bool>("first");
    QTest::addColumn<bool>("second");
    QTest::addColumn<QStringList>("fields"); // Text1, Text2, Text3, Text6, Text5, Text4
    QTest::addColumn<QString>("message"); // empty: none
    QTest::addColumn<QString>("stored1");
    QTest::addColumn<QString>("stored2");

    const QString none;
    QTest::newRow("both off, all empty")
        << false << false << QStringList{"", "", "", "", "", ""} << none << "::" << "::";
    QTest::newRow("both off, fields kept as typed")
        << false << false << QStringList{"7", "", "5", "a", "b", ""} << none << "7::5" << "a:b:";
    QTest::newRow("first complete") << true << false << QStringList{"07", "30", "00", "", "", ""} << none
                                    << "07:30:00" << "::";
    QTest::newRow("both complete") << true << true << QStringList{"07", "30", "00", "23", "59", "59"}
                                   << none << "07:30:00" << "23:59:59";
    QTest::newRow("midnight") << true << false << QStringList{"00", "00", "00", "", "", ""} << none
                              << "00:00:00" << "::";
    // An alarm that is off is not checked: "25:x:7" is stored without a message.
    QTest::newRow("a wrong time of an alarm off")
        << true << false << QStringList{"07", "30", "00", "25", "x", "7"} << none << "07:30:00" << "25:x:7";
    // Both alarms are at fault, yet one message is expected, since accept() counts them.
    QTest::newRow("first lacks minutes, second lacks seconds")
        << true << true << QStringList{"07", "", "00", "08", "15", ""} << missingField << "07::00" << "08:15:";
    QTest::newRow("first complete, second lacks a field")
        << true << true << QStringList{"07", "30", "00", "", "15", "00"} << missingField << "07:30:00" << ":15:00";
    QTest::newRow("first lacks all, second off")
        << true << false << QStringList{"", "", "", "", "", ""} << missingField << "::" << "::";
    QTest::newRow("second alone lacks hours")
        << false << true << QStringList{"", "", "", "", "15", "00"} << missingField << "::" << ":15:00";
    // Read with the last row, where the faults are the other way round: the message follows the
    // first alarm, and the second one's fault is not told while the first has one.
    QTest::newRow("first lacks a field, second wrong: the empty field is told")
        << true << true << QStringList{"07", "", "00", "24", "00", "00"} << missingField << "07::00" << "24:00:00";

    // Times the clock never shows: refused as an empty field is.
    const auto wrong = [](const char *name, bool first, const QStringList &fields, const char *stored1,
                          const char *stored2) {
        QTest::newRow(name) << first << !first << fields << wrongTime << stored1 << stored2;
    };
    wrong("one-digit hours", true, {"7", "30", "00", "", "", ""}, "7:30:00", "::");
    wrong("one-digit seconds", true, {"07", "30", "0", "", "", ""}, "07:30:0", "::");
    // The limits from the outside: 24, 60 and 99 are refused, while "both complete" above has
    // 23:59:59 accepted.
    wrong("hours 24", true, {"24", "00", "00", "", "", ""}, "24:00:00", "::");
    wrong("minutes 60", true, {"07", "60", "00", "", "", ""}, "07:60:00", "::");
    wrong("seconds 99", false, {"", "", "", "07", "30", "99"}, "::", "07:30:99");
    wrong("letters", false, {"", "", "", "0a", "30", "00"}, "::", "0a:30:00");
    // This and the next two rows are two characters long, so a check of the length lets them
    // through. QString::toInt() would read " 7" as 7, and QChar::isDigit() takes digits of other
    // scripts, so neither is strict enough alone.
    wrong("a sign", true, {"-1", "30", "00", "", "", ""}, "-1:30:00", "::");
    wrong("spaces", false, {"", "", "", " 7", "30", "00"}, "::", " 7:30:00");
    wrong("other digits", true, {"٠٧", "30", "00", "", "", ""}, "٠٧:30:00", "::");
    QTest::newRow("first complete, second wrong")
        << true << true << QStringList{"07", "30", "00", "23", "59", "60"} << wrongTime << "07:30:00"
        << "23:59:60";
    QTest::newRow("first wrong, second lacks a field: one message")
        << true << true << QStringList{"25", "30", "00", "", "15", "00"} << wrongTime << "25:30:00" << ":15:00";
}

void tst_Form2::accept()
{
    QFETCH(bool, first);
    QFETCH(bool, second);
    QFETCH(QStringList, fields);
    QFETCH(QString, message);
    QFETCH(QString, stored1);
    QFETCH(QString, stored2);

    TestProgram program;
    Form2 &f = program->form2();
    f.Show();
    f.Check1->setChecked(first);
    f.Check2->setChecked(second);
    // The same order as the "fields" column: hours, minutes and seconds of the first alarm, then
    // of the second, whose names run backwards.
    QLineEdit *const edits[] = {f.Text1, f.Text2, f.Text3, f.Text6, f.Text5, f.Text4};
    for (int i = 0; i < 6; ++i)
        edits[i]->setText(fields.at(i));
    // A text that no row expects, so that a pass shows both times were written anew, also when the
    // dialog refused them.
    program->form1().Text1->setText(QStringLiteral("old"));
    program->form1().Text2->setText(QStringLiteral("old"));

    bool shownWhileMessage = false;
    // Looks at the dialog from within the message, as the checks after the click could not tell
    // whether it had been hidden and shown again.
    program.messages.whileShown = [&] { shownWhileMessage = f.Visible(); };
    QTest::mouseClick(f.Command2, Qt::LeftButton);

    QCOMPARE(program.messages.shown.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty()) {
        QCOMPARE(program.messages.shown.first().text, message);
        QCOMPARE(program.messages.shown.first().title, QStringLiteral("Ошибка"));
        QVERIFY(shownWhileMessage);
    }
    // The dialog closes exactly when there was nothing to complain of; after a message it stays
    // open for correcting.
    QCOMPARE(f.Visible(), !message.isEmpty());
    QCOMPARE(program->form1().Text1->text(), stored1);
    QCOMPARE(program->form1().Text2->text(), stored2);
    // Neither outcome may alter what was typed, so the user can correct a single field.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(edits[i]->text(), fields.at(i));
}

void tst_Form2::clear_data()
{
    QTest::addColumn<int>("alarm");
    QTest::addColumn<bool>("on");
    QTest::newRow("first, on") << 1 << true;
    QTest::newRow("first, off") << 1 << false;
    QTest::newRow("second, on") << 2 << true;
    QTest::newRow("second, off") << 2 << false;
}

void tst_Form2::clear()
{
    QFETCH(int, alarm);
    QFETCH(bool, on);
    TestProgram program;
    QWidget *w = shownAndActive(program->form2());
    const Group g = group(program, alarm);
    const Group other = group(program, 3 - alarm);
    // Both groups are switched on for the filling, and the one under test is set to the row's
    // state afterwards. One character in each field keeps the focus from moving on.
    g.check->setChecked(true);
    other.check->setChecked(true);
    for (QLineEdit *field : {g.hours, g.minutes, g.seconds, other.hours, other.minutes, other.seconds})
        field->setText(QStringLiteral("1"));
    g.check->setChecked(on);
    g.stored->setText(QStringLiteral("1:1:1"));
    other.stored->setText(QStringLiteral("1:1:1"));

    QTest::mouseClick(g.clear, Qt::LeftButton);

    // With the alarm off the fields keep their "1" and just the stored time is emptied; with it
    // on, both go.
    const QString left = on ? QString() : QStringLiteral("1");
    QCOMPARE(g.hours->text(), left);
    QCOMPARE(g.minutes->text(), left);
    QCOMPARE(g.seconds->text(), left);
    QVERIFY(g.stored->text().isEmpty());
    // The click itself gives the button the focus.
    QCOMPARE(w->focusWidget(), on ? static_cast<QWidget *>(g.hours) : g.clear);
    QVERIFY(program->form2().Visible());
    // The other alarm keeps everything.
    QCOMPARE(other.stored->text(), QStringLiteral("1:1:1"));
    QCOMPARE(other.hours->text(), QStringLiteral("1"));
}

void tst_Form2::melodyButtons_data()
{
    QTest::addColumn<int>("alarm");
    QTest::addColumn<Qt::MouseButton>("button"); // Qt::NoButton: the key instead
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<QStringList>("order");
    // The two alarms differ in order: the first shows its chooser before the dialog is hidden, the
    // second hides the dialog first.
    const QStringList first{"show Выбор мелодии", "hide Время звонков"};
    const QStringList second{"hide Время звонков", "show Выбор мелодии"};
    // Six ways to press for each alarm. With a mouse button the key is Key_unknown and goes
    // unused; with NoButton the key decides.
    for (const auto &[alarm, name, order] : {std::tuple(1, "first", first), std::tuple(2, "second", second)}) {
        QTest::addRow("%s, left", name) << alarm << Qt::LeftButton << Qt::Key_unknown << order;
        QTest::addRow("%s, right", name) << alarm << Qt::RightButton << Qt::Key_unknown << order;
        QTest::addRow("%s, middle", name) << alarm << Qt::MiddleButton << Qt::Key_unknown << order;
        // A focused melody button takes the mouse's path: a press, then a release.
        QTest::addRow("%s, Space", name) << alarm << Qt::NoButton << Qt::Key_Space << order;
        QTest::addRow("%s, Return", name) << alarm << Qt::NoButton << Qt::Key_Return << order;
        QTest::addRow("%s, Enter", name) << alarm << Qt::NoButton << Qt::Key_Enter << order;
    }
}

// The first alarm opens form3, the second form7. Each row follows one press from the button's
// picture through the MouseDown and MouseUp signals to the windows.
void tst_Form2::melodyButtons()
{
    QFETCH(int, alarm);
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::Key, key);
    QFETCH(QStringList, order);
    TestProgram program;
    Form2 &f = program->form2();
    MelodyChooser &chooser = alarm == 1 ? program->form3() : program->form7();
    MelodyChooser &otherChooser = alarm == 1 ? program->form7() : program->form3();
    // Mouse events are sent straight to the button, so a shown window is enough; the keys need the
    // focus, and with it an active window.
    if (button != Qt::NoButton)
        f.Show();
    else
        shownAndActive(f);
    const Group g = group(program, alarm);
    g.check->setChecked(true);
    // Set up once the dialog is shown, so that its own showing is not in the log.
    ShowHideLog log{f.window(), chooser.window()};
    QStringList steps;
    // The picture is checked inside the signal because keyClick() goes through press and release
    // in one call, leaving no moment between them to look. A failing QVERIFY here leaves just the
    // lambda, but still fails the test.
    connect(g.melody, &PictureBox::MouseDown, &log, [&] {
        steps << QStringLiteral("down");
        QVERIFY(samePicture(g.melody->picture(), QStringLiteral(":/assets/melody-pressed.png")));
    });
    connect(g.melody, &PictureBox::MouseUp, &log, [&] { steps << QStringLiteral("up"); });

    if (button != Qt::NoButton) {
        QTest::mousePress(g.melody, button);
        QVERIFY(samePicture(g.melody->picture(), QStringLiteral(":/assets/melody-pressed.png")));
        // The press alone changes the picture and opens nothing; the windows change on the
        // release.
        QVERIFY(log.entries.isEmpty());
        QTest::mouseRelease(g.melody, button);
    } else {
        g.melody->setFocus();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(g.melody));
        QTest::keyClick(g.melody, key);
    }
    QCOMPARE(steps, (QStringList{"down", "up"}));
    QCOMPARE(log.entries, order);
    QVERIFY(chooser.Visible());
    QVERIFY(!otherChooser.Visible());
    QVERIFY(!f.Visible());
    QVERIFY(samePicture(g.melody->picture(), QStringLiteral(":/assets/melody-released.png")));
}

void tst_Form2::melodyButtonKeyRepeatOpensOnce()
{
    TestProgram program;
    Form2 &f = program->form2();
    shownAndActive(f);
    f.Check1->setChecked(true);
    f.Picture1->setFocus();
    int releases = 0;
    connect(f.Picture1, &PictureBox::MouseUp, f.window(), [&] { ++releases; });
    // No key release is sent: the press by itself must already give one MouseUp.
    QTest::keyPress(f.Picture1, Qt::Key_Space);
    // A held key repeats; the chooser is opened once.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QApplication::sendEvent(f.Picture1, &repeat);
    QCOMPARE(releases, 1);
}

void tst_Form2::disabledMelodyButtonTakesNoMouse()
{
    TestProgram program;
    Form2 &f = program->form2();
    f.Show();
    // Both groups are off in a new dialog, so both melody buttons are disabled. Press and release
    // are apart here to look at the picture between them.
    QTest::mousePress(f.Picture1, Qt::LeftButton);
    QVERIFY(samePicture(f.Picture1->picture(), QStringLiteral(":/assets/melody-released.png")));
    QTest::mouseRelease(f.Picture1, Qt::LeftButton);
    QTest::mouseClick(f.Picture4, Qt::RightButton);
    QVERIFY(f.Visible());
    QVERIFY(!program->form3().Visible());
    QVERIFY(!program->form7().Visible());
}

// The close box (Alt+F4) leaves the dialog as "Принять" would: hidden, with
// both alarms as they were, so that they still ring. Nothing is checked or
// stored on the way.
void tst_Form2::closeBoxHidesAndKeepsTheAlarms()
{
    TestProgram program;
    Form2 &f = program->form2();
    QWidget *w = shownAndActive(f);
    f.Check1->setChecked(true);
    // The minutes and seconds stay empty on purpose: "Принять" would give the missing-field
    // message and store "07::", so the checks below would notice if closing took that path.
    f.Text1->setText(QStringLiteral("07"));
    f.Check2->setChecked(true);
    program->form1().Text1->setText(QStringLiteral("07:00:00"));

    w->close();
    QVERIFY(f.exists());
    // The same window as before, and not a new one created on the next use with empty fields.
    QCOMPARE(f.window(), w);
    QVERIFY(!f.Visible());
    flushDeletes();
    QVERIFY(f.Check1->isChecked());
    QVERIFY(f.Check2->isChecked());
    QCOMPARE(f.Text1->text(), QStringLiteral("07"));
    QVERIFY(f.Text1->isEnabled());
    QCOMPARE(program->form1().Text1->text(), QStringLiteral("07:00:00"));
    QVERIFY(program.messages.shown.isEmpty());

    // Shown again, it holds what it held.
    f.Show();
    QVERIFY(f.Check1->isChecked());
    QCOMPARE(f.Text1->text(), QStringLiteral("07"));
}

// Only when asked, under a real X server: TIKALON_SCREENSHOTS=<folder>.
void tst_Form2::screenshot()
{
    const QString folder = qEnvironmentVariable("TIKALON_SCREENSHOTS");
    // The picture is taken by window id through an X11 tool, so other platforms are skipped as
    // well.
    if (folder.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("screenshots are taken under X11 with TIKALON_SCREENSHOTS set");
    TestProgram program;
    // The chooser opens at the current folder: one with a few melodies in it.
    QTemporaryDir place;
    const QString music = place.filePath(QStringLiteral("Музыка"));
    QDir().mkpath(music + QStringLiteral("/Классика"));
    // Empty files will do; the temporary QFile closes each one as soon as it is created.
    for (const char *name : {"будильник.mp3", "звонок.wav", "утро.mid", "заметки.txt"})
        QFile(music + u'/' + QString::fromUtf8(name)).open(QIODevice::WriteOnly);
    const QString previous = QDir::currentPath();
    QDir::setCurrent(music);
    // The checks in here return from the lambda alone, so after a failed picture the rest still
    // runs and the current folder is put back.
    const auto take = [&](Form &form, const QString &name) {
        QWidget *w = shownAndActive(form);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Nothing tells when the window manager has drawn its frame.
        QTest::qWait(300);
        // Waits for ImageMagick's import to end. A program that cannot be started gives a negative
        // status, so a missing tool fails the test.
        const int status = QProcess::execute(
            QStringLiteral("import"),
            {QStringLiteral("-frame"), QStringLiteral("-window"), QString::number(w->winId()),
             QDir(folder).filePath(name)});
        QCOMPARE(status, 0);
    };
    Form2 &f = program->form2();
    f.Check1->setChecked(true);
    f.Text1->setText(QStringLiteral("07"));
    f.Text2->setText(QStringLiteral("30"));
    f.Text3->setText(QStringLiteral("00"));
    take(f, QStringLiteral("form2.png"));
    f.Hide();
    take(program->form3(), QStringLiteral("form3.png"));
    // The current folder belongs to the whole process and has to leave the temporary one before
    // that is removed at the end of the function.
    QDir::setCurrent(previous);
}

// Supplies main() with a QApplication, which the widgets need. The class with Q_OBJECT stands in a
// source file, so moc's output has to be included after it.
QTEST_MAIN(tst_Form2)
#include "tst_form2.moc"
