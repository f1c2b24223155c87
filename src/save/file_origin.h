// Where a saved file came from, on the file itself: the extended attributes
// "user.xdg.origin.url" (the media address) and "user.xdg.referrer.url" (its
// play page), the freedesktop names that file managers show. Both front ends
// write them on every file they save.
#pragma once

#include <string>

#include "save/system_result.h"

namespace sorvik {

inline constexpr const char* kOriginAttribute = "user.xdg.origin.url";
inline constexpr const char* kReferrerAttribute = "user.xdg.referrer.url";

// `url` as an attribute keeps it: without a user name, password or login
// options, which anyone who can read the file could otherwise see. An
// address libcurl cannot read is kept as empty.
std::string addressToRecord(const std::string& url);

// Writes both attributes (as addressToRecord keeps the addresses) on the open
// file `fd`; fails when the file system refuses, e.g. with ENOTSUP where it
// has no user attributes.
SystemResult<void> recordOrigin(int fd, const std::string& origin, const std::string& referrer);

}  // namespace sorvik
