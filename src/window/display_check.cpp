/*
 * Decides before the toolkit starts whether a window could open. The platform named on the command
 * line wins over the environment, and only when it is unset or "xcb" is an X connection tried.
 * Wayland is the fallback when no platform was named.
 */
#include "window/display_check.h"

#include <xcb/xcb.h>

#include <QDir>
#include <QLibraryInfo>
#include <cstdlib>
#include <string>
#include <string_view>

namespace sorvik {
namespace {

// The value of Qt's option `name` ("-platform x", "--platform=x"), if given.
std::string optionValue(int argc, char* argv[], std::string_view name) {
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    // Two dashes are cut to one, then none, so "--platform=x" is compared as "platform=x".
    // Requiring '=' right after the name keeps "-platformtheme=x" from matching "platform".
    if (argument == "--") break;
    if (argument.starts_with("--")) argument.remove_prefix(1);
    if (!argument.starts_with('-')) continue;
    argument.remove_prefix(1);
    if (argument == name && i + 1 < argc) return argv[i + 1];
    if (argument.starts_with(name) && argument.size() > name.size() && argument[name.size()] == '=')
      return std::string(argument.substr(name.size() + 1));
  }
  return {};
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool xServerReachable(const std::string& display) {
  // A null name makes xcb read DISPLAY itself. xcb_connect returns an object even on failure, so
  // the error is asked for separately and the connection is released either way.
  xcb_connection_t* connection = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
  const bool reachable = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return reachable;
}

bool waylandPluginInstalled() {
  const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
  return !platforms.entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty();
}

}  // namespace

bool graphicalDisplayReachable(int argc, char* argv[]) {
  std::string platform = optionValue(argc, argv, "platform");
  if (platform.empty()) platform = environment("QT_QPA_PLATFORM");
  // "offscreen:size=..." or a list of fallbacks "wayland;xcb": the first one counts.
  platform = platform.substr(0, platform.find_first_of(":;"));
  if (!platform.empty() && platform != "xcb" && platform != "wayland") return true;
  if (platform == "wayland") return true;
  // Under "xcb" a failed connection is final, because the Wayland test below needs an empty
  // platform.
  if (xServerReachable(optionValue(argc, argv, "display"))) return true;
  // Without X, Wayland serves only if Qt has its plugin.
  return platform.empty() && !environment("WAYLAND_DISPLAY").empty() && waylandPluginInstalled();
}

}  // namespace sorvik
