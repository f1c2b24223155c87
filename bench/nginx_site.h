// nginx, from Debian's package, serving a folder on a loopback port for the
// download benchmark, configured as a site tuned for many downloads would
// be: 4 worker processes, connections kept without a limit on their
// requests, an open-file cache and sendfile. The configuration is written in
// a scratch folder of its own; nginx runs as a child in the foreground and
// is stopped with the object.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace sorvik::bench {

class NginxSite {
 public:
  // Serves `root`, its configuration and logs in `scratch`; null when nginx
  // is not installed or does not answer within a few seconds (why is said
  // on stderr).
  static std::unique_ptr<NginxSite> start(const std::filesystem::path& root,
                                          const std::filesystem::path& scratch);
  ~NginxSite();
  NginxSite(const NginxSite&) = delete;
  NginxSite& operator=(const NginxSite&) = delete;

  // "http://127.0.0.1:PORT" followed by `path`.
  std::string url(std::string_view path) const;

 private:
  NginxSite(pid_t pid, int port) : m_pid(pid), m_port(port) {}

  pid_t m_pid;
  int m_port;
};

}  // namespace sorvik::bench
