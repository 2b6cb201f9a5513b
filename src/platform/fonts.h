#pragma once

namespace platform {

// Loads the font configuration and the font cache (fontconfig), which the
// first widget to lay out text would otherwise wait for. Safe to run on a
// thread of its own while the application starts.
void loadFonts();

} // namespace platform
