// A loopback site of play pages and media files for the sorvik-get tests,
// with a log of the requests it saw. Header-only.
#pragma once

#include <httplib.h>
#include <sys/xattr.h>
#include <unicode/ucnv.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "loopback_server.h"

namespace sorvik::test {

// Bytes that look random and differ for every seed, so that a file with a
// piece missing, repeated or swapped with another's does not compare equal.
inline std::string noiseBytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// UTF-8 `text` in GBK, the code page of the site's pages (ICU's converter);
// throws for a character that GBK lacks.
inline std::string gbk(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* utf8 = ucnv_open("UTF-8", &status);
  UConverter* gbk = ucnv_open("GBK", &status);
  std::string bytes(text.size() * 2 + 16, '\0');
  char* target = bytes.data();
  const char* source = text.data();
  ucnv_setFromUCallBack(gbk, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_convertEx(gbk, utf8, &target, bytes.data() + bytes.size(), &source, text.data() + text.size(), nullptr,
                 nullptr, nullptr, nullptr, true, true, &status);
  ucnv_close(utf8);
  ucnv_close(gbk);
  if (U_FAILURE(status)) throw std::runtime_error("not GBK text");
  bytes.resize(static_cast<std::size_t>(target - bytes.data()));
  return bytes;
}

// A play page that carries `mediaUrl` behind "worksUrl" the way the site's
// pages do, in a script after the title; no <title> when `title` is empty.
// ASCII, or GBK for a title made with gbk().
inline std::string playPageHtml(const std::string& title, const std::string& mediaUrl) {
  const std::string head = title.empty() ? "" : "<title>" + title + "</title>";
  return "<html><head>" + head + "</head><body>\n<script>\nvar song = {\n  worksUrl:\"" + mediaUrl +
         "\",\n  singer:\"x\"\n};\n</script></body></html>\n";
}

// What one request carried.
struct SeenRequest {
  std::string path;
  std::string range;   // the Range header, empty when none
  std::string cookie;  // the Cookie header, empty when none
  // The If-Range header, empty when none.
  std::string ifRange;
};

class RequestLog {
 public:
  void add(const httplib::Request& request) {
    std::lock_guard lock(m_mutex);
    m_seen.push_back({request.path, request.get_header_value("Range"), request.get_header_value("Cookie"),
                      request.get_header_value("If-Range")});
  }
  std::vector<SeenRequest> seen() const {
    std::lock_guard lock(m_mutex);
    return m_seen;
  }
  std::vector<SeenRequest> seenFor(const std::string& path) const {
    std::vector<SeenRequest> matching;
    for (const SeenRequest& request : seen())
      if (request.path == path) matching.push_back(request);
    return matching;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<SeenRequest> m_seen;
};

// The extended attribute `name` of the file at `path`; std::nullopt when it
// has none.
inline std::optional<std::string> attributeOf(const std::filesystem::path& path, const char* name) {
  char value[4096];
  const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
  if (size < 0) return std::nullopt;
  return std::string(value, static_cast<std::size_t>(size));
}

inline void setAttribute(const std::filesystem::path& path, const char* name, const std::string& value) {
  if (::setxattr(path.c_str(), name, value.data(), value.size(), 0) != 0)
    throw std::runtime_error("cannot set " + std::string(name) + " on " + path.string());
}

// The names of the files in `dir`.
inline std::set<std::string> filesIn(const std::filesystem::path& dir) {
  std::set<std::string> names;
  if (!std::filesystem::exists(dir)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

}  // namespace sorvik::test
