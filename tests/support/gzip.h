// gzip bodies for tests of content decoding, small pages and bombs alike
// (a body of one repeated byte shrinks about a thousandfold). Header-only.
#pragma once

#include <httplib.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace sorvik::test {

inline std::string gzipped(std::string_view data) {
  std::string out;
  httplib::detail::gzip_compressor compressor;
  const bool ok = compressor.compress(data.data(), data.size(), true, [&](const char* chunk, size_t n) {
    out.append(chunk, n);
    return true;
  });
  if (!ok) throw std::runtime_error("gzip failed");
  return out;
}

}  // namespace sorvik::test
