#include "browser/engine_environment.h"

#include <unistd.h>

#include <cstdlib>

namespace sorvik {

void prepareEngineEnvironment() {
  if (::geteuid() == 0) {
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  }
}

}  // namespace sorvik
