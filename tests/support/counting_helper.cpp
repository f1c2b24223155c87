// The real audio helper behind a log: appends its process id to the file
// SORVIK_HELPER_LOG names, then becomes the real helper (SORVIK_AUDIO_HELPER,
// built in) with the same process id. The tests count the helpers a run
// started, and which of them are still there, by this log.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int, char** argv) {
  if (const char* log = std::getenv("SORVIK_HELPER_LOG")) {
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    const std::string line = std::to_string(::getpid()) + "\n";
    if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
    ::close(fd);
  }
  char helper[] = SORVIK_AUDIO_HELPER;
  argv[0] = helper;
  ::execv(helper, argv);
  return 1;
}
