// Bad input typed or pasted into the fields the user fills: the program
// runs on, the field keeps what the user sees in it, the other settings stay
// as they were, and the clock, the alarm watch and the chime keep going.
#include "controls/face_button.h"
#include "support/test_program.h"
#include "windows/alarms/form2.h"
#include "windows/alarms/melody_chooser.h"
#include "windows/main/form1.h"
#include "windows/periodic/form5.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

namespace {

const QString alarmMelody = QStringLiteral("/music/alarm.wav");
const QString secondMelody = QStringLiteral("/music/second.wav");
const QString chimeMelody = QStringLiteral("/music/chime.wav");

QString handed(const QString &path)
{
    return QStringLiteral("SetMelodyFile(%1)").arg(path);
}

// Text as a keyboard layout or an input method delivers it: one key event
// per character, carrying its text (QTest::keyClicks takes Latin-1 only).
void typeText(QWidget *field, const QString &text)
{
    for (const char32_t c : text.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, one);
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, one);
        QApplication::sendEvent(field, &release);
    }
}

void paste(QWidget *field, const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    QTest::keySequence(field, QKeySequence::Paste);
}

// Every UTF-16 unit, so that a lone half of a surrogate pair shows in a failure.
QString units(const QString &text)
{
    QStringList hex;
    for (const QChar c : text)
        hex << QString::number(c.unicode(), 16);
    return hex.join(u' ');
}

// The clock refresh and the alarm watch at one second, as their timers do.
void tickAt(TestProgram &program, QTime time)
{
    program.clock.set(time);
    program->form1().Timer1_Timer();
    program->form1().Timer2_Timer();
}

// The clock texts of the seconds of a whole day at which a melody was handed on.
QStringList ringsOverADay(TestProgram &program)
{
    QStringList rings;
    for (int second = 0; second < 24 * 3600; ++second) {
        const qsizetype before = program.player.calls.size();
        tickAt(program, QTime(0, 0).addSecs(second));
        for (qsizetype i = before; i < program.player.calls.size(); ++i)
            if (program.player.calls.at(i).startsWith(QLatin1String("SetMelodyFile(")))
                rings << program->form1().Label1->text() + u' ' + program.player.calls.at(i);
    }
    return rings;
}

} // namespace

class tst_BadInput final : public QObject
{
    Q_OBJECT

private slots:
    void chimeInterval_data();
    void chimeInterval();
    void alarmFields_data();
    void alarmFields();
};

void tst_BadInput::chimeInterval_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown"); // what the interval box then holds
    QTest::addColumn<int>("every"); // minutes between chimes; 0: never

    QTest::newRow("empty") << "" << "" << 0;
    QTest::newRow("letters") << "ab" << "ab" << 0;
    QTest::newRow("lone minus") << "-" << "-" << 0;
    QTest::newRow("lone plus") << "+" << "+" << 0;
    QTest::newRow("minus zero") << "-0" << "-0" << 0;
    QTest::newRow("space before") << " 5" << " 5" << 5;
    QTest::newRow("space after") << "5 " << "5 " << 5;
    QTest::newRow("99") << "99" << "99" << 99;
    QTest::newRow("-9") << "-9" << "-9" << 0;
    QTest::newRow("full-width five") << QStringLiteral("５") << QStringLiteral("５") << 0;
    QTest::newRow("full-width 12") << QStringLiteral("１２") << QStringLiteral("１２") << 0;
    QTest::newRow("third character dropped") << "123" << "12" << 12;
}

void tst_BadInput::chimeInterval()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, every);
    QList<int> chimes;
    for (int minute = every; every > 0 && minute <= 200; minute += every)
        chimes << minute;

    TestProgram program(QTime(6, 0, 0));
    program->Start();
    // The first alarm at 07:00:00, minute 60 of the run.
    Form2 &dialog = program->form2();
    dialog.Show();
    QTest::mouseClick(dialog.Check1, Qt::LeftButton);
    dialog.Text1->setText(QStringLiteral("07"));
    dialog.Text2->setText(QStringLiteral("00"));
    dialog.Text3->setText(QStringLiteral("00"));
    program->form3().Text1->setText(alarmMelody);
    QTest::mouseClick(dialog.Command2, Qt::LeftButton);
    QCOMPARE(program->form1().Text1->text(), QStringLiteral("07:00:00"));

    // The chime, the interval typed into the box that the switch focuses.
    Form5 &form = program->form5();
    program->form6().Text1->setText(chimeMelody);
    form.Show();
    QTest::mouseClick(form.Check1, Qt::LeftButton);
    typeText(form.Text1, typed);
    QTest::mouseClick(form.Command1, Qt::LeftButton);
    QCOMPARE(form.Text1->text(), shown);
    program.player.calls.clear();

    QList<int> chimed;
    QList<int> rang;
    for (int minute = 1; minute <= 200; ++minute) {
        const qsizetype before = program.player.calls.size();
        form.Timer1_Timer();
        if (program.player.calls.mid(before).contains(handed(chimeMelody)))
            chimed << minute;
        tickAt(program, QTime(6, 0, 0).addSecs(60 * minute));
        if (program.player.calls.mid(before).contains(handed(alarmMelody)))
            rang << minute;
    }
    QCOMPARE(chimed, chimes);
    QCOMPARE(rang, QList<int>{60});
    QVERIFY(program.messages.shown.isEmpty());

    // What the user sees afterwards: the clock at the time, every setting as made.
    QCOMPARE(program->form1().Label1->text(), QStringLiteral("09:20:00"));
    QVERIFY(form.Timer1->isActive());
    QVERIFY(form.Check1->isChecked());
    QCOMPARE(form.Text1->text(), shown);
    QVERIFY(form.Text1->isEnabled());
    QVERIFY(form.Option1->isChecked());
    QCOMPARE(form.Label2->text(), QStringLiteral("мин."));
    QCOMPARE(program->form6().Text1->text(), chimeMelody);
    QVERIFY(dialog.Check1->isChecked());
    QCOMPARE(program->form1().Text1->text(), QStringLiteral("07:00:00"));
}

void tst_BadInput::alarmFields_data()
{
    QTest::addColumn<int>("field"); // 1 to 6: Text1 .. Text6
    QTest::addColumn<bool>("pasted"); // else typed
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("kept"); // what the field then holds
    QTest::addColumn<QStringList>("rings"); // over a whole day

    // The first alarm is 07:30:00, the second 08:15:00; the input replaces one field.
    const QString first = QStringLiteral("07:30:00 ") + handed(alarmMelody);
    const QString second = QStringLiteral("08:15:00 ") + handed(secondMelody);
    const QChar highSurrogate(char16_t(0xd83d));
    QTest::newRow("letters in hours") << 1 << false << "ab" << "ab" << QStringList{second};
    QTest::newRow("letters in seconds, second alarm") << 4 << false << "xy" << "xy" << QStringList{first};
    QTest::newRow("two spaces in minutes") << 2 << false << "  " << "  " << QStringList{second};
    QTest::newRow("space and digit") << 3 << false << " 0" << " 0" << QStringList{second};
    QTest::newRow("cyrillic") << 5 << false << QStringLiteral("жж") << QStringLiteral("жж") << QStringList{first};
    QTest::newRow("full-width digits") << 1 << false << QStringLiteral("０７") << QStringLiteral("０７")
                                       << QStringList{second};
    QTest::newRow("accented letter") << 6 << false << QStringLiteral("é") << QStringLiteral("é") << QStringList{first};
    // One emoji is two UTF-16 units: the field is full with it.
    QTest::newRow("emoji") << 2 << false << QStringLiteral("😀") << QStringLiteral("😀") << QStringList{second};
    // QLineEdit cuts at two units, even between the halves of a pair.
    QTest::newRow("letter and emoji typed") << 3 << false << QStringLiteral("a😀") << (QStringLiteral("a") + highSurrogate)
                                            << QStringList{second};
    QTest::newRow("pasted time") << 1 << true << "07:30:00" << "07" << QStringList{first, second};
    QTest::newRow("pasted digits") << 5 << true << "150000" << "15" << QStringList{first, second};
    QTest::newRow("pasted words") << 6 << true << QStringLiteral("восемь утра") << QStringLiteral("во")
                                  << QStringList{first};
    QTest::newRow("pasted letter and emoji") << 4 << true << QStringLiteral("a😀b") << (QStringLiteral("a") + highSurrogate)
                                             << QStringList{first};
    QTest::newRow("pasted two lines") << 2 << true << "3\n0" << "3\n" << QStringList{second};
    QTest::newRow("pasted tab") << 3 << true << "\t0" << "\t0" << QStringList{second};
}

void tst_BadInput::alarmFields()
{
    QFETCH(int, field);
    QFETCH(bool, pasted);
    QFETCH(QString, input);
    QFETCH(QString, kept);
    QFETCH(QStringList, rings);

    TestProgram program;
    program->Start();
    Form2 &dialog = program->form2();
    dialog.Show();
    QTest::mouseClick(dialog.Check1, Qt::LeftButton);
    QTest::mouseClick(dialog.Check2, Qt::LeftButton);
    QLineEdit *const fields[] = {dialog.Text1, dialog.Text2, dialog.Text3, dialog.Text4, dialog.Text5, dialog.Text6};
    const char *const values[] = {"07", "30", "00", "00", "15", "08"};
    for (int i = 0; i < 6; ++i)
        if (i != field - 1)
            fields[i]->setText(QString::fromLatin1(values[i]));
    QLineEdit *target = fields[field - 1];
    target->setFocus();
    if (pasted)
        paste(target, input);
    else
        typeText(target, input);
    QCOMPARE(units(target->text()), units(kept));
    program->form3().Text1->setText(alarmMelody);
    program->form7().Text1->setText(secondMelody);

    QTest::mouseClick(dialog.Command2, Qt::LeftButton);
    // An input that leaves one alarm unable to ring is refused with a
    // message; both texts are stored all the same, so the other one rings.
    const bool refused = rings.size() < 2;
    QCOMPARE(program.messages.shown.size(), refused ? 1 : 0);
    QCOMPARE(dialog.Visible(), refused);
    const auto joined = [&](int a, int b, int c) {
        return fields[a]->text() + u':' + fields[b]->text() + u':' + fields[c]->text();
    };
    QCOMPARE(units(program->form1().Text1->text()), units(joined(0, 1, 2)));
    QCOMPARE(units(program->form1().Text2->text()), units(joined(5, 4, 3)));

    QCOMPARE(ringsOverADay(program), rings);
    // The dialog shows the field as the user left it, with every other setting.
    dialog.Show();
    QCOMPARE(units(target->text()), units(kept));
    QVERIFY(dialog.Check1->isChecked());
    QVERIFY(dialog.Check2->isChecked());
    QCOMPARE(program->form1().Label1->text(), QStringLiteral("23:59:59"));
}

QTEST_MAIN(tst_BadInput)
#include "tst_bad_input.moc"
