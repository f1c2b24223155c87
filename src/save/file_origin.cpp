/*
 * Strips the user name, password and login options from a download's address and its referrer,
 * then stores both as extended attributes of the open file.
 */
#include "save/file_origin.h"

#include <curl/curl.h>
#include <sys/xattr.h>

#include <memory>

namespace sorvik {

std::string addressToRecord(const std::string& url) {
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parts(curl_url(), curl_url_cleanup);
  // An address libcurl cannot read is not kept: what it holds cannot be told apart.
  if (!parts || curl_url_set(parts.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  for (const CURLUPart secret : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS}) {
    char* part = nullptr;
    if (curl_url_get(parts.get(), secret, &part, 0) != CURLUE_OK) continue;
    curl_free(part);
    // A null value removes the part from the handle, so the address read back below is put
    // together without it.
    curl_url_set(parts.get(), secret, nullptr, 0);
  }
  char* kept = nullptr;
  if (curl_url_get(parts.get(), CURLUPART_URL, &kept, 0) != CURLUE_OK) return {};
  std::string recorded(kept);
  curl_free(kept);
  return recorded;
}

SystemResult<void> recordOrigin(int fd, const std::string& origin, const std::string& referrer) {
  const std::string originText = addressToRecord(origin);
  const std::string referrerText = addressToRecord(referrer);
  // An address that came out empty is still stored, with length zero. If the second call fails,
  // the first attribute stays set.
  if (::fsetxattr(fd, kOriginAttribute, originText.data(), originText.size(), 0) != 0 ||
      ::fsetxattr(fd, kReferrerAttribute, referrerText.data(), referrerText.size(), 0) != 0)
    return SystemError::last();
  return {};
}

}  // namespace sorvik
