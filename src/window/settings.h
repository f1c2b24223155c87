// The program's built-in settings. Nothing is read at run time; a build can
// set other addresses (CMake cache variables SORVIK_HOME_URL and
// SORVIK_FORUM_URL), and a test hands the window settings of its own.
#pragma once

#include <QString>

#include "net/view_source.h"

namespace sorvik {

struct WindowSettings {
  QString homePageAddress;  // a play page: start-up, Text2 and "主页"
  QString forumAddress;     // opened by the thanks line Label10
  // The bounds of the parse commands' fetch (time-outs, body size, redirects);
  // its user agent and cookies are the browser's, whatever this holds.
  FetchOptions fetchLimits{};
  // The page that start-up opens and Text2 first holds instead of the home
  // page (the program's address argument); empty: the home page.
  QString startAddress{};
};

WindowSettings builtInSettings();

}  // namespace sorvik
