// An audio helper built for another version of the frames and arguments:
// the programs refuse it after its first frame.
#include <unistd.h>

#include <string>

#include "media/audio_helper_protocol.h"

int main() {
  namespace helper = sorvik::media::helper;
  const std::string bytes =
      helper::frame(helper::Frame::Version, helper::numberPayload(helper::kVersion + 1));
  return ::write(helper::kFrameFd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) ? 0 : 1;
}
