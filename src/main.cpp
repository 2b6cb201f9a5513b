#include "app/clock.h"
#include "app/form.h"
#include "app/message_box.h"
#include "app/platform.h"
#include "app/program.h"
#include "controls/volumes.h"
#include "platform/free_memory.h"
#include "sound/gst_media_player.h"
#include "windows/main/form1.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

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
    freeMemory::shareOneArena();
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);

    auto player = std::make_unique<GstMediaPlayer>();
    GstMediaPlayer *melodies = player.get();
    Program program({std::make_unique<SystemClock>(), std::move(player), std::make_unique<QtMessageBoxes>(),
                     std::make_unique<SystemVolumes>()});
    QObject::connect(&program, &Program::ended, &application, [] { QCoreApplication::exit(0); });
    new StartAfterFirstFrame(program.form1().window(), melodies);
    program.Start();
    return application.exec();
}
