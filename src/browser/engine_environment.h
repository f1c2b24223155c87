// Settings the web engine reads from the environment before it starts.
#pragma once

namespace sorvik {

// Call before the QApplication is made. Chromium refuses to start as root with
// its sandbox on; only then is the sandbox switched off, never for a normal
// user.
void prepareEngineEnvironment();

// Call before the QApplication is made, for a start that prints nothing: the
// toolkit's and the engine's notes and warnings ("Sandboxing disabled by
// user.", the graphics context dump, Chromium's own log lines) are off, in
// this process and in the engine's. A user's own QT_LOGGING_RULES is left as
// it is, and with it every message comes back; so does a user's own
// --log-level in QTWEBENGINE_CHROMIUM_FLAGS.
void quietEngineMessages();

}  // namespace sorvik
