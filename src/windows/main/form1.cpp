#include "windows/main/form1.h"

#include "app/clock.h"
#include "app/program.h"
#include "app/twips.h"
#include "controls/toolbar.h"
#include "sound/media_player.h"
#include "windows/alarms/form2.h"
#include "windows/alarms/melody_chooser.h"
#include "windows/compact/form4.h"
#include "windows/periodic/form5.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

namespace {

constexpr int keyF1 = 112;

} // namespace

Form1::Form1(Program &program) : Form(program) {}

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

    Text2 = new QLineEdit(window);
    Text2->setGeometry(twips::rect(3240, 1560, 255, 285));
    Text2->setVisible(false);

    Text1 = new QLineEdit(window);
    Text1->setGeometry(twips::rect(3000, 1560, 255, 285));
    Text1->setVisible(false);

    Timer2 = newTimer(666);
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

    Timer1 = newTimer(100);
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

void Form1::Form_Load()
{
    MediaPlayer1().ApplyStartupSetting(-1);
}

void Form1::Form_Unload()
{
    program().End();
}

void Form1::Timer1_Timer()
{
    Label1->setText(clockText(program().clock().now()));
}

void Form1::Timer2_Timer()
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
    for (const Alarm &alarm : alarms) {
        // The design's steps, literally: the five values are read first, in
        // this order and on every tick (T twice), then all four conditions
        // are evaluated, none skipped because another failed. Keep it so:
        // do not fold the reads into the test or make it short-cut.
        const auto due = [&] {
            const bool on = alarm.check->isChecked();
            const QString melody = alarm.melody->text();
            const QString time = alarm.time->text();
            const QString clock = Label1->text();
            const QString timeAgain = alarm.time->text();
            return (clock == timeAgain) & !time.isEmpty() & !melody.isEmpty() & on;
        };
        // The play block reads M once more for the call; the enable block
        // repeats every read and the test instead of reusing the result.
        if (due())
            MediaPlayer1().SetMelodyFile(alarm.melody->text());
        if (due())
            MediaPlayer1().EnablePlayer(true);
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
    else if (key == QLatin1String("res"))
        MediaPlayer1().StopMelody();
    // Completes "Минимизировать": the compact view has only the compact window.
    if (program().form4().Visible())
        Hide();
}

void Form1::Form_KeyDown(int keyCode, int)
{
    if (keyCode != keyF1)
        return;
    Hide();
    program().form4().Show();
}
