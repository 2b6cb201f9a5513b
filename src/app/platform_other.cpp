// Platforms without X11: nothing to prepare; the taskbar hint is not yet done there.
#include "app/platform.h"

namespace platform {

void prepareEnvironment() {}

void keepOffTaskbar(QWidget *) {}

} // namespace platform
