#include "browser/engine_environment.h"

#include <unistd.h>

#include <QLoggingCategory>
#include <cstdlib>
#include <string>

namespace sorvik {

void prepareEngineEnvironment() {
  if (::geteuid() == 0) {
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  }
}

void quietEngineMessages() {
  if (!std::getenv("QT_LOGGING_RULES")) {
    // This process reads its rules before main; the engine's processes
    // inherit the environment.
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.warning=false"));
    ::setenv("QT_LOGGING_RULES", "*.info=false;*.warning=false", 1);
  }
  const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  std::string chromium = flags ? flags : "";
  if (chromium.find("--log-level") == std::string::npos) {
    // Fatal messages only.
    chromium += chromium.empty() ? "--log-level=3" : " --log-level=3";
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", chromium.c_str(), 1);
  }
}

}  // namespace sorvik
