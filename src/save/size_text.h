// How both front ends write an amount of bytes. No Qt here.
#pragma once

#include <string>

namespace sorvik {

// "17 B", "812.0 KiB", "1.5 MiB", "2.3 GiB", "4.0 TiB": binary units (of
// 1024), named as such, one decimal from KiB on; whole bytes below 1 KiB.
// Rates are written the same way, so `bytes` may have a fraction.
std::string sizeText(double bytes);

}  // namespace sorvik
