// What a server says of a file before it sends it: the length and type that
// the head of its answer announces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/view_source.h"

namespace sorvik {

class FetchCancel;

struct AnnouncedFile {
  long status = 0;                      // the last answer's HTTP status; 0 when none came
  std::optional<std::uint64_t> length;  // its Content-Length, as sent (before any content decoding)
  std::string contentType;              // its Content-Type, "" without one
};

// Asks for `url` with one GET, as httpTransfer sends it with `options`, and
// abandons it as soon as the answer's head is in: what it announces, with
// none of the body kept. A failed request, or an answer without a body,
// announces nothing. `cancel` serves this transfer alone: it ends it from
// another thread, as for any fetch, and is cancelled once the head is in.
AnnouncedFile announcedFile(std::string_view url, const FetchOptions& options, FetchCancel& cancel);

}  // namespace sorvik
