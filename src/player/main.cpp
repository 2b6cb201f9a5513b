// The melody player's own process. Decoders are other people's code fed with
// the user's files: here a decoder that crashes or spins takes down only
// this process, which the clock ends and starts again.
#include "platform/child_process.h"
#include "platform/free_memory.h"
#include "player_host.h"
#include "engine/gst_media_player.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char *argv[])
{
    childProcess::endWithParent();
    const int channel = childProcess::keepStdout();
    childProcess::confine();
    freeMemory::shareOneArena();
    QCoreApplication application(argc, argv);

    GstMediaPlayer player;
    // Only the clock's first player says which formats cannot play.
    if (argc > 1 && std::strcmp(argv[1], "--quiet") == 0)
        player.skipStartupReport();
    PlayerHost host(player, fileno(stdin), channel);
    QObject::connect(&host, &PlayerHost::closed, &application, &QCoreApplication::quit);
    player.start();
    host.listen();
    application.exec();
    // Threads held by a sound output that does not answer may still run:
    // nothing is left to tidy up that the system does not take back.
    std::_Exit(0);
}
