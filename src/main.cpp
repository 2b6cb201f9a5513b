#include "app/clock.h"
#include "app/message_box.h"
#include "app/single_instance.h"
#include "platform/alarm_notice.h"
#include "platform/fonts.h"
#include "platform/free_memory.h"
#include "platform/platform.h"
#include "platform/volumes.h"
#include "sound/gst_media_player.h"
#include "windows/main/form1.h"
#include "windows/program.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <thread>

#include <cstdio>

namespace {

// Starts the player on the turn after the main window's first paint, so
// that GStreamer's start-up never delays the first frame.
class StartAfterFirstFrame final : public QObject
{
public:
    StartAfterFirstFrame(QWidget *window, GstMediaPlayer *player) : QObject(window), m_player(player)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, m_player, &GstMediaPlayer::start);
        }
        return false;
    }

private:
    GstMediaPlayer *m_player;
};

} // namespace

int main(int argc, char *argv[])
{
    platform::prepareEnvironment();
    if (const QString problem = platform::displayProblem(); !problem.isEmpty()) {
        std::fprintf(stderr, "tikalon: %s\n", qUtf8Printable(problem));
        return 1;
    }
    const QByteArray startupId = platform::startupId();
    freeMemory::shareOneArena();
    // The fonts load while Qt connects to the display; joined before any
    // widget asks for them.
    std::thread fonts(platform::loadFonts);
    QApplication application(argc, argv);
    fonts.join();
    application.setQuitOnLastWindowClosed(false);
    // The desktop entry's name, by which the desktop tells the program's windows.
    QGuiApplication::setDesktopFileName(QStringLiteral(TIKALON_APP_ID));

    SingleInstance instance(platform::instanceName());
    if (instance.handOverToRunning()) {
        platform::endStartupFeedback(startupId);
        return 0;
    }

    auto player = std::make_unique<GstMediaPlayer>();
    GstMediaPlayer *melodies = player.get();
    Program program({std::make_unique<SystemClock>(), std::move(player), std::make_unique<QtMessageBoxes>(),
                     std::make_unique<SystemVolumes>(), platform::alarmNotice()});
    QObject::connect(&program, &Program::ended, &application, [] { QCoreApplication::exit(0); });
    QObject::connect(&instance, &SingleInstance::comeForwardRequested, &program, &Program::BringForward);
    new StartAfterFirstFrame(program.form1().window(), melodies);
    program.Start();
    return application.exec();
}
