#pragma once

#include <QImage>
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

    QString caption{};
    Border border = Border::FixedSingle;
    int clientWidth = 0; // twips
    int clientHeight = 0; // twips
    QString icon{}; // resource path; empty for none
    bool taskbarButton = true;
    bool keyPreview = false; // the window sees key presses before its controls
};

// A window of the program and its lifecycle. The Form object lives as long
// as the program; its window is created on first use (showing or hiding it,
// reading its visibility, or any use of a control), keeps its values while
// hidden, and is destroyed by the close box, to be created afresh with design
// values at the next use. Values kept in the Form object survive that.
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

    // What the close box does: the unload handler runs, then the window is destroyed.
    void Close();
    // Destroys the window without any handler, as the end of the program does.
    void discard();

protected:
    Program &program() const;

    // Builds every control with its design value and starts the timers
    // that run from creation; runs before Form_Load.
    virtual void createControls(QWidget *window) = 0;
    virtual void Form_Load();
    virtual void Form_Unload();
    // Only for windows that see key presses first; shift is 1 Shift, 2 Ctrl, 4 Alt.
    virtual void Form_KeyDown(int keyCode, int shift);

    void applyDesign(const WindowDesign &design);
    // A timer of the window; precise, since coarse timers may drift by 5 %.
    QTimer *newTimer(int intervalMs);

private:
    void create();
    void destroyWindow();

    Program &m_program;
    QWidget *m_window = nullptr;
    // Watches the whole application for the window's key presses; an object
    // of its own, so a form's own filters never see the application's events.
    std::unique_ptr<QObject> m_keyPreview;
};
