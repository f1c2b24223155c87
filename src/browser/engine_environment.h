// Settings the web engine reads from the environment before it starts.
#pragma once

namespace sorvik {

// Call before the QApplication is made. Chromium refuses to start as root with
// its sandbox on; only then is the sandbox switched off, never for a normal
// user.
void prepareEngineEnvironment();

}  // namespace sorvik
