#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class Program;
class QTimer;
class QWidget;

// What a window looks like when it is created.
struct WindowDesign
{
    enum class Border { FixedSingle, FixedToolWindow };
    // What a screen reader announces it as: a window of its own, or a
    // dialog that settles something and gives way again.
    enum class Role { Window, Dialog };

    QString caption{};
    Border border = Border::FixedSingle;
    int clientWidth = 0; // twips
    int clientHeight = 0; // twips
    QString icon{}; // resource path; empty for none
    bool taskbarButton = true;
    bool keyPreview = false; // the window sees key presses before its controls
    Role role = Role::Window;
    // Escape does what the close box does, for a window whose close box
    // only hides it.
    bool escapeCloses = false;
};

// A window of the program and its lifecycle. The Form object lives as long
// as the program; its window is created on first use (showing or hiding it,
// reading its visibility, or any use of a control) and keeps its values while
// hidden. The close box runs the unload handler and then destroys the window,
// to be created afresh with design values at the next use, unless the handler
// cancels the close. Values kept in the Form object survive that.
class Form : public QObject
{
    Q_OBJECT

public:
    explicit Form(Program &program);
    ~Form() override;
    Q_DISABLE_COPY_MOVE(Form)

    // The picture behind every window: decoded on any thread (the program
    // does it while the application starts), then kept on the window
    // thread, so that the first window's first paint does not wait for it.
    static QImage decodeBackground();
    static void keepBackground(QImage picture);

    // The window, created on first use.
    QWidget *window();
    bool exists() const;

    void Show(); // as an ordinary, not modal, window
    void Hide();
    bool Visible();
    void setVisible(bool visible);

    // Makes the controls that wait for the window's first frame, now, if
    // they are not made yet (creating the window first).
    void makeLateControls();

    // What the close box does: the unload handler runs, then the window is
    // destroyed unless the handler cancelled the close.
    void Close();
    // Destroys the window without any handler, as the end of the program does.
    void discard();

protected:
    Program &program() const;

    // Builds every control with its design value and starts the timers
    // that run from creation; runs before Form_Load.
    virtual void createControls(QWidget *window) = 0;
    // Builds the controls that nothing shows in the window's first frame,
    // so that they cost its first showing nothing; runs on the turn after
    // that frame, or at the first use of one of them.
    virtual void createLateControls(QWidget *window);
    virtual void Form_Load();
    // Setting cancel keeps the window as it is; the handler may hide it.
    virtual void Form_Unload(bool &cancel);
    // Only for windows that see key presses first; shift is 1 Shift, 2 Ctrl, 4 Alt.
    virtual void Form_KeyDown(int keyCode, int shift);

    // The windows that take over, the first of them shown, when this one
    // hides while it is the active window; none by default, as for the
    // clock windows, which hand over by themselves.
    virtual QList<Form *> returnWindows();

    void applyDesign(const WindowDesign &design);
    // A timer of the window; precise, since coarse timers may drift by 5 %.
    QTimer *newTimer(int intervalMs);

private:
    void create();
    void destroyWindow();
    void returnFocus();

    Program &m_program;
    QWidget *m_window = nullptr;
    bool m_lateMade = false;
    // Watches the whole application for the window's key presses; an object
    // of its own, so a form's own filters never see the application's events.
    std::unique_ptr<QObject> m_keyPreview;
};
