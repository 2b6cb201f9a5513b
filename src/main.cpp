#include "app/clock.h"
#include "app/form.h"
#include "app/message_box.h"
#include "app/single_instance.h"
#include "platform/alarm_notice.h"
#include "platform/awake_while_ringing.h"
#include "platform/fonts.h"
#include "platform/free_memory.h"
#include "platform/platform.h"
#include "platform/volumes.h"
#include "supervisor/melody_forecast.h"
#include "supervisor/player_process.h"
#include "supervisor/sound_faults.h"
#include "windows/main/form1.h"
#include "windows/program.h"
#include "windows/wake_alarm.h"

#include <QApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <future>
#include <memory>
#include <thread>

#include <cstdio>

namespace {

// Starts the player on the turn after the main window's first paint.
class StartAfterFirstFrame final : public QObject
{
public:
    StartAfterFirstFrame(QWidget *window, PlayerProcess *player) : QObject(window), m_player(player)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [player = m_player] { player->start(); });
        }
        return false;
    }

private:
    PlayerProcess *m_player;
};

} // namespace

int main(int argc, char *argv[])
{
    platform::prepareEnvironment();
    if (const QString problem = platform::displayProblem(); !problem.isEmpty()) {
        std::fprintf(stderr, "tikalon: %s\n", qUtf8Printable(problem));
        return 1;
    }
    const platform::Activation activation = platform::activation();
    freeMemory::shareOneArena();
    // The fonts load while Qt connects to the display; joined before any
    // widget asks for them.
    std::thread fonts(platform::loadFonts);
    QApplication application(argc, argv);
    fonts.join();
    application.setQuitOnLastWindowClosed(false);
    // The desktop entry's name, by which the desktop tells the program's windows.
    QGuiApplication::setDesktopFileName(QStringLiteral(TIKALON_APP_ID));

    // The session bus is reached while the main window is made, hidden: it
    // is shown only once no other clock is found there.
    std::future<QDBusConnection> reaching =
        std::async(std::launch::async, [] { return QDBusConnection::sessionBus(); });

    // The windows' background is decoded while the main window is made.
    QImage background;
    std::thread decode([&background] { background = Form::decodeBackground(); });

    auto player = std::make_unique<PlayerProcess>([] { QApplication::beep(); }, PlayerProcess::installedPlayer());
    PlayerProcess *melodies = player.get();
    Program program({std::make_unique<SystemClock>(), std::move(player), std::make_unique<QtMessageBoxes>(),
                     std::make_unique<SystemVolumes>(), platform::awakeWhileRinging(platform::alarmNotice())});
    // What the player says of faults, and a player that cannot start, reach the user.
    QObject::connect(melodies, &PlayerProcess::playerSaid, &program,
                     [&program](const QString &line) { program.soundFaults().heard(line); });
    QObject::connect(melodies, &PlayerProcess::fault, &program,
                     [&program] { program.soundFaults().found(SoundFaults::Fault::NoPlayer); });
    QObject::connect(melodies, &PlayerProcess::outputUnheard, &program,
                     [&program] { program.soundFaults().found(SoundFaults::Fault::Unheard); });
    QObject::connect(&program, &Program::ended, &application, [] { QCoreApplication::exit(0); });
    new StartAfterFirstFrame(program.form1().window(), melodies);
    const QDBusConnection bus = reaching.get();
    SingleInstance instance(QStringLiteral(TIKALON_APP_ID), bus, SingleInstance::sessionSocket(bus));
    QObject::connect(&instance, &SingleInstance::activated, &program, &Program::BringForward);
    if (instance.handOverToRunning(activation)) {
        decode.join();
        platform::endStartupFeedback(activation.startupId);
        return 0;
    }
    QObject::connect(&program, &Program::secondTurned, &program,
                     [&program, melodies] { melodyForecast::prepareAhead(program.setToRing(), *melodies); });
    // The kernel's alarm timer follows the next armed second, looked at once
    // a second: a change, a clock set or a resume shows at the next turn.
    // The jump is judged on the system's own clock, which the timer runs on.
    WakeHelper wake(WakeHelper::installed());
    QObject::connect(&program, &Program::secondTurned, &wake,
                     [&program, &wake] {
                         wake.arm(wakeAlarm::nextArmed(program), QDateTime::currentMSecsSinceEpoch());
                     });
    program.Start();
    // The window's first paint comes from the event loop.
    decode.join();
    Form::keepBackground(std::move(background));
    return application.exec();
}
