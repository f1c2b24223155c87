// A failed transfer's reason in Chinese, for the messages of sorvik-get.
#pragma once

#include <curl/curl.h>

#include <string>

namespace sorvik::cli {

// The reason in words for libcurl's `code`, followed by libcurl's own text
// (`detail`, English) in brackets when there is one.
std::string fetchFailureText(CURLcode code, const std::string& detail);

}  // namespace sorvik::cli
