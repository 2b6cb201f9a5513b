#include "windows/main/form1.h"

#include "app/clock.h"
#include "app/twips.h"
#include "controls/toolbar.h"
#include "platform/alarm_notice.h"
#include "sound/media_player.h"
#include "windows/alarms/form2.h"
#include "windows/alarms/melody_chooser.h"
#include "windows/compact/form4.h"
#include "windows/periodic/form5.h"
#include "windows/program.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <utility>

namespace {

constexpr int keyF1 = 112;
constexpr qint64 msPerDay = 24 * 60 * 60 * 1000;
// A second the watch never saw (the program held, the machine suspended, the
// clock set forward over it) still rings this long after it; an alarm hours
// late, after a night's suspend, would only startle.
constexpr qint64 catchUpMs = 10 * 60 * 1000;
// Timer1 ticks this long after each whole second of the wall clock, so that
// no tick reads the clock a hair before the second turns.
constexpr int tickAfterSecondMs = 1;

// Evaluates every condition; the caller has already computed each one, none
// skipped because another failed.
bool every(std::initializer_list<bool> conditions)
{
    return std::ranges::all_of(conditions, std::identity{});
}

// The last passing of the alarm's second at or before time (wallClockMs), or
// -1 when the alarm time text is nothing the clock face can show.
qint64 lastPassing(const QString &alarmTime, qint64 time)
{
    const QTime t = QTime::fromString(alarmTime, QStringLiteral("hh:mm:ss"));
    if (!t.isValid() || clockText(t) != alarmTime)
        return -1;
    const qint64 passing = time - time % msPerDay + t.msecsSinceStartOfDay();
    return passing <= time ? passing : passing - msPerDay;
}

} // namespace

Form1::Form1(Program &program) : Form(program)
{
    program.alarmNotice().onStop([this] {
        if (!this->program().hasEnded())
            AlarmNotice_Stop();
    });
}

MediaPlayer &Form1::MediaPlayer1()
{
    window();
    return program().player();
}

void Form1::createControls(QWidget *window)
{
    applyDesign({.caption = QStringLiteral("Тикалон"),
                 .border = WindowDesign::Border::FixedSingle,
                 .clientWidth = 4890,
                 .clientHeight = 1815,
                 .icon = QStringLiteral(":/assets/main-icon.png"),
                 .taskbarButton = false,
                 .keyPreview = true});
    // The outer top-left corner on the screen's top-left corner.
    window->move(0, 0);

    // Text2 and Text1 come here in the design's order; nothing shows them,
    // so they are made after the first frame (createLateControls).

    // Its first tick makes the windows the watch reads; every later one
    // rides on the face's turn of the second, when the clock text changes.
    Timer2 = newTimer(666);
    Timer2->setSingleShot(true);
    QObject::connect(Timer2, &QTimer::timeout, this, &Form1::Timer2_Timer);

    // Not docked: it starts above the client area and reaches past its right edge, clipped there.
    Toolbar1 = new Toolbar(window);
    Toolbar1->setGeometry(twips::rect(1390, -45, 3705, 390));
    Toolbar1->setAccessibleName(QStringLiteral("Панель инструментов"));
    const QSize buttonSize = twips::size(1545, 330);
    const int file = Toolbar1->addButton(QStringLiteral("Файл          "), QStringLiteral("mk"), buttonSize);
    Toolbar1->addMenuEntry(file, QStringLiteral("Закрыть"), QStringLiteral("nz"));
    Toolbar1->addMenuEntry(file, QString(), QString());
    Toolbar1->addMenuEntry(file, QStringLiteral("Минимизировать"), QStringLiteral("mz"));
    Toolbar1->addMenuEntry(file, QStringLiteral("Стоп музыка"), QStringLiteral("res"));
    Toolbar1->addMenuEntry(file, QStringLiteral("Скрыть"), QStringLiteral("pb"));
    const int settings = Toolbar1->addButton(QStringLiteral("Настройка       "), QStringLiteral("we"), buttonSize);
    Toolbar1->addMenuEntry(settings, QStringLiteral("Время звонков"), QStringLiteral("d"));
    Toolbar1->addMenuEntry(settings, QStringLiteral("Периодические звонки"), QStringLiteral("f"));
    QObject::connect(Toolbar1, &Toolbar::ButtonMenuClick, this, &Form1::Toolbar1_ButtonMenuClick);

    // The first face at once; each tick then aims the next (aimTimer1).
    Timer1 = newTimer(0);
    QObject::connect(Timer1, &QTimer::timeout, this, &Form1::Timer1_Timer);

    Label1 = new QLabel(window);
    Label1->setGeometry(twips::rect(480, 360, 4095, 1215));
    QFont font(QStringLiteral("Comic Sans MS"));
    font.setPointSizeF(48);
    font.setWeight(QFont::Normal);
    Label1->setFont(font);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setWordWrap(false);
    QPalette palette = Label1->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::ButtonText));
    Label1->setPalette(palette);
    Label1->setAttribute(Qt::WA_TranslucentBackground);
    // A screen reader says the time itself, the label's text, and this.
    Label1->setAccessibleDescription(QStringLiteral("Текущее время"));

    Timer2->start();
    Timer1->start();
}

void Form1::createLateControls(QWidget *window)
{
    // A text field loads the window font, which the first frame need not
    // wait for. Each goes to the bottom, as first in the design's order.
    Text1 = new QLineEdit(window);
    Text1->setGeometry(twips::rect(3000, 1560, 255, 285));
    Text1->setVisible(false);
    Text1->lower();

    Text2 = new QLineEdit(window);
    Text2->setGeometry(twips::rect(3240, 1560, 255, 285));
    Text2->setVisible(false);
    Text2->lower();
    // Never shown, but a screen reader walking the window meets them.
    Text1->setAccessibleName(QStringLiteral("Время первого звонка"));
    Text2->setAccessibleName(QStringLiteral("Время второго звонка"));
}

void Form1::Form_Load()
{
    MediaPlayer1().ApplyStartupSetting(-1);
}

void Form1::Form_Unload(bool &)
{
    program().End();
}

void Form1::Timer1_Timer()
{
    const QDateTime now = program().clock().currentDateTime();
    const QString text = clockText(now.time());
    // The first face is no turn: the watch's own first tick creates the
    // windows it reads, after start-up.
    const bool turned = !Label1->text().isEmpty() && Label1->text() != text;
    Label1->setText(text);
    m_faceText = text;
    m_faceTime = wallClockMs(now);
    aimTimer1(now.time());
    // The watch looks as the second appears; between turns nothing it
    // compares can have changed its clock text.
    if (turned) {
        if (m_watching)
            Timer2_Timer();
        emit program().secondTurned();
    }
}

void Form1::aimTimer1(const QTime &now)
{
    // Aimed afresh from every reading: a clock set, resumed from suspend or
    // drifting against the timers' own is followed at the next tick, and no
    // wait is longer than a second.
    Timer1->start(1000 - now.msec() + tickAfterSecondMs);
}

void Form1::Timer2_Timer()
{
    // However the first tick came, the later ones are the face's.
    if (!std::exchange(m_watching, true))
        Timer2->stop();
    watchAlarms();
}

void Form1::watchAlarms()
{
    // Each block reads everything afresh: a window closed since the last
    // tick comes back with its design values.
    struct Alarm
    {
        Control<QCheckBox> &check;
        Control<QLineEdit> &time;
        Control<QLineEdit> &melody;
    };
    Program &p = program();
    const Alarm alarms[] = {{p.form2().Check1, Text1, p.form3().Text1},
                            {p.form2().Check2, Text2, p.form7().Text1}};
    // The time the face stands for; unknown when something else wrote it.
    const qint64 seen = Label1->text() == m_faceText ? m_faceTime : unknown;
    const qint64 before = m_watchedTime;
    m_watchedTime = seen;
    // A clock set back to an earlier second: the seconds from there on come
    // again, and ring again.
    const bool setBack = seen != unknown && before != unknown && seen / 1000 < before / 1000;
    for (int i = 0; i < 2; ++i) {
        const Alarm &alarm = alarms[i];
        qint64 &rungFor = m_rungFor[i];
        if (setBack && rungFor / 1000 >= seen / 1000)
            rungFor = unknown;
        qint64 passing = unknown;
        // The design's steps, literally: the five values are read first, in
        // this order and on every run (T twice), then all four conditions
        // are evaluated, none skipped because another failed. Keep it so:
        // do not fold the reads into the test or make it short-cut.
        // withMelody false: the same test, with no melody chosen instead.
        const auto due = [&](bool withMelody = true) {
            const bool on = alarm.check->isChecked();
            const QString melody = alarm.melody->text();
            const QString time = alarm.time->text();
            const QString clock = Label1->text();
            const QString timeAgain = alarm.time->text();
            const bool chosen = melody.isEmpty() != withMelody;
            const bool shown = every({clock == timeAgain, !time.isEmpty(), chosen, on});
            // Or its second passed between this run and the one before, unseen.
            passing = seen == unknown ? unknown : lastPassing(timeAgain, seen);
            const bool skipped = passing != unknown && before != unknown && passing > before
                                 && seen - passing <= catchUpMs && chosen && on;
            // Once for each passing, whichever run sees it first.
            return (shown || skipped) && (passing == unknown || passing != rungFor);
        };
        // The play block reads M once more for the call; the enable block
        // repeats every read and the test instead of reusing the result.
        bool handed = false;
        if (due()) {
            MediaPlayer1().SetMelodyFile(alarm.melody->text());
            handed = true;
        } else if (due(false)) {
            // Ticked and accepted with no melody chosen: the user expects it
            // to ring, and the fallback tone does, as for a missing file.
            MediaPlayer1().RingFallbackTone();
            handed = true;
        }
        if (due())
            MediaPlayer1().EnablePlayer(true);
        if (handed) {
            rungFor = passing;
            p.alarmNotice().Show(alarm.time->text());
        }
    }
}

void Form1::Toolbar1_ButtonMenuClick(const ToolbarMenuEntry &entry)
{
    // Only the key decides; the first equal key wins.
    const QString &key = entry.key;
    if (key == QLatin1String("nz")) {
        program().End();
        return;
    }
    if (key == QLatin1String("pb"))
        setVisible(false);
    else if (key == QLatin1String("mz"))
        program().form4().setVisible(true);
    else if (key == QLatin1String("d"))
        program().form2().Show();
    else if (key == QLatin1String("f"))
        program().form5().Show();
    else if (key == QLatin1String("res")) {
        MediaPlayer1().StopMelody();
        program().alarmNotice().Withdraw();
    }
    // Completes "Минимизировать": the compact view has only the compact window.
    if (program().form4().Visible())
        Hide();
}

void Form1::AlarmNotice_Stop()
{
    MediaPlayer1().StopMelody();
    program().alarmNotice().Withdraw();
}

void Form1::Form_KeyDown(int keyCode, int)
{
    if (keyCode != keyF1)
        return;
    Hide();
    program().form4().Show();
}
