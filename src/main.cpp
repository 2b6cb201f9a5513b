#include "app/clock.h"
#include "app/message_box.h"
#include "app/program.h"
#include "app/single_instance.h"
#include "controls/volumes.h"
#include "platform/platform.h"
#include "sound/gst_media_player.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    platform::prepareEnvironment();
    if (const QString problem = platform::displayProblem(); !problem.isEmpty()) {
        std::fprintf(stderr, "tikalon: %s\n", qUtf8Printable(problem));
        return 1;
    }
    const QByteArray startupId = platform::startupId();
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    // The desktop entry's name, by which the desktop tells the program's windows.
    QGuiApplication::setDesktopFileName(QStringLiteral(TIKALON_APP_ID));

    SingleInstance instance(platform::instanceName());
    if (instance.handOverToRunning()) {
        platform::endStartupFeedback(startupId);
        return 0;
    }

    Program program({std::make_unique<SystemClock>(), std::make_unique<GstMediaPlayer>(),
                     std::make_unique<QtMessageBoxes>(), std::make_unique<SystemVolumes>()});
    QObject::connect(&program, &Program::ended, &application, [] { QCoreApplication::exit(0); });
    QObject::connect(&instance, &SingleInstance::comeForwardRequested, &program, &Program::BringForward);
    program.Start();
    return application.exec();
}
