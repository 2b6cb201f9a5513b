// The main window's toolbar: its buttons and menus, and the command handler.
#include "app/twips.h"
#include "controls/toolbar.h"
#include "support/test_program.h"
#include "windows/alarms/form2.h"
#include "windows/alarms/melody_chooser.h"
#include "windows/compact/form4.h"
#include "windows/main/form1.h"
#include "windows/periodic/form5.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

using Entries = QList<std::pair<QString, QString>>; // text, key

// Flattens actions into pairs of text and key, keeping their order, so that one QCOMPARE can check
// a whole menu: its texts, keys, order and length.
Entries entriesOf(const QList<QAction *> &actions)
{
    Entries entries;
    for (const QAction *action : actions) {
        const ToolbarMenuEntry entry = Toolbar::entryOf(action);
        entries.append({entry.text, entry.key});
    }
    return entries;
}

// The user's choice of a menu entry, as the toolbar reports it.
void choose(Program &program, const QString &key, const QString &text = QString())
{
    // Emitting the signal directly goes round the real menus, so a test can send keys that no
    // entry carries, such as "NZ" or "nz ". The tests look at the windows straight after this
    // call, so they count on the handler having run before the emit returns.
    emit program.form1().Toolbar1->ButtonMenuClick({key, text});
}

int stops(const TestProgram &program)
{
    // The cast gives an int to match the stopCount column, because QCOMPARE wants the same type on
    // both sides.
    return int(program.player.calls.count(QStringLiteral("StopMelody()")));
}

// Presses the button's face, which opens its menu, and clicks the entry in
// the open menu. Gives up (closing the menu) if the entry cannot be clicked.
void chooseWithTheMouse(QToolButton *button, QAction *action)
{
    // Turns null by itself if the menu is destroyed, which can happen when the chosen entry ends
    // the program and its windows go with it.
    QPointer<QMenu> menu;
    // At one look every 10 ms this allows about a second.
    int triesLeft = 100;
    bool clicked = false;
    QTimer chooser;
    chooser.setInterval(10);
    // The timer has to be running before the button is pressed: the press does not return while
    // the menu is open, so only a timer firing inside the menu's own event loop can do the
    // clicking.
    QObject::connect(&chooser, &QTimer::timeout, &chooser, [&] {
        // Looked up only until the click, so that a popup opened by the chosen command is not
        // taken for this menu.
        if (!menu && !clicked)
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (--triesLeft == 0) {
            if (menu)
                menu->close();
            chooser.stop();
            return;
        }
        // A missing menu has two meanings. Before the click it has not opened yet, so the next
        // tick looks again; after the click it has closed on the choice, so the work is done.
        if (!menu || !menu->isVisible()) {
            if (clicked)
                chooser.stop();
            return;
        }
        // The divider ends up here: clicking a separator leaves a QMenu open, so the tick after
        // the click closes it.
        if (clicked) {
            // Still open after the click: the entry could not be chosen.
            menu->close();
            chooser.stop();
            return;
        }
        // A failure here returns from the lambda only. The timer then goes on until the tries run
        // out and closes the menu, which lets the blocked press return.
        QVERIFY(menu->actions().contains(action));
        // Set before the click, so that whatever the click sets off already finds it true and
        // cannot lead to a second click.
        clicked = true;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    });
    chooser.start();
    // The menu runs its own event loop until it is closed.
    QTest::mouseClick(button, Qt::LeftButton);
    // The menu's loop can end before the chooser has had its next tick, so this waits for the
    // timer to see that the menu is gone and stop.
    QTRY_VERIFY(!chooser.isActive());
    QVERIFY(clicked);
}

// Types keys into the menus as they open: each key once the menu it goes to
// is up with an entry selected; after Left or Right, only into the menu that
// opens next. Gives up after a thousand looks, about 10 s.
class MenuTypist final
{
public:
    // Starts looking at once. Create it before pressing the key that opens the first menu, since
    // that press blocks until the menus close.
    explicit MenuTypist(QList<Qt::Key> keys) : m_keys(std::move(keys))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { step(); });
        m_timer.start();
    }

    // True as soon as the last key has been taken, while the timer stops one tick later at the
    // earliest. A typist that is neither running nor done has given up.
    bool done() const { return m_keys.isEmpty(); }
    bool running() const { return m_timer.isActive(); }
    QStringList seen; // the selected entry of each menu a key went to

private:
    void step()
    {
        // Reached with the keys used up or the tries spent. Closing a popup that is still open
        // matters in both cases, as its event loop would otherwise hold up the test.
        if (done() || --m_triesLeft == 0) {
            if (auto *open = QApplication::activePopupWidget())
                open->close();
            m_timer.stop();
            return;
        }
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // Waits while no menu is up, while the menu just left is still showing, or while nothing
        // is selected. Each wait costs one try.
        if (!menu || menu == m_left || !menu->activeAction())
            return;
        const Qt::Key key = m_keys.takeFirst();
        // Noted before the key is sent, so Down then Return from the first entry records "Закрыть"
        // and then "Минимизировать".
        seen << menu->activeAction()->text();
        // The mark is replaced, never cleared. For Right, Left, Return it is first the left menu,
        // then the right one, so the left menu is accepted again when it reopens for Return.
        if (key == Qt::Key_Left || key == Qt::Key_Right)
            m_left = menu;
        QTest::keyClick(menu, key);
    }

    QList<Qt::Key> m_keys;
    // Null until the first Left or Right, so it holds back no menu before then.
    QPointer<QMenu> m_left;
    int m_triesLeft = 1000;
    QTimer m_timer;
};

} // namespace

// Each test function builds its own TestProgram, so no window or recorded player call carries over
// between tests or data rows. A slot ending in _data supplies the rows for the slot of the same
// name without that ending.
class tst_Toolbar final : public QObject
{
    Q_OBJECT

private slots:
    void design();
    void commands_data();
    void commands();
    void showingAgainKeepsValues_data();
    void showingAgainKeepsValues();
    void hidingLeavesAnOpenDialogUsable();
    void closeEndsTheProgram_data();
    void closeEndsTheProgram();
    void realMenuChoice_data();
    void realMenuChoice();
    void keyboardOpensTheMenus_data();
    void keyboardOpensTheMenus();
};

// Checks the toolbar as built, without calling Start.
void tst_Toolbar::design()
{
    TestProgram program;
    Form1 &form = program->form1();
    Toolbar *toolbar = form.Toolbar1;
    QCOMPARE(toolbar->parentWidget(), form.window());
    QCOMPARE(toolbar->geometry(), twips::rect(1390, -45, 3705, 390));
    // Asks whether the toolbar would show if its window did, so the result does not depend on the
    // window being on screen.
    QVERIFY(toolbar->isVisibleTo(form.window()));

    QCOMPARE(toolbar->buttonCount(), 2);
    const QStringList captions{QStringLiteral("Файл          "), QStringLiteral("Настройка       ")};
    // Guards the literals above, whose trailing spaces are part of the caption and easily lost in
    // editing: 4 letters and 10 spaces make 14, 9 letters and 7 spaces make 16.
    QCOMPARE(captions.at(0).size(), 14);
    QCOMPARE(captions.at(1).size(), 16);
    const QStringList keys{QStringLiteral("mk"), QStringLiteral("we")};
    for (int i = 0; i < 2; ++i) {
        QToolButton *button = toolbar->button(i);
        QCOMPARE(button->text(), captions.at(i));
        QCOMPARE(toolbar->buttonKey(i), keys.at(i));
        QCOMPARE(button->size(), twips::size(1545, 330));
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextOnly);
        QCOMPARE(button->popupMode(), QToolButton::InstantPopup);
        QVERIFY(button->icon().isNull());
    }
    // The buttons may touch but not overlap.
    QVERIFY(toolbar->button(0)->x() + toolbar->button(0)->width() <= toolbar->button(1)->x());

    // The order counts here, and realMenuChoice picks entries by these positions, with the divider
    // taking position 1.
    const Entries file{{QStringLiteral("Закрыть"), QStringLiteral("nz")},
                       {QString(), QString()},
                       {QStringLiteral("Минимизировать"), QStringLiteral("mz")},
                       {QStringLiteral("Стоп музыка"), QStringLiteral("res")},
                       {QStringLiteral("Скрыть"), QStringLiteral("pb")}};
    const Entries settings{{QStringLiteral("Время звонков"), QStringLiteral("d")},
                           {QStringLiteral("Периодические звонки"), QStringLiteral("f")}};
    QCOMPARE(entriesOf(toolbar->menuEntries(0)), file);
    QCOMPARE(entriesOf(toolbar->menuEntries(1)), settings);
    for (int i = 0; i < 2; ++i)
        for (const QAction *action : toolbar->menuEntries(i))
            QVERIFY(action->isEnabled() && action->isVisible());
    // The entry without text is a divider; every other one can be chosen.
    for (int i = 0; i < 2; ++i)
        for (const QAction *action : toolbar->menuEntries(i))
            QCOMPARE(action->isSeparator(), action->text().isEmpty());
}

// The first rows are the working commands, the rest are near misses that must change nothing. "nz"
// has no row because commands() requires the program to go on running; closeEndsTheProgram covers
// it.
void tst_Toolbar::commands_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("mainVisible");
    QTest::addColumn<bool>("compactVisible");
    QTest::addColumn<bool>("alarmsVisible");
    QTest::addColumn<bool>("chimeVisible");
    QTest::addColumn<int>("stopCount");

    QTest::newRow("Скрыть") << "pb" << "Скрыть" << false << false << false << false << 0;
    QTest::newRow("Минимизировать") << "mz" << "Минимизировать" << false << true << false << false << 0;
    QTest::newRow("Время звонков") << "d" << "Время звонков" << true << false << true << false << 0;
    QTest::newRow("Периодические звонки") << "f" << "Периодические звонки" << true << false << false << true << 0;
    QTest::newRow("Стоп музыка") << "res" << "Стоп музыка" << true << false << false << false << 1;
    QTest::newRow("the empty entry") << "" << "" << true << false << false << false << 0;
    // Only the key decides, exactly and with its case.
    QTest::newRow("NZ") << "NZ" << "Закрыть" << true << false << false << false << 0;
    QTest::newRow("Pb") << "Pb" << "Скрыть" << true << false << false << false << 0;
    QTest::newRow("MZ") << "MZ" << "" << true << false << false << false << 0;
    QTest::newRow("D") << "D" << "" << true << false << false << false << 0;
    QTest::newRow("F") << "F" << "" << true << false << false << false << 0;
    QTest::newRow("Res") << "Res" << "" << true << false << false << false << 0;
    QTest::newRow("extra space") << "nz " << "Закрыть" << true << false << false << false << 0;
    QTest::newRow("leading space") << " d" << "" << true << false << false << false << 0;
    QTest::newRow("doubled") << "ff" << "" << true << false << false << false << 0;
    QTest::newRow("a button's key") << "mk" << "Файл          " << true << false << false << false << 0;
    QTest::newRow("text of a command, no key") << "" << "Закрыть" << true << false << false << false << 0;
}

void tst_Toolbar::commands()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(bool, mainVisible);
    QFETCH(bool, compactVisible);
    QFETCH(bool, alarmsVisible);
    QFETCH(bool, chimeVisible);
    QFETCH(int, stopCount);

    TestProgram program;
    program->Start();
    // Checked before the command, so that finding the window afterwards shows that the command
    // brought it about.
    QVERIFY(!program->form4().exists());

    choose(*program, key, text);

    QVERIFY(!program->hasEnded());
    // The closing rule made the compact window, hidden unless shown, its clock running.
    QVERIFY(program->form4().exists());
    QVERIFY(program->form4().Timer1->isActive());
    QCOMPARE(program->form4().Visible(), compactVisible);
    QCOMPARE(program->form1().Visible(), mainVisible);
    QCOMPARE(program->form2().Visible(), alarmsVisible);
    QCOMPARE(program->form5().Visible(), chimeVisible);
    // Counts every recorded stop, so the rows expecting 0 also require that Start makes no such
    // call.
    QCOMPARE(stops(program), stopCount);
}

void tst_Toolbar::showingAgainKeepsValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("Время звонков") << "d";
    QTest::newRow("Периодические звонки") << "f";
}

void tst_Toolbar::showingAgainKeepsValues()
{
    QFETCH(QString, key);

    TestProgram program;
    program->Start();
    // The cast gives both branches the common type Form, as the conditional operator cannot join
    // two unrelated window classes by itself.
    Form &window = key == QLatin1String("d") ? static_cast<Form &>(program->form2()) : program->form5();
    // Fetched once and used across both choices, so the window and its box must survive the second
    // one.
    QCheckBox *check = key == QLatin1String("d") ? program->form2().Check1.get() : program->form5().Check1.get();
    choose(*program, key);
    QVERIFY(window.Visible());
    // The tick stands for anything the user has entered: a second choice that reset or reloaded
    // the window would lose it.
    check->setChecked(true);

    choose(*program, key);
    QVERIFY(window.Visible());
    QVERIFY(check->isChecked());
    QVERIFY(program->form1().Visible());
}

// Opens the alarms window, hides the main one with "pb", and then uses a real mouse click to show
// that the window left behind still takes input.
void tst_Toolbar::hidingLeavesAnOpenDialogUsable()
{
    TestProgram program;
    program->Start();
    choose(*program, QStringLiteral("d"));
    Form2 &dialog = program->form2();
    QVERIFY(dialog.Visible());

    choose(*program, QStringLiteral("pb"));
    QVERIFY(!program->form1().Visible());
    QVERIFY(!program->form4().Visible());
    QVERIFY(dialog.Visible());
    QVERIFY(dialog.window()->isEnabled());
    QVERIFY(QTest::qWaitForWindowExposed(dialog.window()));
    QTest::mouseClick(dialog.Check1, Qt::LeftButton, {}, dialog.Check1->rect().center());
    // Holds only if the box was unticked before, since a click toggles it.
    QVERIFY(dialog.Check1->isChecked());
}

void tst_Toolbar::closeEndsTheProgram_data()
{
    QTest::addColumn<bool>("melodyPlaying");
    QTest::addColumn<bool>("windowsOpen");

    QTest::newRow("alone") << false << false;
    QTest::newRow("while a melody plays") << true << false;
    QTest::newRow("with other windows open") << false << true;
}

void tst_Toolbar::closeEndsTheProgram()
{
    QFETCH(bool, melodyPlaying);
    QFETCH(bool, windowsOpen);

    TestProgram program;
    program->Start();
    if (melodyPlaying)
        program->form1().MediaPlayer1().SetMelodyFile(QStringLiteral("/music/a.wav"));
    if (windowsOpen) {
        program->form2().Show();
        program->form5().Show();
    }
    // Connected before the command, because the signal comes while choose() is running and a later
    // spy would miss it.
    QSignalSpy ended(&*program, &Program::ended);

    choose(*program, QStringLiteral("nz"), QStringLiteral("Закрыть"));

    QVERIFY(program->hasEnded());
    QCOMPARE(ended.size(), 1);
    // Required in every row, so the player is told to stop even when no melody was started.
    QCOMPARE(program.player.calls.last(), QStringLiteral("StopMelody()"));
    // Nothing ran after the end: the closing rule would have made the compact window.
    QVERIFY(!program->form4().exists());
    QVERIFY(!program->form1().exists());
    QVERIFY(!program->form2().exists());
    QVERIFY(!program->form5().exists());
}

// The numbers are positions in the button row and in menuEntries(). The divider is counted, so
// "Минимизировать" is entry 2.
void tst_Toolbar::realMenuChoice_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");

    QTest::newRow("Закрыть") << 0 << 0 << "nz" << "Закрыть";
    QTest::newRow("the divider") << 0 << 1 << "" << "";
    QTest::newRow("Минимизировать") << 0 << 2 << "mz" << "Минимизировать";
    QTest::newRow("Стоп музыка") << 0 << 3 << "res" << "Стоп музыка";
    QTest::newRow("Скрыть") << 0 << 4 << "pb" << "Скрыть";
    QTest::newRow("Время звонков") << 1 << 0 << "d" << "Время звонков";
    QTest::newRow("Периодические звонки") << 1 << 1 << "f" << "Периодические звонки";
}

void tst_Toolbar::realMenuChoice()
{
    QFETCH(int, button);
    QFETCH(int, entry);
    QFETCH(QString, key);
    QFETCH(QString, text);

    TestProgram program;
    program->Start();
    QVERIFY(QTest::qWaitForWindowExposed(program->form1().window()));
    Toolbar *toolbar = program->form1().Toolbar1;
    QList<ToolbarMenuEntry> chosen;
    // Keeps copies of the entries, as they are compared after the choice, when "nz" has already
    // destroyed the toolbar.
    connect(toolbar, &Toolbar::ButtonMenuClick, this, [&](const ToolbarMenuEntry &e) { chosen << e; });

    chooseWithTheMouse(toolbar->button(button), toolbar->menuEntries(button).at(entry));
    // A failed check inside the helper returns from the helper only, so the test has to stop
    // itself here.
    if (QTest::currentTestFailed())
        return;

    // A click on the divider chooses nothing and runs no command.
    QCOMPARE(chosen.size(), key.isEmpty() ? 0 : 1);
    if (key.isEmpty()) {
        QVERIFY(!program->hasEnded());
        QVERIFY(program->form1().Visible());
        QVERIFY(!program->form4().Visible());
        QCOMPARE(stops(program), 0);
        return;
    }
    QCOMPARE(chosen.at(0).key, key);
    QCOMPARE(chosen.at(0).text, text);
    // And the handler ran on it.
    QCOMPARE(program->hasEnded(), key == QLatin1String("nz"));
}

// The first two columns run in step: selected holds one entry for each key, the one highlighted
// just before that key went out.
void tst_Toolbar::keyboardOpensTheMenus_data()
{
    QTest::addColumn<QList<Qt::Key>>("keys"); // after F10
    QTest::addColumn<QStringList>("selected"); // as each key was pressed
    QTest::addColumn<QString>("key"); // of the entry chosen; none for Escape

    using K = QList<Qt::Key>;
    const QString close = QStringLiteral("Закрыть");
    const QString alarms = QStringLiteral("Время звонков");
    QTest::newRow("F10 opens Файл") << K{Qt::Key_Return} << QStringList{close} << "nz";
    QTest::newRow("Right to Настройка") << K{Qt::Key_Right, Qt::Key_Return} << QStringList{close, alarms} << "d";
    // Key_Enter is the keypad key, so this row also covers choosing with it instead of Return.
    QTest::newRow("Right, Down") << K{Qt::Key_Right, Qt::Key_Down, Qt::Key_Enter}
                                 << QStringList{close, alarms, QStringLiteral("Периодические звонки")} << "f";
    QTest::newRow("Down passes the divider") << K{Qt::Key_Down, Qt::Key_Return}
                                             << QStringList{close, QStringLiteral("Минимизировать")} << "mz";
    // With two menus, Left from the first wraps to the last, which gives the same result as Right.
    QTest::newRow("Left wraps round") << K{Qt::Key_Left, Qt::Key_Return} << QStringList{close, alarms} << "d";
    QTest::newRow("Right, Left back") << K{Qt::Key_Right, Qt::Key_Left, Qt::Key_Return}
                                      << QStringList{close, alarms, close} << "nz";
    QTest::newRow("Escape") << K{Qt::Key_Escape} << QStringList{close} << "";
}

// F10 in the main window opens the first menu with its first entry
// selected, and the arrows go over to the other menu, as on a menu bar.
void tst_Toolbar::keyboardOpensTheMenus()
{
    QFETCH(QList<Qt::Key>, keys);
    QFETCH(QStringList, selected);
    QFETCH(QString, key);

    TestProgram program;
    program->Start();
    QWidget *w = program->form1().window();
    // Keyboard focus belongs to the active window, so F10 is sent only once the window is active.
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    // Valid only while the program runs: "nz" destroys the main window, which is why the last loop
    // asks hasEnded() first.
    Toolbar *toolbar = program->form1().Toolbar1;
    QStringList chosen;
    connect(toolbar, &Toolbar::ButtonMenuClick, this, [&](const ToolbarMenuEntry &e) { chosen << e.key; });

    // Must exist before F10 is pressed, since it does its typing from inside the menu's loop.
    MenuTypist typist(keys);
    // The menu runs its own event loop until it is closed.
    QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_F10);
    // The typist gives up by itself, closing what is open.
    QTRY_VERIFY_WITH_TIMEOUT(!typist.running(), 60000);
    // Tells a finished run from one that gave up, as the timer stops in both cases.
    QVERIFY(typist.done());
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QCOMPARE(typist.seen, selected);
    // Comparing whole lists also catches a command reported twice, or one reported on Escape.
    QCOMPARE(chosen, key.isEmpty() ? QStringList{} : QStringList{key});
    QCOMPARE(program->hasEnded(), key == QLatin1String("nz"));
    // No button stays down behind a menu that has gone (in a window that
    // is still there).
    if (!program->hasEnded())
        for (int i = 0; i < toolbar->buttonCount(); ++i)
            QVERIFY(!toolbar->button(i)->isDown());
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_Toolbar)
#include "tst_toolbar.moc"
