#include "app/clock.h"
#include "app/message_box.h"
#include "app/platform.h"
#include "app/program.h"
#include "controls/volumes.h"
#include "platform/desktop_notice.h"
#include "sound/gst_media_player.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    platform::prepareEnvironment();
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);

    Program program({std::make_unique<SystemClock>(), std::make_unique<GstMediaPlayer>(),
                     std::make_unique<QtMessageBoxes>(), std::make_unique<SystemVolumes>(),
                     std::make_unique<DesktopNotice>()});
    QObject::connect(&program, &Program::ended, &application, [] { QCoreApplication::exit(0); });
    program.Start();
    return application.exec();
}
