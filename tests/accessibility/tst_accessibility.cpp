// What assistive technology is told about every window: each control that a
// user can meet has a name that says what it is for.
#include "controls/dir_list.h"
#include "controls/drive_list.h"
#include "controls/face_button.h"
#include "controls/file_list.h"
#include "controls/picture_box.h"
#include "controls/toolbar.h"
#include "support/test_program.h"
#include "windows/alarms/form2.h"
#include "windows/alarms/melody_chooser.h"
#include "windows/compact/form4.h"
#include "windows/main/form1.h"
#include "windows/periodic/form5.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

QAccessibleInterface *accessible(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    if (!face)
        qFatal("no accessible interface");
    return face;
}

QString accessibleName(QWidget *widget)
{
    return accessible(widget)->text(QAccessible::Name);
}

// The controls a window's code places on it: its child widgets and the
// buttons of its toolbar. The inner parts of Qt's own widgets (viewports,
// scroll bars) are named by Qt and not walked.
QList<QWidget *> controlsOf(QWidget *window)
{
    QList<QWidget *> controls;
    for (QWidget *child : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow())
            continue;
        controls << child;
        if (qobject_cast<Toolbar *>(child))
            for (QToolButton *button : child->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
                controls << button;
    }
    return controls;
}

Form &formNamed(Program &program, const QString &name)
{
    static constexpr const char *names[] = {"Form1", "Form2", "Form3", "Form4", "Form5", "Form6", "Form7"};
    const auto index = std::find(std::begin(names), std::end(names), name) - std::begin(names);
    switch (index) {
    case 0: return program.form1();
    case 1: return program.form2();
    case 2: return program.form3();
    case 3: return program.form4();
    case 4: return program.form5();
    case 5: return program.form6();
    default: return program.form7();
    }
}

// The design's state holders that are never shown; a screen reader is told
// they are invisible, so that it does not take them for something to read.
QSet<QWidget *> neverShown(Program &program, const QString &form)
{
    if (form == QLatin1String("Form1"))
        return {program.form1().Text1, program.form1().Text2};
    if (form == QLatin1String("Form2"))
        return {program.form2().Picture2, program.form2().Picture3};
    if (form == QLatin1String("Form4") || form == QLatin1String("Form5"))
        return {};
    return {static_cast<MelodyChooser &>(formNamed(program, form)).Text1};
}

// What a screen reader is told of the entries of a toolbar menu while it
// is open: a divider, or the name of an entry of that very menu.
QStringList entriesSaid(Toolbar *toolbar, int button)
{
    QStringList said;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, &look, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        look.stop();
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(menu);
        for (int i = 0; face && i < face->childCount(); ++i) {
            QAccessibleInterface *entry = face->child(i);
            if (!entry || !entry->parent() || entry->parent()->object() != menu)
                said << QStringLiteral("(an entry of no open menu)");
            else if (entry->role() == QAccessible::Separator)
                said << QStringLiteral("(divider)");
            else if (entry->role() == QAccessible::MenuItem)
                said << entry->text(QAccessible::Name);
            else
                said << QStringLiteral("(role %1)").arg(entry->role());
        }
        menu->close();
    });
    look.start();
    // The menu runs its own event loop until it is closed.
    toolbar->openMenu(button);
    return said;
}

} // namespace

class tst_Accessibility final : public QObject
{
    Q_OBJECT

private slots:
    void everyControlIsNamed_data();
    void everyControlIsNamed();
    void windowsAreFramesAndDialogs_data();
    void windowsAreFramesAndDialogs();
    void names();
    void clocksSayTheTime();
    void melodyButtonsAreButtons_data();
    void melodyButtonsAreButtons();
    void toolbarTakesTheFocus();
    void menusNameTheirEntriesEveryTime();
};

void tst_Accessibility::everyControlIsNamed_data()
{
    QTest::addColumn<QString>("form");
    for (const char *form : {"Form1", "Form2", "Form3", "Form4", "Form5", "Form6", "Form7"})
        QTest::newRow(form) << QString::fromLatin1(form);
}

void tst_Accessibility::everyControlIsNamed()
{
    QFETCH(QString, form);
    TestProgram program;
    // A clock label is named by the time it shows, from its first tick on.
    program->form1().Timer1_Timer();
    program->form4().Timer1_Timer();
    QWidget *window = formNamed(*program, form).window();
    // A screen reader walks a window that has been drawn: what is made
    // after the first frame is there too.
    formNamed(*program, form).makeLateControls();

    const QList<QWidget *> controls = controlsOf(window);
    QVERIFY(controls.size() >= 2);
    QSet<QWidget *> hidden;
    QSet<QString> focusNames;
    for (QWidget *control : controls) {
        const QString what = QString::fromLatin1(control->metaObject()->className());
        // A walk of the whole tree meets the hidden ones too: named as well.
        const QString name = accessibleName(control);
        QVERIFY2(!name.trimmed().isEmpty(), qPrintable(what + QStringLiteral(" has no name")));
        QCOMPARE(name, name.trimmed());
        if (!control->isVisibleTo(window)) {
            hidden << control;
            QVERIFY2(accessible(control)->state().invisible, qPrintable(what));
            continue;
        }
        // Two controls a user can tab to never share a name.
        if (control->focusPolicy() & Qt::TabFocus) {
            QVERIFY2(!focusNames.contains(name), qPrintable(name));
            focusNames << name;
        }
    }
    QCOMPARE(hidden, neverShown(*program, form));
}

void tst_Accessibility::windowsAreFramesAndDialogs_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<QString>("name");
    QTest::newRow("Form1") << "Form1" << QAccessible::Window << "Тикалон";
    QTest::newRow("Form2") << "Form2" << QAccessible::Dialog << "Время звонков";
    QTest::newRow("Form3") << "Form3" << QAccessible::Dialog << "Выбор мелодии";
    QTest::newRow("Form4") << "Form4" << QAccessible::Window << "Свёрнутый";
    QTest::newRow("Form5") << "Form5" << QAccessible::Window << "Переодические звонки";
    QTest::newRow("Form6") << "Form6" << QAccessible::Dialog << "Выбор мелодии";
    QTest::newRow("Form7") << "Form7" << QAccessible::Dialog << "Выбор мелодии";
}

// A screen reader announces a window by its role as it comes up: the clocks
// and the chime are windows of their own, the settings dialogs.
void tst_Accessibility::windowsAreFramesAndDialogs()
{
    QFETCH(QString, form);
    QFETCH(QAccessible::Role, role);
    QFETCH(QString, name);
    TestProgram program;
    QAccessibleInterface *face = accessible(formNamed(*program, form).window());
    QCOMPARE(face->role(), role);
    QCOMPARE(face->text(QAccessible::Name), name);
    QCOMPARE(accessible(program->form1().Toolbar1)->role(), QAccessible::ToolBar);
}

void tst_Accessibility::names()
{
    TestProgram program;
    Form1 &f1 = program->form1();
    Form2 &f2 = program->form2();
    Form5 &f5 = program->form5();
    struct Row
    {
        QWidget *control;
        const char *name;
    };
    const Row rows[] = {
        {f2.Check1, "Первый звонок"},
        {f2.Text1, "Первый звонок, часы"},
        {f2.Text2, "Первый звонок, минуты"},
        {f2.Text3, "Первый звонок, секунды"},
        {f2.Picture1, "Первый звонок, мелодия"},
        {f2.Command3, "Очистить первый звонок"},
        {f2.Check2, "Второй звонок"},
        {f2.Text6, "Второй звонок, часы"},
        {f2.Text5, "Второй звонок, минуты"},
        {f2.Text4, "Второй звонок, секунды"},
        {f2.Picture4, "Второй звонок, мелодия"},
        {f2.Command4, "Очистить второй звонок"},
        {f2.Command2, "Принять"},
        {f2.Picture2, "Мелодия, нажатая"},
        {f2.Picture3, "Мелодия, отпущенная"},
        {f1.Text1, "Время первого звонка"},
        {f1.Text2, "Время второго звонка"},
        {f5.Check1, "Периодический звонок"},
        {f5.Text1, "Интервал звонка"},
        {f5.Option1, "Минуты"},
        {f5.Option2, "Часы"},
        {f5.Command1, "принять"},
        {f5.Command2, "мелодия"},
        {f1.Toolbar1, "Панель инструментов"},
        {f1.Toolbar1->button(0), "Файл"},
        {f1.Toolbar1->button(1), "Настройка"},
        {program->form4().Command1, "стоп музыка"},
    };
    for (const Row &row : rows)
        QCOMPARE(accessibleName(row.control), QString::fromUtf8(row.name));
    for (MelodyChooser *chooser : {&program->form3(), &program->form7(), &program->form6()}) {
        const Row chooserRows[] = {
            {chooser->Drive1, "Диск"},
            {chooser->Dir1, "Папки"},
            {chooser->File1, "Файлы мелодий"},
            {chooser->Command1, "Принять"},
            {chooser->Text1, "Путь к мелодии"},
        };
        for (const Row &row : chooserRows)
            QCOMPARE(accessibleName(row.control), QString::fromUtf8(row.name));
        // The drive shown is the drop-down list's description, kept up to date.
        QCOMPARE(accessible(chooser->Drive1)->text(QAccessible::Description), chooser->Drive1->currentText());
        QCOMPARE(accessible(chooser->Drive1)->role(), QAccessible::ComboBox);
    }
}

void tst_Accessibility::clocksSayTheTime()
{
    TestProgram program(QTime(7, 30, 5));
    program->form1().Timer1_Timer();
    program->form4().Timer1_Timer();
    for (QLabel *clock : {program->form1().Label1.get(), program->form4().Label1.get()}) {
        QCOMPARE(accessibleName(clock), QStringLiteral("07:30:05"));
        QCOMPARE(accessible(clock)->text(QAccessible::Description), QStringLiteral("Текущее время"));
    }
}

void tst_Accessibility::melodyButtonsAreButtons_data()
{
    alarmRows();
}

// A screen reader can press a melody button as the keyboard and the mouse do.
void tst_Accessibility::melodyButtonsAreButtons()
{
    QFETCH(int, alarm);
    TestProgram program;
    Form2 &f = program->form2();
    PictureBox *button = alarm == 1 ? f.Picture1.get() : f.Picture4.get();
    MelodyChooser &chooser = alarm == 1 ? program->form3() : program->form7();
    f.Show();
    QAccessibleInterface *face = accessible(button);
    QCOMPARE(face->role(), QAccessible::Button);
    QAccessibleActionInterface *actions = face->actionInterface();
    QVERIFY(actions);
    // Switched off, the button cannot be pressed.
    QVERIFY(!actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    (alarm == 1 ? f.Check1 : f.Check2)->setChecked(true);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(chooser.Visible());
    QVERIFY(!f.Visible());
    // The hidden holders of the two looks offer nothing to press.
    for (PictureBox *look : {f.Picture2.get(), f.Picture3.get()})
        QVERIFY(!accessible(look)->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
}

// The main window's commands are reached by Tab: the two toolbar buttons,
// whose menus open on Space or Return (F10 opens the first from anywhere).
void tst_Accessibility::toolbarTakesTheFocus()
{
    TestProgram program;
    Form1 &f = program->form1();
    QList<QWidget *> chain;
    QWidget *w = f.window();
    for (QWidget *c = w->nextInFocusChain(); c != w; c = c->nextInFocusChain())
        if ((c->focusPolicy() & Qt::TabFocus) && c->isVisibleTo(w))
            chain << c;
    QCOMPARE(chain, (QList<QWidget *>{f.Toolbar1->button(0), f.Toolbar1->button(1)}));
}

// Each menu opening is told its entries afresh, the divider as one.
void tst_Accessibility::menusNameTheirEntriesEveryTime()
{
    TestProgram program;
    program->Start();
    QWidget *w = program->form1().window();
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    Toolbar *toolbar = program->form1().Toolbar1;
    const QStringList file{QStringLiteral("Закрыть"), QStringLiteral("(divider)"), QStringLiteral("Минимизировать"),
                           QStringLiteral("Стоп музыка"), QStringLiteral("Скрыть")};
    const QStringList settings{QStringLiteral("Время звонков"), QStringLiteral("Периодические звонки")};
    for (int round = 1; round <= 3; ++round) {
        QCOMPARE(entriesSaid(toolbar, 0), file);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(entriesSaid(toolbar, 1), settings);
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }
}

QTEST_MAIN(tst_Accessibility)
#include "tst_accessibility.moc"
