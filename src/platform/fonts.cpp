#include "platform/fonts.h"

#ifdef TIKALON_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace platform {

void loadFonts()
{
#ifdef TIKALON_FONTCONFIG
    // Qt's own FcInit later finds the configuration loaded and returns at once.
    FcInit();
#endif
}

} // namespace platform
