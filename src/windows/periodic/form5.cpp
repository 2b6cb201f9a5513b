#include "windows/periodic/form5.h"

#include "app/twips.h"
#include "controls/face_button.h"
#include "sound/media_player.h"
#include "windows/alarms/melody_chooser.h"
#include "windows/compact/form4.h"
#include "windows/main/form1.h"
#include "windows/periodic/whole_number.h"
#include "windows/program.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <limits>
#include <optional>

namespace {

QRadioButton *newOptionButton(const QString &caption, QWidget *window)
{
    auto *option = new QRadioButton(caption, window);
    // Buttons fill with their button colour, not the window colour.
    option->setAutoFillBackground(true);
    QPalette palette = option->palette();
    palette.setColor(option->backgroundRole(), QColor(128, 128, 255));
    option->setPalette(palette);
    return option;
}

QLabel *newLabel(const QString &caption, QWidget *window)
{
    auto *label = new QLabel(caption, window);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

} // namespace

Form5::Form5(Program &program) : Form(program) {}

void Form5::createControls(QWidget *window)
{
    applyDesign({.caption = QStringLiteral("Переодические звонки"),
                 .border = WindowDesign::Border::FixedSingle,
                 .clientWidth = 3465,
                 .clientHeight = 1200,
                 .icon = QStringLiteral(":/assets/main-icon.png"),
                 .taskbarButton = true,
                 .keyPreview = false});

    Command2 = new FaceButton(QStringLiteral("мелодия"), window);
    Command2->setGeometry(twips::rect(1920, 840, 1455, 255));
    Command2->setFocusPolicy(Qt::StrongFocus);
    QObject::connect(Command2, &QPushButton::clicked, this, &Form5::Command2_Click);

    Option2 = newOptionButton(QStringLiteral("Часы"), window);
    Option2->setGeometry(twips::rect(2280, 480, 190, 195));
    QObject::connect(Option2, &QRadioButton::toggled, this, [this](bool selected) {
        if (selected)
            Option2_Click();
    });

    Option1 = newOptionButton(QStringLiteral("Минуты"), window);
    Option1->setGeometry(twips::rect(2280, 120, 190, 190));
    Option1->setChecked(true);
    QObject::connect(Option1, &QRadioButton::toggled, this, [this](bool selected) {
        if (selected)
            Option1_Click();
    });

    auto *unit = new QButtonGroup(window);
    unit->addButton(Option1);
    unit->addButton(Option2);

    Text1 = new QLineEdit(window);
    Text1->setGeometry(twips::rect(1320, 240, 375, 285));
    Text1->setMaxLength(2);
    Text1->setEnabled(false);

    Timer1 = newTimer(60000);
    QObject::connect(Timer1, &QTimer::timeout, this, &Form5::Timer1_Timer);

    Command1 = new FaceButton(QStringLiteral("принять"), window);
    Command1->setGeometry(twips::rect(120, 840, 1455, 255));
    Command1->setFocusPolicy(Qt::StrongFocus);
    QObject::connect(Command1, &QPushButton::clicked, this, &Form5::Command1_Click);

    Check1 = new QCheckBox(window);
    Check1->setGeometry(twips::rect(240, 255, 190, 190));
    // Every change of the switch, by mouse, key or code.
    QObject::connect(Check1, &QCheckBox::toggled, this, &Form5::Check1_Click);

    Label4 = newLabel(QStringLiteral("Часы"), window);
    Label4->setGeometry(twips::rect(2640, 480, 855, 255));

    Label3 = newLabel(QStringLiteral("Минуты"), window);
    Label3->setGeometry(twips::rect(2640, 120, 855, 255));

    Label2 = newLabel(QStringLiteral("мин."), window);
    Label2->setGeometry(twips::rect(1800, 240, 375, 255));
    // The box was measured for a narrower font: widen it so that the unit's
    // dot shows (there is room before the option buttons).
    Label2->resize(std::max(Label2->width(), Label2->sizeHint().width()), Label2->height());

    Label1 = newLabel(QStringLiteral("Через"), window);
    Label1->setGeometry(twips::rect(720, 240, 615, 255));

    // What a screen reader says; the box and the field show no words of their own.
    Check1->setAccessibleName(QStringLiteral("Периодический звонок"));
    Text1->setAccessibleName(QStringLiteral("Интервал звонка"));

    QWidget::setTabOrder(Check1, Command1);
    QWidget::setTabOrder(Command1, Text1);
    QWidget::setTabOrder(Text1, Option1);
    QWidget::setTabOrder(Option1, Option2);
    QWidget::setTabOrder(Option2, Command2);
}

void Form5::Form_Load()
{
    Check1->setChecked(false);
    Text1->setEnabled(false);
    Label1->setEnabled(false);
    Label2->setEnabled(false);
}

// Its chooser just opened, else the clock in view.
QList<Form *> Form5::returnWindows()
{
    return {&program().form6(), &program().form1(), &program().form4()};
}

void Form5::Check1_Click()
{
    // One step a line, each reading the switch afresh, as the design has
    // it; deliberately not folded into one if/else.
    if (!Check1->isChecked())
        Text1->setEnabled(false);
    if (!Check1->isChecked())
        Label1->setEnabled(false);
    if (!Check1->isChecked())
        Label2->setEnabled(false);
    if (Check1->isChecked())
        Text1->setEnabled(true);
    if (Check1->isChecked())
        Label1->setEnabled(true);
    if (Check1->isChecked())
        Label2->setEnabled(true);
    if (Check1->isChecked())
        Text1->setFocus();
}

void Form5::Option1_Click()
{
    if (Option1->isChecked())
        Label2->setText(QStringLiteral("мин."));
}

void Form5::Option2_Click()
{
    if (Option2->isChecked())
        Label2->setText(QStringLiteral("ч."));
}

void Form5::Command1_Click()
{
    // A running timer is left as it is, so pressing again keeps the minute in progress.
    if (Check1->isChecked() && !Timer1->isActive())
        Timer1->start();
    if (!Check1->isChecked())
        Timer1->stop();
    Hide();
}

void Form5::Command2_Click()
{
    Hide();
    program().form6().Show();
}

void Form5::Timer1_Timer()
{
    // Read at every tick: an edited interval counts from the next tick.
    const std::optional<qint16> interval = wholeNumber(Text1->text());
    countMinute();
    // A text that is no number has no target: the minute is counted, no chime.
    if (!interval)
        return;
    const int minutes = *interval;
    const int hours = minutes * 60;
    // Four steps, each reading the option button and the counter afresh:
    // the reset tests again rather than reusing the chime's test. Kept
    // apart on purpose; do not merge them into one block per unit.
    if (Option1->isChecked() && m_chimeCounter == minutes)
        program().form1().MediaPlayer1().SetMelodyFile(program().form6().Text1->text());
    if (Option1->isChecked() && m_chimeCounter == minutes)
        m_chimeCounter = 0;
    if (Option2->isChecked() && m_chimeCounter == hours)
        program().form1().MediaPlayer1().SetMelodyFile(program().form6().Text1->text());
    if (Option2->isChecked() && m_chimeCounter == hours)
        m_chimeCounter = 0;
}

std::optional<qint64> Form5::msToNextChime()
{
    if (!exists() || !Timer1->isActive())
        return std::nullopt;
    const std::optional<qint16> interval = wholeNumber(Text1->text());
    if (!interval)
        return std::nullopt;
    const int target = Option1->isChecked() ? *interval : *interval * 60;
    // The tick that brings the counter to the target chimes.
    if (target <= m_chimeCounter)
        return std::nullopt;
    return Timer1->remainingTime() + qint64(target - m_chimeCounter - 1) * 60000;
}

void Form5::countMinute()
{
    // Past 32767 the count starts again from 0, this minute being its first,
    // so the counter is at least 1 after every tick and 0 still never chimes.
    if (m_chimeCounter == std::numeric_limits<qint16>::max())
        m_chimeCounter = 1;
    else
        ++m_chimeCounter;
}

qint16 Form5::chimeCounter() const
{
    return m_chimeCounter;
}

void Form5::setChimeCounter(qint16 minutes)
{
    m_chimeCounter = minutes;
}
