#include "nginx_site.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

namespace sorvik::bench {
namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";
using namespace std::chrono_literals;

// A loopback port that was free a moment ago; 0 when none could be had.
int freePort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = probe >= 0 &&
                     ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  if (probe >= 0) ::close(probe);
  return bound ? ntohs(address.sin_port) : 0;
}

bool answers(int port) {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected =
      probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (probe >= 0) ::close(probe);
  return connected;
}

void writeConfig(const std::filesystem::path& file, const std::filesystem::path& root,
                 const std::filesystem::path& scratch, int port) {
  const std::string s = scratch.string();
  std::ofstream(file) << "daemon off;\n"
                      << "worker_processes 4;\n"
                      << "pid " << s << "/nginx.pid;\n"
                      << "error_log " << s << "/error.log warn;\n"
                      << "events { worker_connections 4096; }\n"
                      << "http {\n"
                      << "  access_log off;\n"
                      << "  sendfile on;\n"
                      << "  tcp_nopush on;\n"
                      << "  tcp_nodelay on;\n"
                      << "  keepalive_timeout 300s;\n"
                      << "  keepalive_requests 1000000000;\n"  // no limit that a run reaches
                      << "  open_file_cache max=20000 inactive=300s;\n"
                      << "  open_file_cache_valid 300s;\n"
                      << "  open_file_cache_min_uses 1;\n"
                      << "  open_file_cache_errors on;\n"
                      << "  types { text/html html; audio/mpeg mp3; }\n"
                      << "  default_type application/octet-stream;\n"
                      << "  client_body_temp_path " << s << "/body;\n"
                      << "  proxy_temp_path " << s << "/proxy;\n"
                      << "  fastcgi_temp_path " << s << "/fastcgi;\n"
                      << "  uwsgi_temp_path " << s << "/uwsgi;\n"
                      << "  scgi_temp_path " << s << "/scgi;\n"
                      << "  server {\n"
                      << "    listen 127.0.0.1:" << port << ";\n"
                      << "    root " << root.string() << ";\n"
                      << "  }\n"
                      << "}\n";
}

// Starts nginx in the foreground, as a child that the kernel ends with
// SIGTERM should this process die first: a benchmark killed in the middle
// leaves no server behind. -1 when it cannot.
pid_t spawn(const std::filesystem::path& scratch, const std::filesystem::path& config) {
  std::vector<std::string> args = {
      kNginx, "-p", scratch.string(), "-e", (scratch / "error.log").string(), "-c", config.string()};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;  // or -1
  // The child: only calls that are safe after fork, up to the exec.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(1);  // the parent is gone already
  const int null = ::open("/dev/null", O_RDWR);
  if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0) ::_exit(1);
  ::execv(kNginx, argv.data());
  ::_exit(127);
}

// Ends nginx: a fast shutdown, then a kill after a bound.
void stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

std::unique_ptr<NginxSite> NginxSite::start(const std::filesystem::path& root,
                                            const std::filesystem::path& scratch) {
  if (::access(kNginx, X_OK) != 0) {
    std::fprintf(stderr, "nginx is not installed (%s)\n", kNginx);
    return nullptr;
  }
  std::filesystem::create_directories(scratch);
  // Another program may take the port between its probe and nginx's bind:
  // a few tries.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int port = freePort();
    if (port == 0) break;
    const std::filesystem::path config = scratch / "nginx.conf";
    writeConfig(config, root, scratch, port);
    const pid_t pid = spawn(scratch, config);
    if (pid < 0) break;
    bool ended = false;  // see its log
    for (int wait = 0; wait < 500 && !ended; ++wait) {
      if (answers(port)) return std::unique_ptr<NginxSite>(new NginxSite(pid, port));
      ended = ::waitpid(pid, nullptr, WNOHANG) == pid;
      std::this_thread::sleep_for(10ms);
    }
    if (!ended) stop(pid);
  }
  std::fprintf(stderr, "nginx did not start; its log is %s\n", (scratch / "error.log").c_str());
  return nullptr;
}

NginxSite::~NginxSite() { stop(m_pid); }

std::string NginxSite::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

}  // namespace sorvik::bench
