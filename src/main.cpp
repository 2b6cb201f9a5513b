#include "app/clock.h"
#include "app/message_box.h"
#include "app/single_instance.h"
#include "platform/desktop_notice.h"
#include "platform/fonts.h"
#include "platform/platform.h"
#include "platform/volumes.h"
#include "sound/gst_media_player.h"
#include "windows/program.h"

#include <QApplication>
#include <thread>

#include <cstdio>

int main(int argc, char *argv[])
{
    platform::prepareEnvironment();
    if (const QString problem = platform::displayProblem(); !problem.isEmpty()) {
        std::fprintf(stderr, "tikalon: %s\n", qUtf8Printable(problem));
        return 1;
    }
    const QByteArray startupId = platform::startupId();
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

    Program program({std::make_unique<SystemClock>(), std::make_unique<GstMediaPlayer>(),
                     std::make_unique<QtMessageBoxes>(), std::make_unique<SystemVolumes>(),
                     std::make_unique<DesktopNotice>()});
    QObject::connect(&program, &Program::ended, &application, [] { QCoreApplication::exit(0); });
    QObject::connect(&instance, &SingleInstance::comeForwardRequested, &program, &Program::BringForward);
    program.Start();
    return application.exec();
}
