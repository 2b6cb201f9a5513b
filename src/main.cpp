#include "app/clock.h"
#include "app/message_box.h"
#include "app/platform.h"
#include "app/program.h"
#include "controls/volumes.h"
#include "platform/desktop_notice.h"
#include "platform/fonts.h"
#include "sound/gst_media_player.h"

#include <QApplication>
#include <thread>

int main(int argc, char *argv[])
{
    platform::prepareEnvironment();
    // The fonts load while Qt connects to the display; joined before any
    // widget asks for them.
    std::thread fonts(platform::loadFonts);
    QApplication application(argc, argv);
    fonts.join();
    application.setQuitOnLastWindowClosed(false);

    Program program({std::make_unique<SystemClock>(), std::make_unique<GstMediaPlayer>(),
                     std::make_unique<QtMessageBoxes>(), std::make_unique<SystemVolumes>(),
                     std::make_unique<DesktopNotice>()});
    QObject::connect(&program, &Program::ended, &application, [] { QCoreApplication::exit(0); });
    program.Start();
    return application.exec();
}
