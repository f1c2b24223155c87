/*
 * Keeps a download's addresses and validators in extended attributes and reads them back. A record
 * is written through an open descriptor, origin and referrer first and the validators last;
 * reading takes the origin as the sign that a record exists. recordSaved() turns the record of a
 * ".part" into that of a finished file. Lookups by path serve files that are not open, and all
 * reads go through attribute().
 */
#include "save/resume_record.h"

#include <sys/types.h>
#include <sys/xattr.h>

#include <cerrno>
#include <charconv>
#include <vector>

namespace sorvik {
namespace {

// Attribute values are short; a bound keeps a forged one from growing.
constexpr std::size_t kMaxValue = 64 * 1024;

// Calls `get` with a growing buffer, as the size of the value is not known beforehand: a value of
// 1000 bytes fails with ERANGE at 256 and fits at 1024. The last try is at 65536 bytes. An empty
// value is a result; a missing attribute gives std::nullopt.
template <typename Get>
std::optional<std::string> attribute(Get get) {
  std::string value(256, '\0');
  for (;;) {
    const ssize_t got = get(value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return value;
    }
    if (errno != ERANGE || value.size() >= kMaxValue) return std::nullopt;
    value.resize(value.size() * 4);
  }
}

std::optional<std::string> fileAttribute(int fd, const char* name) {
  return attribute([&](char* data, std::size_t size) { return ::fgetxattr(fd, name, data, size); });
}

SystemResult<void> setAttribute(int fd, const char* name, std::string_view value) {
  if (::fsetxattr(fd, name, value.data(), value.size(), 0) != 0) return SystemError::last();
  return {};
}

}  // namespace

std::string formatValidators(const Validators& validators) {
  std::string text;
  if (!validators.etag.empty()) text += "etag: " + validators.etag + "\n";
  if (!validators.lastModified.empty()) text += "last-modified: " + validators.lastModified + "\n";
  // 0 is a known length and is written; only a negative one is left out.
  if (validators.length >= 0) text += "length: " + std::to_string(validators.length) + "\n";
  return text;
}

Validators parseValidators(std::string_view text) {
  Validators validators;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Splits at the first ": ", so a value may hold that pair itself.
    const auto colon = line.find(": ");
    if (colon == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, colon), value = line.substr(colon + 2);
    if (key == "etag") {
      validators.etag = value;
    } else if (key == "last-modified") {
      validators.lastModified = value;
    } else if (key == "length") {
      curl_off_t length = -1;
      const auto [at, error] = std::from_chars(value.data(), value.data() + value.size(), length);
      // The whole value must be a number: "12x" stops before the end and leaves the length at -1,
      // unknown.
      if (error == std::errc() && at == value.data() + value.size() && length >= 0)
        validators.length = length;
    }
  }
  return validators;
}

SystemResult<void> writeResumeRecord(int fd, const ResumeRecord& record) {
  SystemResult<void> written = recordOrigin(fd, record.origin, record.referrer);
  // Tried only after the addresses were written, so new validators are not stored beside an origin
  // that failed.
  if (written) written = setAttribute(fd, kValidatorsAttribute, formatValidators(record.validators));
  // Validators of an older version must not stay on the new bytes.
  if (!written) ::fremovexattr(fd, kValidatorsAttribute);
  return written;
}

std::optional<ResumeRecord> readResumeRecord(int fd) {
  auto origin = fileAttribute(fd, kOriginAttribute);
  if (!origin) return std::nullopt;
  ResumeRecord record;
  record.origin = std::move(*origin);
  // Only the origin is required; a missing referrer reads as empty and missing validators as
  // unknown.
  record.referrer = fileAttribute(fd, kReferrerAttribute).value_or("");
  record.validators = parseValidators(fileAttribute(fd, kValidatorsAttribute).value_or(""));
  return record;
}

void recordSaved(int fd, const std::string& origin, const std::string& referrer) {
  if (recordOrigin(fd, origin, referrer)) ::fremovexattr(fd, kValidatorsAttribute);
}

std::optional<std::string> recordedOrigin(const std::string& path) {
  return attribute(
      [&](char* data, std::size_t size) { return ::lgetxattr(path.c_str(), kOriginAttribute, data, size); });
}

std::optional<std::string> recordedReferrer(const std::string& path) {
  return attribute([&](char* data, std::size_t size) {
    return ::lgetxattr(path.c_str(), kReferrerAttribute, data, size);
  });
}

}  // namespace sorvik
