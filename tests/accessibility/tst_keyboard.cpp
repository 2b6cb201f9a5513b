// What a keyboard user can do: press every kind of button with Space, Return
// or Enter alike, and never be left without an active window when a dialog
// or a chooser gives way.
#include "controls/face_button.h"
#include "controls/picture_box.h"
#include "support/test_program.h"
#include "windows/alarms/form2.h"
#include "windows/alarms/melody_chooser.h"
#include "windows/compact/form4.h"
#include "windows/main/form1.h"
#include "windows/periodic/form5.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

// The key pressed on the control that has the focus, as a user presses it.
void pressOn(QWidget *control, Qt::Key key)
{
    control->setFocus();
    QTest::keyClick(control, key);
}

Form &formNamed(Program &p, const QString &name)
{
    if (name == QLatin1String("Form1"))
        return p.form1();
    if (name == QLatin1String("Form2"))
        return p.form2();
    if (name == QLatin1String("Form3"))
        return p.form3();
    if (name == QLatin1String("Form4"))
        return p.form4();
    if (name == QLatin1String("Form5"))
        return p.form5();
    if (name == QLatin1String("Form6"))
        return p.form6();
    return p.form7();
}

// A control of a window, as "Form2.Command2" names it, and what pressing it
// must have done.
struct Press
{
    QWidget *control;
    std::function<bool()> done;
};

Press pressOf(TestProgram &p, const QString &control)
{
    Form2 &f2 = p->form2();
    Form5 &f5 = p->form5();
    if (control == QLatin1String("Form2.Command2")) // "Принять", both alarms off
        return {f2.Command2, [&f2] { return !f2.Visible(); }};
    if (control == QLatin1String("Form2.Command3")) { // "Очистить"
        p->form1().Text1->setText(QStringLiteral("07:00:00"));
        return {f2.Command3, [&p] { return p->form1().Text1->text().isEmpty(); }};
    }
    if (control == QLatin1String("Form2.Check1"))
        return {f2.Check1, [&f2] { return f2.Check1->isChecked() && f2.Text1->isEnabled(); }};
    if (control == QLatin1String("Form2.Picture1")) {
        f2.Check1->setChecked(true);
        return {f2.Picture1, [&p] { return p->form3().Visible(); }};
    }
    if (control == QLatin1String("Form3.Command1"))
        return {p->form3().Command1, [&p] { return !p->form3().Visible() && p->form2().Visible(); }};
    if (control == QLatin1String("Form5.Check1"))
        return {f5.Check1, [&f5] { return f5.Check1->isChecked() && f5.Text1->isEnabled(); }};
    if (control == QLatin1String("Form5.Option2"))
        return {f5.Option2, [&f5] { return f5.Option2->isChecked(); }};
    if (control == QLatin1String("Form5.Command2")) // "мелодия"
        return {f5.Command2, [&p] { return p->form6().Visible(); }};
    // Form4.Command1, "стоп музыка"
    return {p->form4().Command1, [&p] { return p.player.calls.contains(QStringLiteral("StopMelody()")); }};
}

} // namespace

class tst_Keyboard final : public QObject
{
    Q_OBJECT

private slots:
    void keysPressTheFocusedButton_data();
    void keysPressTheFocusedButton();
    void heldReturnPressesOnce();
    void hidingHandsOverTheFocus_data();
    void hidingHandsOverTheFocus();
    void escapeLeavesFromEveryControl_data();
    void escapeLeavesFromEveryControl();
    void escapeKeepsTheChime();
    void typingOverFullFields_data();
    void typingOverFullFields();
};

void tst_Keyboard::keysPressTheFocusedButton_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<Qt::Key>("key");
    for (const char *control : {"Form2.Command2", "Form2.Command3", "Form2.Check1", "Form2.Picture1", "Form3.Command1",
                                "Form5.Check1", "Form5.Option2", "Form5.Command2", "Form4.Command1"}) {
        for (const auto &[name, key] : {std::pair{"Space", Qt::Key_Space}, std::pair{"Return", Qt::Key_Return},
                                        std::pair{"Enter", Qt::Key_Enter}})
            QTest::addRow("%s %s", control, name) << QString::fromLatin1(control) << key;
    }
}

// Return and Enter do what Space does on every button of every window:
// picture-faced and plain buttons, melody buttons, check and option boxes.
void tst_Keyboard::keysPressTheFocusedButton()
{
    QFETCH(QString, control);
    QFETCH(Qt::Key, key);
    TestProgram p;
    Form &form = formNamed(*p, control.section(u'.', 0, 0));
    if (&form == &p->form3())
        p->form2().Show(); // the chooser's parent, hidden when it opens
    shownAndActive(form);
    const Press press = pressOf(p, control);
    QVERIFY(!press.done());
    pressOn(press.control, key);
    QVERIFY(press.done());
}

// A key held down presses once, not at every repeat.
void tst_Keyboard::heldReturnPressesOnce()
{
    TestProgram p;
    Form2 &f = p->form2();
    shownAndActive(f);
    f.Check1->setFocus();
    QTest::keyPress(f.Check1, Qt::Key_Return);
    QVERIFY(f.Check1->isChecked());
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(f.Check1, &repeat);
    QTest::keyRelease(f.Check1, Qt::Key_Return);
    QVERIFY(f.Check1->isChecked());
}

void tst_Keyboard::hidingHandsOverTheFocus_data()
{
    QTest::addColumn<QString>("open"); // shown first, in this order; the last is active
    QTest::addColumn<QString>("control"); // pressed with Return
    QTest::addColumn<QString>("active"); // the window active afterwards

    QTest::newRow("Время звонков, Принять") << "Form1 Form2" << "Form2.Command2" << "Form1";
    QTest::newRow("Время звонков, close box") << "Form1 Form2" << "Form2.close" << "Form1";
    QTest::newRow("Время звонков in the compact view") << "Form4 Form2" << "Form2.Command2" << "Form4";
    QTest::newRow("first melody button") << "Form1 Form2" << "Form2.Picture1" << "Form3";
    QTest::newRow("second melody button") << "Form1 Form2" << "Form2.Picture4" << "Form7";
    QTest::newRow("Form3 Принять") << "Form1 Form2 Form3" << "Form3.Command1" << "Form2";
    QTest::newRow("Form7 close box") << "Form1 Form2 Form7" << "Form7.close" << "Form2";
    QTest::newRow("Периодические звонки, принять") << "Form1 Form5" << "Form5.Command1" << "Form1";
    QTest::newRow("мелодия") << "Form1 Form5" << "Form5.Command2" << "Form6";
    QTest::newRow("Form6 Принять") << "Form1 Form5 Form6" << "Form6.Command1" << "Form5";
    QTest::newRow("Form6 close box") << "Form1 Form5 Form6" << "Form6.close" << "Form5";
    // Destroyed, not hidden, it hands over all the same.
    QTest::newRow("Периодические звонки, close box") << "Form1 Form5" << "Form5.close" << "Form1";
    QTest::newRow("Периодические звонки, close box in the compact view") << "Form4 Form5" << "Form5.close"
                                                                           << "Form4";
    // Escape leaves a dialog as its close box does.
    QTest::newRow("Время звонков, Escape") << "Form1 Form2" << "Form2.Escape" << "Form1";
    QTest::newRow("Время звонков, Escape in the compact view") << "Form4 Form2" << "Form2.Escape" << "Form4";
    QTest::newRow("Form3 Escape") << "Form1 Form2 Form3" << "Form3.Escape" << "Form2";
    QTest::newRow("Form7 Escape") << "Form1 Form2 Form7" << "Form7.Escape" << "Form2";
    QTest::newRow("Form6 Escape") << "Form1 Form5 Form6" << "Form6.Escape" << "Form5";
}

// When a dialog or a chooser gives way, the window it returns to (its
// parent, or the clock in view) is active with a control focused: the main
// window has no taskbar entry, and Alt+Tab cannot reach it.
void tst_Keyboard::hidingHandsOverTheFocus()
{
    QFETCH(QString, open);
    QFETCH(QString, control);
    QFETCH(QString, active);
    TestProgram p;
    const QString melody = QStringLiteral("/music/звонок.wav");
    for (MelodyChooser *chooser : {&p->form3(), &p->form6(), &p->form7()})
        chooser->Text1->setText(melody);
    QWidget *last = nullptr;
    for (const QString &name : open.split(u' '))
        last = shownAndActive(formNamed(*p, name));
    Form2 &f2 = p->form2();
    f2.Check1->setChecked(true);
    f2.Check2->setChecked(true);
    for (QLineEdit *field : {f2.Text1.get(), f2.Text2.get(), f2.Text3.get(), f2.Text6.get(), f2.Text5.get(), f2.Text4.get()})
        field->setText(QStringLiteral("07"));

    const QString window = control.section(u'.', 0, 0);
    const QString part = control.section(u'.', 1);
    Form &from = formNamed(*p, window);
    QCOMPARE(from.window(), last);
    if (part == QLatin1String("close")) {
        from.window()->close();
    } else if (part == QLatin1String("Escape")) {
        QVERIFY(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    } else {
        const QHash<QString, QWidget *> parts{
            {QStringLiteral("Form2.Command2"), f2.Command2},    {QStringLiteral("Form2.Picture1"), f2.Picture1},
            {QStringLiteral("Form2.Picture4"), f2.Picture4},    {QStringLiteral("Form3.Command1"), p->form3().Command1},
            {QStringLiteral("Form6.Command1"), p->form6().Command1}, {QStringLiteral("Form5.Command1"), p->form5().Command1},
            {QStringLiteral("Form5.Command2"), p->form5().Command2},
        };
        QWidget *button = parts.value(control);
        QVERIFY(button);
        pressOn(button, Qt::Key_Return);
    }
    QVERIFY(!from.Visible());
    QWidget *expected = formNamed(*p, active).window();
    QTRY_COMPARE(QApplication::activeWindow(), expected);
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->window(), expected);
    // What the dialog held is still there.
    QVERIFY(f2.Check1->isChecked());
    QVERIFY(f2.Check2->isChecked());
    QCOMPARE(f2.Text1->text(), QStringLiteral("07"));
    // "Принять" of a chooser writes its melody afresh; leaving it keeps it.
    if (part == QLatin1String("close") || part == QLatin1String("Escape"))
        for (MelodyChooser *chooser : {&p->form3(), &p->form6(), &p->form7()})
            QCOMPARE(chooser->Text1->text(), melody);
}

void tst_Keyboard::escapeLeavesFromEveryControl_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("parent");
    QTest::newRow("Время звонков") << "Form2" << "Form1";
    QTest::newRow("Form3") << "Form3" << "Form2";
    QTest::newRow("Form6") << "Form6" << "Form5";
}

// No control of a dialog keeps Escape to itself, the lists included.
void tst_Keyboard::escapeLeavesFromEveryControl()
{
    QFETCH(QString, window);
    QFETCH(QString, parent);
    TestProgram p;
    Form &form = formNamed(*p, window);
    Form2 &f2 = p->form2();
    f2.Check1->setChecked(true);
    f2.Check2->setChecked(true);
    QWidget *w = form.window();
    QList<QWidget *> controls;
    for (QWidget *c = w->nextInFocusChain(); c != w; c = c->nextInFocusChain())
        if ((c->focusPolicy() & Qt::TabFocus) && c->isVisibleTo(w) && c->isEnabled())
            controls << c;
    QVERIFY(controls.size() >= 4);
    for (QWidget *control : controls) {
        shownAndActive(formNamed(*p, parent));
        shownAndActive(form);
        control->setFocus();
        QTest::keyClick(control, Qt::Key_Escape);
        QVERIFY2(!form.Visible(), qPrintable(control->accessibleName()));
        QCOMPARE(form.window(), w);
    }
}

// Escape never destroys the chime's settings, whichever control has the focus.
void tst_Keyboard::escapeKeepsTheChime()
{
    TestProgram p;
    Form5 &f = p->form5();
    QWidget *window = shownAndActive(f);
    f.Check1->setChecked(true);
    f.Text1->setText(QStringLiteral("15"));
    f.Option2->setChecked(true);
    for (QWidget *control : std::initializer_list<QWidget *>{f.Check1, f.Command1, f.Text1, f.Option1, f.Option2,
                                                             f.Command2}) {
        control->setFocus();
        QTest::keyClick(control, Qt::Key_Escape);
        flushDeletes();
        QCOMPARE(f.window(), window);
    }
    QVERIFY(f.Check1->isChecked());
    QCOMPARE(f.Text1->text(), QStringLiteral("15"));
    QVERIFY(f.Option2->isChecked());
}

void tst_Keyboard::typingOverFullFields_data()
{
    alarmRows();
}

// A ticked alarm's full fields take what is typed over them: the focus,
// handed on by the tick and by each full field, comes with the text selected.
void tst_Keyboard::typingOverFullFields()
{
    QFETCH(int, alarm);
    TestProgram p;
    Form2 &f = p->form2();
    shownAndActive(f);
    QCheckBox *check = alarm == 1 ? f.Check1 : f.Check2;
    QLineEdit *const fields[] = {alarm == 1 ? f.Text1 : f.Text6, alarm == 1 ? f.Text2 : f.Text5,
                                 alarm == 1 ? f.Text3 : f.Text4};
    for (QLineEdit *field : fields)
        field->setText(QStringLiteral("07"));
    pressOn(check, Qt::Key_Space);
    QCOMPARE(QApplication::focusWidget(), fields[0]);
    for (const char c : QByteArrayLiteral("081545"))
        QTest::keyClick(QApplication::focusWidget(), c);
    QCOMPARE(fields[0]->text(), QStringLiteral("08"));
    QCOMPARE(fields[1]->text(), QStringLiteral("15"));
    QCOMPARE(fields[2]->text(), QStringLiteral("45"));
    QCOMPARE(QApplication::focusWidget(), fields[0]);
}

QTEST_MAIN(tst_Keyboard)
#include "tst_keyboard.moc"
