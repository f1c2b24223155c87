// Where a downloaded file came from, kept on the file itself in extended
// attributes: "user.xdg.origin.url" (the media address) and
// "user.xdg.referrer.url" (its play page), the freedesktop names that file
// managers show, on every saved file and every ".part"; and, on a ".part"
// only, the server's validators in "user.sorvik.validators", so that it is
// continued only from the same address and the same version of the file.
// A file system without user extended attributes keeps no record: nothing
// there can be continued or recognised.
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>

#include "save/file_origin.h"
#include "save/system_result.h"

namespace sorvik {

// What tells one version of a file from another: a strong ETag or a
// Last-Modified date (either may be empty), and the whole length (-1 when
// unknown).
struct Validators {
  std::string etag;
  std::string lastModified;
  curl_off_t length = -1;

  bool operator==(const Validators&) const = default;
};

inline constexpr const char* kValidatorsAttribute = "user.sorvik.validators";

struct ResumeRecord {
  std::string origin;    // the media address
  std::string referrer;  // the play page
  Validators validators;
};

// The validators as the attribute holds them: "etag: …", "last-modified: …"
// and "length: N" lines, the empty ones left out. parseValidators reads what
// formatValidators wrote; a line it does not know is skipped.
std::string formatValidators(const Validators& validators);
Validators parseValidators(std::string_view text);

// Writes the whole record on the open file `fd` (its addresses as
// addressToRecord keeps them); fails when the file system refuses, e.g. with
// ENOTSUP where it has no user attributes.
SystemResult<void> writeResumeRecord(int fd, const ResumeRecord& record);
// The record of the open file `fd`; std::nullopt when it has no origin.
std::optional<ResumeRecord> readResumeRecord(int fd);
// Marks the complete file `fd`: its origin and its page (of this run; a
// continued ".part" may have come from another page), the validators gone.
// Quietly nothing where the file system keeps no attributes.
void recordSaved(int fd, const std::string& origin, const std::string& referrer);

// The media address recorded on the file at `path` (not followed when a
// symbolic link); std::nullopt when there is none. Compare it with
// addressToRecord of an address.
std::optional<std::string> recordedOrigin(const std::string& path);
// The play page recorded on the file at `path` in the same way; std::nullopt
// when there is none.
std::optional<std::string> recordedReferrer(const std::string& path);

}  // namespace sorvik
