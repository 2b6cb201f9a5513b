#pragma once

#include "app/control.h"
#include "app/form.h"

#include <QString>

class MediaPlayer;
class Toolbar;
struct ToolbarMenuEntry;
class QLabel;
class QLineEdit;
class QTimer;

// The main window: the clock face, the alarm watch and the toolbar.
class Form1 final : public Form
{
    Q_OBJECT

public:
    explicit Form1(Program &program);

    // The alarm time texts, never shown: made after the first frame.
    Control<QLineEdit> Text2{this, Control<QLineEdit>::Late{}}; // the second alarm's
    Control<QLineEdit> Text1{this, Control<QLineEdit>::Late{}}; // the first alarm's
    Control<QTimer> Timer2{this};
    Control<Toolbar> Toolbar1{this};
    Control<QTimer> Timer1{this};
    Control<QLabel> Label1{this};

    MediaPlayer &MediaPlayer1();

    void Timer1_Timer();
    void Timer2_Timer();
    void Toolbar1_ButtonMenuClick(const ToolbarMenuEntry &entry);
    // "Стоп музыка" on the desktop's notice of a ringing alarm.
    void AlarmNotice_Stop();

protected:
    void createControls(QWidget *window) override;
    void createLateControls(QWidget *window) override;
    void Form_Load() override;
    void Form_Unload(bool &cancel) override;
    void Form_KeyDown(int keyCode, int shift) override;

private:
    static constexpr qint64 unknown = -1;

    // The four blocks of the alarm watch, run by Timer2's ticks.
    void watchAlarms();
    // Ticks Timer1 a hair after the wall clock's next whole second.
    void aimTimer1(const QTime &now);

    // What Timer1 last put on the face, and the wall-clock time it read (ms,
    // wallClockMs); the watch goes by this time when the face still shows it.
    QString m_faceText;
    qint64 m_faceTime = unknown;
    // Timer2 has had its first tick: from then on it ticks on the face's turn.
    bool m_watching = false;
    // The face's time at the watch's previous run.
    qint64 m_watchedTime = unknown;
    // For each alarm, the passing of its second it last rang for.
    qint64 m_rungFor[2] = {unknown, unknown};
};
