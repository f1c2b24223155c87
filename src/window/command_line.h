// The window program's command line: --help and --version answer on standard
// output instead of opening the window, --verbose lets the web engine speak,
// and one address opens instead of the home page. Read before the
// application object exists, so that it works without a display.
#pragma once

#include <QString>
#include <optional>

namespace sorvik {

struct WindowCommandLine {
  // The exit status when the command line was answered (--help, --version:
  // 0) or refused (2, with the reason on standard error); std::nullopt when
  // the window is to open.
  std::optional<int> exitStatus;
  bool verbose = false;  // --verbose: the engine's own messages are printed
  QString address;       // the page to open instead of the home page; empty: none
};

// Qt's own options (-platform offscreen, -style ..., with their values) are
// passed over: the application object reads them.
WindowCommandLine readCommandLine(int argc, char* argv[]);

// A typed address as a browser's address bar completes it: without a scheme
// ("www.example.com") it becomes http; one with a scheme, a blank one and one
// that reads as a local path (which does not become a file: address) stay
// exactly as typed.
QString completedAddress(const QString& typed);

}  // namespace sorvik
