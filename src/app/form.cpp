#include "app/form.h"

#include "app/design_font.h"
#include "app/event_codes.h"
#include "app/picture.h"
#include "platform/platform.h"
#include "app/twips.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <utility>

namespace {

// The icon with every size drawn for it (name-16.png, name-48.png... beside
// name.png), so that a window manager asking for one gets it unscaled.
QIcon designIcon(const QString &path)
{
    QIcon icon(loadPicture(path));
    const QString stem = path.chopped(4); // ".png"
    for (const int size : {16, 48, 64, 128})
        if (const QString sized = QStringLiteral("%1-%2.png").arg(stem).arg(size); QFile::exists(sized))
            icon.addPixmap(loadPicture(sized));
    return icon;
}

const QString backgroundName = QStringLiteral(":/assets/background.png");

// The windows stand on fixed light pictures, so their colours are fixed
// too: a dark desktop theme would write white on them. Black text on the
// classic light grey face, the rest derived as Qt does.
QPalette designPalette()
{
    return QPalette(QColor(0xf0, 0xf0, 0xf0));
}

// The top-level widget behind a form: draws the shared background, hands
// the close box to the form instead of closing by itself, and lets Return
// and Enter press the focused button as Space does.
class FormWindow final : public QWidget
{
public:
    explicit FormWindow(Form *form) : m_form(form)
    {
        setAttribute(Qt::WA_QuitOnClose, false);
    }

    WindowDesign::Role role() const { return m_role; }
    void setRole(WindowDesign::Role role) { m_role = role; }
    void setEscapeCloses(bool closes) { m_escapeCloses = closes; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The first frame is on its way to the screen: what it did not need comes next.
        if (!std::exchange(m_painted, true))
            QTimer::singleShot(0, m_form, [form = m_form, window = this] {
                if (form->exists() && form->window() == window)
                    form->makeLateControls();
            });
        QPixmap background;
        if (!QPixmapCache::find(backgroundName, &background)) {
            background = loadPicture(backgroundName);
            QPixmapCache::insert(backgroundName, background);
        }
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        painter.drawPixmap(0, 0, background);
    }

    void changeEvent(QEvent *event) override
    {
        // None of the windows has a minimize box, but some window managers
        // offer one all the same; a window without a taskbar button would be
        // lost there.
        if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
            QTimer::singleShot(0, this, [this] { setWindowState(windowState() & ~Qt::WindowMinimized); });
        QWidget::changeEvent(event);
    }

    void closeEvent(QCloseEvent *event) override
    {
        event->ignore();
        m_form->Close();
    }

    // Buttons, check boxes and option buttons pass Return and Enter on
    // unused, as they do outside a dialog: here they are a press. Escape,
    // which no control takes, leaves a dialog as its close box does.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && m_escapeCloses
            && !event->isAutoRepeat()) {
            m_form->Close();
            return;
        }
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (auto *button = qobject_cast<QAbstractButton *>(focusWidget());
            enter && button && button->isEnabled() && !event->isAutoRepeat()) {
            button->click();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    Form *m_form;
    WindowDesign::Role m_role = WindowDesign::Role::Window;
    bool m_escapeCloses = false;
    bool m_painted = false;
};

// A screen reader announces a form as a frame or a dialog, named by its caption.
class AccessibleFormWindow final : public QAccessibleWidget
{
public:
    explicit AccessibleFormWindow(FormWindow *window)
        : QAccessibleWidget(window, window->role() == WindowDesign::Role::Dialog ? QAccessible::Dialog : QAccessible::Window)
    {
    }
};

QAccessibleInterface *accessibleFormWindow(const QString &, QObject *object)
{
    if (auto *window = dynamic_cast<FormWindow *>(object))
        return new AccessibleFormWindow(window);
    return nullptr;
}

// Key presses reach the native window before any control, exactly once
// each; that is where a window that sees keys first takes them.
class KeyPreview final : public QObject
{
public:
    using KeyDown = std::function<void(int keyCode, int shift)>;

    KeyPreview(Form &form, KeyDown keyDown) : m_form(form), m_keyDown(std::move(keyDown))
    {
        qApp->installEventFilter(this);
    }

    ~KeyPreview() override
    {
        if (qApp)
            qApp->removeEventFilter(this);
    }

    Q_DISABLE_COPY_MOVE(KeyPreview)

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The window itself is read only when it exists: a key press is never a use that creates it.
        if (event->type() != QEvent::KeyPress || !watched->isWindowType() || !m_form.exists()
            || watched != m_form.window()->windowHandle())
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        m_keyDown(eventCodes::keyCode(key->key()), eventCodes::shift(key->modifiers()));
        return false;
    }

private:
    Form &m_form;
    KeyDown m_keyDown;
};

} // namespace

Form::Form(Program &program) : m_program(program)
{
    // Qt keeps the factories; adding this one once is enough.
    [[maybe_unused]] static const bool accessible = (QAccessible::installFactory(accessibleFormWindow), true);
}

QImage Form::decodeBackground()
{
    return readPicture(backgroundName);
}

void Form::keepBackground(QImage picture)
{
    // Moved in, so that the pixmap takes the picture's pixels instead of a copy.
    if (!picture.isNull())
        QPixmapCache::insert(backgroundName, QPixmap::fromImage(std::move(picture)));
}

Form::~Form()
{
    m_keyPreview.reset();
    delete m_window;
}

QWidget *Form::window()
{
    if (!m_window)
        create();
    return m_window;
}

bool Form::exists() const
{
    return m_window != nullptr;
}

void Form::Show()
{
    QWidget *w = window();
    w->show();
    w->raise();
    w->activateWindow();
}

void Form::Hide()
{
    QWidget *w = window();
    const bool wasActive = w->isActiveWindow();
    w->hide();
    // Once the handler has shown what it shows, something must be active:
    // a keyboard user has no other way back to the clock.
    if (wasActive)
        QTimer::singleShot(0, this, &Form::returnFocus);
}

void Form::returnFocus()
{
    if (m_window && m_window->isVisible())
        return;
    for (Form *form : returnWindows()) {
        if (form->exists() && form->window()->isVisible()) {
            QWidget *w = form->window();
            w->raise();
            w->activateWindow();
            return;
        }
    }
}

bool Form::Visible()
{
    return window()->isVisible();
}

void Form::setVisible(bool visible)
{
    if (visible)
        Show();
    else
        Hide();
}

void Form::Close()
{
    if (!m_window)
        return;
    const bool wasActive = m_window->isActiveWindow();
    bool cancel = false;
    Form_Unload(cancel);
    if (cancel)
        return;
    destroyWindow();
    // A window destroyed while active hands over as a hidden one does.
    if (wasActive)
        QTimer::singleShot(0, this, &Form::returnFocus);
}

void Form::discard()
{
    destroyWindow();
}

Program &Form::program() const
{
    return m_program;
}

void Form::Form_Load() {}

void Form::Form_Unload(bool &) {}

QList<Form *> Form::returnWindows()
{
    return {};
}

void Form::Form_KeyDown(int, int) {}

void Form::applyDesign(const WindowDesign &design)
{
    QWidget *w = window();
    static_cast<FormWindow *>(w)->setRole(design.role);
    static_cast<FormWindow *>(w)->setEscapeCloses(design.escapeCloses);
    w->setWindowTitle(design.caption);
    w->setPalette(designPalette());
    Qt::WindowFlags flags = Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (design.border == WindowDesign::Border::FixedToolWindow)
        flags |= Qt::Tool;
    else
        flags |= Qt::Window | Qt::WindowSystemMenuHint;
    w->setWindowFlags(flags);
    w->setFixedSize(twips::size(design.clientWidth, design.clientHeight));
    // The window's own font, which controls without one of their own use.
    w->setFont(designFont(8.25));
    if (!design.icon.isEmpty())
        w->setWindowIcon(designIcon(design.icon));
    if (!design.taskbarButton)
        platform::keepOffTaskbar(w);
    if (design.keyPreview && !m_keyPreview)
        m_keyPreview = std::make_unique<KeyPreview>(*this, [this](int keyCode, int shift) { Form_KeyDown(keyCode, shift); });
}

QTimer *Form::newTimer(int intervalMs)
{
    auto *timer = new QTimer(window());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(intervalMs);
    return timer;
}

void Form::create()
{
    m_window = new FormWindow(this);
    m_lateMade = false;
    createControls(m_window);
    Form_Load();
}

void Form::makeLateControls()
{
    QWidget *w = window();
    if (!std::exchange(m_lateMade, true))
        createLateControls(w);
}

void Form::createLateControls(QWidget *) {}

void Form::destroyWindow()
{
    QWidget *old = m_window;
    if (!old)
        return;
    m_window = nullptr;
    // Gone at once for the program: no more ticks, signals or events reach
    // the handlers; the widgets themselves go when the event loop next runs.
    for (QTimer *timer : old->findChildren<QTimer *>())
        timer->stop();
    for (QObject *child : old->findChildren<QObject *>())
        child->blockSignals(true);
    old->hide();
    old->deleteLater();
}
