/*
 * Divides by 1024 until the amount is below 1024 or the unit is TiB: 1536 gives "1.5 KiB".
 */
#include "save/size_text.h"

#include <cstdio>

namespace sorvik {

std::string sizeText(double bytes) {
  static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  while (bytes >= 1024 && unit < 4) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
  return text;
}

}  // namespace sorvik
