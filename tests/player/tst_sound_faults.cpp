// The sound's faults on the desktop's notice: told once, when something is
// set to ring, and never by creating a window.
#include "support/test_program.h"
#include "windows/alarms/form2.h"
#include "windows/alarms/melody_chooser.h"
#include "windows/compact/form4.h"
#include "windows/main/form1.h"
#include "windows/periodic/form5.h"
#include "supervisor/sound_faults.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <optional>
#include <thread>

namespace {

// The .wav ending matters to playerLines: a missing WAV decoder concerns this melody and a missing
// MIDI decoder does not.
const QString melody = QStringLiteral("/music/звонок.wav");

// Calls are recorded as text, the notice as "ShowFault(title|text)"; the anchored pattern keeps
// those that begin with it. The list covers the whole life of the program, so a test that asks
// several times compares running totals, such as 1 and later 2, not what is new since it last
// asked.
QStringList faultsTold(const TestProgram &p)
{
    return p.notice.calls.filter(QRegularExpression(QStringLiteral("^ShowFault\\(")));
}

// The second alarm's fields run backwards: Text6 holds the hours, Text5 the minutes and Text4 the
// seconds, so this sets 07:30:00. Filling them is not enough; Command2_Click is the step that
// accepts the time.
void acceptSecondAlarm(Program &program)
{
    Form2 &dialog = program.form2();
    dialog.Check2->setChecked(true);
    dialog.Text6->setText(QStringLiteral("07"));
    dialog.Text5->setText(QStringLiteral("30"));
    dialog.Text4->setText(QStringLiteral("00"));
    dialog.Command2_Click();
}

// The chime switched on with an interval and accepted, as "принять" does.
void acceptChime(Program &program)
{
    // The melody is deliberately not set here, so that the setups can accept the chime with or
    // without one.
    Form5 &chime = program.form5();
    chime.Check1->setChecked(true);
    chime.Text1->setText(QStringLiteral("5"));
    chime.Command1_Click();
}

// What a user may have set; whether that is set to ring.
struct Setup
{
    const char *name;
    // A plain function pointer, so the lambdas in the table must not capture. The path comes in as
    // an argument because decoders() runs the same setups with other file extensions; setups
    // without a melody ignore it.
    void (*set)(TestProgram &p, const QString &path);
    // The expected answer for a missing output or player: true when one notice must come at once,
    // false when none may.
    bool armed;
};

// Other tests pick rows by position: 1, 2, 4 and 7 in decoders_data, and 1 in playerLines and
// nothingAfterTheEnd. Add new setups at the end, or correct those numbers as well.
const Setup setups[] = {
    {"nothing", [](TestProgram &, const QString &) {}, false},
    {"the first alarm with its melody",
     [](TestProgram &p, const QString &path) {
         acceptFirstAlarm(*p, QStringLiteral("07"), QStringLiteral("30"), QStringLiteral("00"));
         p->form3().Text1->setText(path);
     },
     true},
    {"the second alarm with its melody",
     [](TestProgram &p, const QString &path) {
         acceptSecondAlarm(*p);
         p->form7().Text1->setText(path);
     },
     true},
    {"the first alarm without a melody",
     [](TestProgram &p, const QString &) {
         acceptFirstAlarm(*p, QStringLiteral("07"), QStringLiteral("30"), QStringLiteral("00"));
     },
     false},
    {"the first melody, its alarm not ticked",
     [](TestProgram &p, const QString &path) {
         acceptFirstAlarm(*p, QStringLiteral("07"), QStringLiteral("30"), QStringLiteral("00"));
         // Unticked after the time was accepted, so a valid time and a melody are both there and
         // the box alone keeps the alarm from counting as armed.
         p->form2().Check1->setChecked(false);
         p->form3().Text1->setText(path);
     },
     false},
    {"the first alarm ticked, its time never accepted",
     [](TestProgram &p, const QString &path) {
         // The same values that acceptFirstAlarm is given, but without the accepting click: text
         // in the dialog's fields must not count as a set alarm.
         p->form2().Check1->setChecked(true);
         p->form2().Text1->setText(QStringLiteral("07"));
         p->form2().Text2->setText(QStringLiteral("30"));
         p->form2().Text3->setText(QStringLiteral("00"));
         p->form3().Text1->setText(path);
     },
     false},
    {"the first alarm accepted with a field left empty",
     [](TestProgram &p, const QString &path) {
         // The middle field, the minutes, stays empty. The box is ticked and a melody chosen, yet
         // there is no complete time at which to ring.
         acceptFirstAlarm(*p, QStringLiteral("07"), QString(), QStringLiteral("00"));
         p->form3().Text1->setText(path);
     },
     false},
    {"the chime with its melody",
     [](TestProgram &p, const QString &path) {
         acceptChime(*p);
         p->form6().Text1->setText(path);
     },
     true},
    {"the chime without a melody", [](TestProgram &p, const QString &) { acceptChime(*p); }, false},
    {"the chime's melody, the chime not accepted",
     [](TestProgram &p, const QString &path) {
         // Ticked, but with no interval typed and no Command1_Click, which is the step acceptChime
         // adds.
         p->form5().Check1->setChecked(true);
         p->form6().Text1->setText(path);
     },
     false},
};

} // namespace

// Each test builds a TestProgram of its own, so what one row has already told cannot silence the
// next; the once-only rule is tested within a single program.
class tst_SoundFaults final : public QObject
{
    Q_OBJECT

private slots:
    void toldWhenArmed_data();
    void toldWhenArmed();
    void createsNoWindow();
    void toldOnceWhenArmedLater();
    void unheardToneToldAtOnceAndOnce();
    void noOutputAndUnheardAreOneNotice_data();
    void noOutputAndUnheardAreOneNotice();
    void watchesByItself();
    void decoders_data();
    void decoders();
    void playerLines_data();
    void playerLines();
    void nothingAfterTheEnd();
};

void tst_SoundFaults::toldWhenArmed_data()
{
    QTest::addColumn<int>("setup");
    QTest::addColumn<int>("fault");
    // Each setup is crossed with two faults, and the row carries the setup's index because a plain
    // int needs no metatype. Unheard is left out: it is told whether or not anything is armed, and
    // has its own test.
    for (int i = 0; i < int(std::size(setups)); ++i) {
        QTest::addRow("no output, %s", setups[i].name) << i << int(SoundFaults::Fault::NoOutput);
        QTest::addRow("no player, %s", setups[i].name) << i << int(SoundFaults::Fault::NoPlayer);
    }
}

void tst_SoundFaults::toldWhenArmed()
{
    QFETCH(int, setup);
    QFETCH(int, fault);
    TestProgram program;
    program->Start();
    setups[setup].set(program, melody);
    // The setup comes first and check() is not called, so found() itself has to tell the fault
    // when something is already armed. The opposite order is the subject of
    // toldOnceWhenArmedLater.
    program->soundFaults().found(SoundFaults::Fault(fault));
    const QStringList told = faultsTold(program);
    if (!setups[setup].armed) {
        QCOMPARE(told, QStringList());
        return;
    }
    QCOMPARE(told.size(), 1);
    // Matching up to the bar pins the whole title, which both faults share; the text after it is
    // what tells them apart.
    QVERIFY2(told.first().startsWith(QStringLiteral("ShowFault(Звонок не будет слышен|")), qPrintable(told.first()));
    const QString why = fault == int(SoundFaults::Fault::NoOutput) ? QStringLiteral("звука") : QStringLiteral("Проигрыватель");
    QVERIFY2(told.first().contains(why), qPrintable(told.first()));
}

void tst_SoundFaults::createsNoWindow()
{
    TestProgram program;
    program->soundFaults().found(SoundFaults::Fault::NoOutput);
    program->soundFaults().decoderMissing(QStringLiteral("MP3"));
    program->soundFaults().check();
    // Asking for a form must not create its window either, or exists() would be true here. Start()
    // is not called in this test, so even the main window has to be absent.
    Form *forms[] = {&program->form1(), &program->form2(), &program->form3(), &program->form4(),
                     &program->form5(), &program->form6(), &program->form7()};
    for (Form *form : forms)
        QVERIFY(!form->exists());
    QCOMPARE(faultsTold(program), QStringList());
}

void tst_SoundFaults::toldOnceWhenArmedLater()
{
    TestProgram program;
    program->Start();
    SoundFaults &faults = program->soundFaults();
    faults.found(SoundFaults::Fault::NoOutput);
    faults.check();
    // Nothing is armed yet, so the fault is kept back but not forgotten: the check() after the
    // alarm is set must still tell it.
    QCOMPARE(faultsTold(program), QStringList());

    acceptFirstAlarm(*program, QStringLiteral("07"), QStringLiteral("30"), QStringLiteral("00"));
    program->form3().Text1->setText(melody);
    faults.check();
    QCOMPARE(faultsTold(program).size(), 1);
    // Found again, and checked again: still once.
    faults.found(SoundFaults::Fault::NoOutput);
    faults.check();
    QCOMPARE(faultsTold(program).size(), 1);
    // Disarmed and armed again: once is once.
    program->form2().Check1->setChecked(false);
    faults.check();
    program->form2().Check1->setChecked(true);
    faults.check();
    // The alarm is ticked again at this point, so a memory of told faults that was cleared on
    // disarming would show up as a second notice.
    QCOMPARE(faultsTold(program).size(), 1);
    // Another fault is told on its own.
    faults.found(SoundFaults::Fault::NoPlayer);
    QCOMPARE(faultsTold(program).size(), 2);
}

// Found while an alarm sounds (also one with no melody chosen, which rings
// the tone): there is nothing to wait for.
void tst_SoundFaults::unheardToneToldAtOnceAndOnce()
{
    // No alarm or chime is set up here, a state in which NoOutput would stay untold; Unheard must
    // be told all the same.
    TestProgram program;
    program->Start();
    program->soundFaults().found(SoundFaults::Fault::Unheard);
    const QStringList told = faultsTold(program);
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().startsWith(QStringLiteral("ShowFault(Звонок не будет слышен|")), qPrintable(told.first()));
    QVERIFY2(told.first().contains(QStringLiteral("даже сигнал")), qPrintable(told.first()));
    program->soundFaults().found(SoundFaults::Fault::Unheard);
    program->soundFaults().check();
    QCOMPARE(faultsTold(program).size(), 1);
}

// The output gone while an alarm rings is found twice, by the player (no
// output) and by the clock (nothing heard): the user is told once, at once.
void tst_SoundFaults::noOutputAndUnheardAreOneNotice_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::newRow("no output, then unheard") << int(SoundFaults::Fault::NoOutput) << int(SoundFaults::Fault::Unheard);
    QTest::newRow("unheard, then no output") << int(SoundFaults::Fault::Unheard) << int(SoundFaults::Fault::NoOutput);
}

void tst_SoundFaults::noOutputAndUnheardAreOneNotice()
{
    QFETCH(int, first);
    QFETCH(int, second);
    TestProgram program;
    program->Start();
    // With the alarm armed, NoOutput is due at once just like Unheard, so two separate notices
    // would make the count 2. Unarmed, NoOutput would stay silent and the single notice would
    // prove nothing.
    acceptFirstAlarm(*program, QStringLiteral("07"), QStringLiteral("30"), QStringLiteral("00"));
    program->form3().Text1->setText(melody);
    program->soundFaults().found(SoundFaults::Fault(first));
    program->soundFaults().found(SoundFaults::Fault(second));
    program->soundFaults().check();
    const QStringList told = faultsTold(program);
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().startsWith(QStringLiteral("ShowFault(Звонок не будет слышен|")), qPrintable(told.first()));
}

void tst_SoundFaults::watchesByItself()
{
    TestProgram program;
    // It looks at the face's turns of the second.
    program.clock.run();
    program->Start();
    program->soundFaults().found(SoundFaults::Fault::NoOutput);
    acceptChime(*program);
    program->form6().Text1->setText(melody);
    // Must come before the event loop runs: the fault was found while nothing was armed, and no
    // timer has had a chance to fire since.
    QCOMPARE(faultsTold(program), QStringList());
    // QTRY_COMPARE keeps processing events until the count is reached or it times out. The test
    // never calls check(), so the notice can come only from the program's own watching.
    QTRY_COMPARE(faultsTold(program).size(), 1);
}

void tst_SoundFaults::decoders_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("setup");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("told");
    // Positions in setups: the first alarm, the second alarm and the chime, each with its melody.
    const int first = 1, second = 2, chime = 7;
    QTest::newRow("MP3, an alarm's .mp3") << "MP3" << first << "/music/a.mp3" << true;
    QTest::newRow("MP3, the extension in capitals") << "MP3" << second << "/music/A.MP3" << true;
    QTest::newRow("MP3, a .wav") << "MP3" << first << "/music/a.wav" << false;
    // The ending of the file's name decides, not a match anywhere in the path: a.wav inside x.mp3
    // has no need of the MP3 decoder.
    QTest::newRow("MP3, .mp3 in the folder's name") << "MP3" << first << "/music/x.mp3/a.wav" << false;
    QTest::newRow("WAV, at the root") << "WAV" << first << "//a.wav" << true;
    QTest::newRow("MIDI, a .mid") << "MIDI" << first << "/music/a.mid" << true;
    QTest::newRow("WMA, a .wma") << "WMA" << second << "/music/a.wma" << true;
    // A .wma belongs to WMA alone, although the next row shows that ASF is a format with an
    // extension of its own.
    QTest::newRow("ASF, a .wma") << "ASF" << first << "/music/a.wma" << false;
    QTest::newRow("ASF, the chime's .asf") << "ASF" << chime << "/music/a.asf" << true;
    // Setup 4 is the accepted alarm with its box unticked, so the format fits and only the arming
    // is missing.
    QTest::newRow("MIDI, a .mid not armed") << "MIDI" << 4 << "/music/a.mid" << false;
}

void tst_SoundFaults::decoders()
{
    QFETCH(QString, format);
    QFETCH(int, setup);
    QFETCH(QString, path);
    QFETCH(bool, told);
    TestProgram program;
    program->Start();
    // Found at start-up, before anything is set.
    program->soundFaults().decoderMissing(format, QStringLiteral("gstreamer1.0-plugins-good"));
    QCOMPARE(faultsTold(program), QStringList());
    setups[setup].set(program, path);
    // Checked twice on purpose: the exact comparison below fails if the second check adds another
    // copy of the notice.
    program->soundFaults().check();
    program->soundFaults().check();
    const QStringList expected{
        QStringLiteral("ShowFault(Мелодия звонка не прозвучит|Нет декодера для %1 (пакет gstreamer1.0-plugins-good): "
                       "вместо мелодии прозвучит сигнал.)")
            .arg(format)};
    QCOMPARE(faultsTold(program), told ? expected : QStringList());
}

void tst_SoundFaults::playerLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("fault"); // the line tells of a fault
    QTest::addColumn<QString>("told"); // a part of the notice; empty: none
    QTest::newRow("no output")
        << "tikalon: no sound output is available (no sound server or audio device); melodies will not be heard"
        << true << "Нет вывода звука";
    QTest::newRow("the melody's decoder")
        << "tikalon: WAV cannot be played: GStreamer element wavparse is missing (package gstreamer1.0-plugins-good)"
        << true << "Нет декодера для WAV (пакет gstreamer1.0-plugins-good)";
    // With no package in the line, the notice has none either: the colon follows WAV directly,
    // without brackets.
    QTest::newRow("without the program's name")
        << "WAV cannot be played: GStreamer element wavparse is missing" << true << "Нет декодера для WAV:";
    // The line is recognised as a fault, but the armed melody is a .wav, so nobody needs to be
    // told about MIDI.
    QTest::newRow("another format's decoder")
        << "tikalon: MIDI cannot be played: GStreamer element midiparse is missing (package gstreamer1.0-plugins-bad)"
        << true << "";
    // Worded like a missing decoder, yet it names no melody format, so it must not be taken for
    // one.
    QTest::newRow("the fallback tone")
        << "tikalon: the fallback tone cannot be played: GStreamer element dataurisrc is missing (package "
           "libgstreamer1.0-0)"
        << false << "";
    QTest::newRow("one melody that cannot be played")
        << "tikalon: cannot play \"/music/звонок.wav\" (not found); playing the fallback tone" << false << "";
    // The fault's words appear inside a quoted path, so finding them somewhere in the line is not
    // enough to recognise it.
    QTest::newRow("a melody file named like a fault")
        << "tikalon: cannot play \"/no sound output is available.wav\" (not found); playing the fallback tone"
        << false << "";
}

void tst_SoundFaults::playerLines()
{
    QFETCH(QString, line);
    QFETCH(bool, fault);
    QFETCH(QString, told);
    TestProgram program;
    program->Start();
    setups[1].set(program, melody);
    // The result says whether the line was recognised, not whether the user was told; the MIDI row
    // returns true and leaves no notice.
    QCOMPARE(program->soundFaults().heard(line), fault);
    const QStringList faults = faultsTold(program);
    if (told.isEmpty()) {
        QCOMPARE(faults, QStringList());
        return;
    }
    QCOMPARE(faults.size(), 1);
    QVERIFY2(faults.first().contains(told), qPrintable(faults.first()));
}

void tst_SoundFaults::nothingAfterTheEnd()
{
    TestProgram program;
    program->Start();
    setups[1].set(program, melody);
    // The alarm stays armed, and without End() the same found() gives one notice, as toldWhenArmed
    // shows; the silence is therefore due to the end.
    program->End();
    program->soundFaults().found(SoundFaults::Fault::NoOutput);
    QCOMPARE(faultsTold(program), QStringList());
}

// The forms are widgets and watchesByItself needs an event loop, so the test runs with an
// application object.
QTEST_MAIN(tst_SoundFaults)
#include "tst_sound_faults.moc"
