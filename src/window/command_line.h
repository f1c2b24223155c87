// The window program's command line: --help and --version answer on standard
// output instead of opening the window. Read before the application object
// exists, so that they work without a display.
#pragma once

#include <optional>

namespace sorvik {

// The exit status when the command line was answered (--help, --version),
// std::nullopt when the window is to open. Other arguments are left to Qt
// (-platform, -style ...) and otherwise ignored, as before.
std::optional<int> answerCommandLine(int argc, char* argv[]);

}  // namespace sorvik
