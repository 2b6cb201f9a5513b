#include "windows/compact/form4.h"

#include "app/clock.h"
#include "app/event_codes.h"
#include "app/twips.h"
#include "controls/face_button.h"
#include "platform/alarm_notice.h"
#include "sound/media_player.h"
#include "windows/main/form1.h"
#include "windows/program.h"

#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace {

constexpr int keyF2 = 113;
constexpr int designFrame = 45; // twips on each side, until the real frame is known

} // namespace

Form4::Form4(Program &program) : Form(program)
{
    // The compact clock turns with the face: one wake-up a second for both.
    connect(&program, &Program::secondTurned, this, [this] {
        if (exists())
            Timer1_Timer();
    });
}

void Form4::createControls(QWidget *window)
{
    applyDesign({.caption = QStringLiteral("Свёрнутый"),
                 .border = WindowDesign::Border::FixedToolWindow,
                 .clientWidth = 1575,
                 .clientHeight = 705,
                 .icon = {},
                 .taskbarButton = false,
                 .keyPreview = true});

    Command1 = new FaceButton(QStringLiteral("стоп музыка"), window);
    Command1->setGeometry(twips::rect(0, 445, 1575, 255));
    Command1->setFocusPolicy(Qt::StrongFocus);
    QObject::connect(Command1, &QPushButton::clicked, this, &Form4::Command1_Click);

    // Its first tick at once, so that the clock is never shown empty; the
    // later ones come with the main window's face (the constructor).
    Timer1 = newTimer(0);
    Timer1->setSingleShot(true);
    QObject::connect(Timer1, &QTimer::timeout, this, &Form4::Timer1_Timer);

    Label1 = new QLabel(window);
    Label1->setGeometry(twips::rect(120, 90, 1335, 375));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(13.5);
    font.setBold(true);
    Label1->setFont(font);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setAttribute(Qt::WA_TranslucentBackground);
    // A screen reader says the time itself, the label's text, and this.
    Label1->setAccessibleDescription(QStringLiteral("Текущее время"));
    Label1->installEventFilter(this);

    // The label's bottom edge lies under the button.
    Command1->raise();
    Command1->setFocus();
    window->installEventFilter(this);

    Timer1->start();
}

void Form4::Form_Load()
{
    // Top-right corner of the screen, decided once, at creation.
    QWidget *w = window();
    const QScreen *screen = w->screen();
    m_screenWidth = screen ? screen->geometry().width() : 0;
    w->move(m_screenWidth - outerWidth(), 0);
    m_placementPending = true;
}

int Form4::outerWidth()
{
    QWidget *w = window();
    const int frameWidth = w->frameGeometry().width();
    return frameWidth > w->width() ? frameWidth : w->width() + 2 * twips::px(designFrame);
}

bool Form4::eventFilter(QObject *watched, QEvent *event)
{
    // Watches Label1 and the window alone. The widgets of a window being
    // destroyed may still send events; they must never create a new one.
    if (!exists())
        return false;
    if (watched == Label1.get() && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint at = mouse->position().toPoint();
        // A release that ends over the button belongs to the button, not the clock.
        const QPoint inWindow = Label1->mapTo(window(), at);
        if (Label1->rect().contains(at) && !Command1->geometry().contains(inWindow))
            Label1_MouseUp(eventCodes::mouseButton(mouse->button()), eventCodes::shift(mouse->modifiers()), twips::fromPx(at.x()),
                           twips::fromPx(at.y()));
        return false;
    }
    // The window manager's frame is known only once the window is mapped;
    // the first time it is, the placement is corrected for it. Its borders
    // may come before its title bar: the frame counts as known once it is
    // both wider and taller than the window.
    if (watched == window() && m_placementPending
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        QWidget *w = window();
        const int frameWidth = w->frameGeometry().width();
        if (w->isVisible() && frameWidth > w->width() && w->frameGeometry().height() > w->height()) {
            m_placementPending = false;
            if (w->frameGeometry().right() != m_screenWidth - 1 || w->frameGeometry().top() != 0)
                w->move(m_screenWidth - frameWidth, 0);
        }
    }
    return false;
}

void Form4::Form_Unload(bool &)
{
    program().End();
}

void Form4::Form_KeyDown(int keyCode, int)
{
    if (keyCode != keyF2)
        return;
    Hide();
    program().form1().Show();
}

void Form4::Command1_Click()
{
    program().form1().MediaPlayer1().StopMelody();
    program().alarmNotice().Withdraw();
}

void Form4::Timer1_Timer()
{
    Label1->setText(clockText(program().clock().now()));
}

void Form4::Label1_MouseUp(int, int, int, int)
{
    program().form1().setVisible(true);
    Hide();
}
