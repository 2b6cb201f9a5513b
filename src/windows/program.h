#pragma once

#include "platform/alarm_notice.h"
#include "platform/platform.h"
#include "supervisor/set_to_ring.h"

#include <QObject>
#include <memory>

class Clock;
class MediaPlayer;
class MessageBoxes;
class Volumes;
class VolumeAsker;
class Form1;
class Form2;
class Form4;
class Form5;
class MelodyChooser;
class SoundFaults;

// The running program: the program-wide references to its seven windows,
// each filled at first use and never cleared, and what the handlers reach
// outside the windows (the clock, the sound output, the message boxes, the
// volumes that melodies are picked from, the desktop notice of a ringing alarm),
// and the faults of the sound that a user is told of. It tells the
// supervisor what is set to ring, read from the windows that exist.
class Program final : public QObject, public Armed
{
    Q_OBJECT

public:
    struct Services
    {
        std::unique_ptr<Clock> clock;
        std::unique_ptr<MediaPlayer> player;
        std::unique_ptr<MessageBoxes> messages;
        std::shared_ptr<Volumes> volumes;
        std::unique_ptr<AlarmNotice> notice{}; // none when left empty
    };

    explicit Program(Services services);
    ~Program() override;
    Q_DISABLE_COPY_MOVE(Program)

    Form1 &form1();
    Form2 &form2();
    MelodyChooser &form3();
    Form4 &form4();
    Form5 &form5();
    MelodyChooser &form6();
    MelodyChooser &form7();
    // Form5 if it was ever used, without making it.
    Form5 *madeForm5();

    const Clock &clock() const;
    MediaPlayer &player();
    MessageBoxes &messages();
    // The volumes, asked off the window thread.
    VolumeAsker &volumeAsker();
    AlarmNotice &alarmNotice();
    // Where the player's faults go: what keeps an alarm from being heard is
    // told on the desktop's notice.
    SoundFaults &soundFaults();

    // Creates Form1 and shows it.
    void Start();
    // A later start of the program, with the launcher's activation: the
    // visible view comes to the front on the user's workspace with the
    // focus, the compact clock if it is shown, else the main window, made visible.
    void BringForward(const platform::Activation &activation = {});
    // Ends the program at once: no further handler runs, no window's unload handler.
    void End();
    bool hasEnded() const override;
    // The alarms whose dialog and chooser exist, the chime if its window
    // does: no window is created by looking.
    SetToRing setToRing() override;

signals:
    void ended();
    // The clock face's second has turned and the alarm watch has looked:
    // what runs once a second rides on that wake-up instead of a timer's own.
    void secondTurned();

private:
    Services m_services;
    std::unique_ptr<VolumeAsker> m_volumeAsker; // outlives the windows that ask it
    std::unique_ptr<SoundFaults> m_soundFaults;
    std::unique_ptr<Form1> m_form1;
    std::unique_ptr<Form2> m_form2;
    std::unique_ptr<MelodyChooser> m_form3;
    std::unique_ptr<Form4> m_form4;
    std::unique_ptr<Form5> m_form5;
    std::unique_ptr<MelodyChooser> m_form6;
    std::unique_ptr<MelodyChooser> m_form7;
    bool m_ended = false;
};
