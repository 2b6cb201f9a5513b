// The player as a module of its own. The program loads it once its main
// window is drawn, so that GStreamer's libraries are loaded then, not at
// exec before the first frame.
#include "sound/gst_media_player.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT MediaPlayer *tikalonNewPlayer()
{
    return new GstMediaPlayer;
}

extern "C" Q_DECL_EXPORT void tikalonStartPlayer(MediaPlayer *player)
{
    static_cast<GstMediaPlayer *>(player)->start();
}
