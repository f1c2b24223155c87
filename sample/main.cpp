// sorvik-sample-site [PORT]: serves the sample site on http://127.0.0.1:PORT/
// (8642 when no port is given, a free port for 0) until it is stopped, and
// logs every request. A port that is taken is reported in Chinese and English
// and ends the program with status 1; a bad argument with status 2.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>

#include "content.h"
#include "site.h"

namespace {

constexpr int kDefaultPort = 8642;

std::optional<int> parsePort(std::string_view text) {
  int port = -1;
  // from_chars takes no leading space or plus sign, and an empty text is an error. "80a" parses as
  // 80 but stops before the end, and "-1" parses but falls to the range check, so both are
  // refused.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
    return std::nullopt;
  }
  return port;
}

// cpp-httplib says only that binding failed; a bind of our own tells why.
int bindError(int port) {
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) return errno;
  // Keeps connections left over from an earlier run from being reported as a port in use.
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int result = ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  // errno is saved before close(), which may overwrite it.
  const int error = result == 0 ? 0 : errno;
  ::close(sock);
  return error;
}

void reportBindFailure(int port) {
  const int error = bindError(port);
  if (error == EADDRINUSE) {
    std::fprintf(stderr,
                 "端口 %d 已被占用，示例网站无法启动。请关闭占用该端口的程序，或换一个端口。\n"
                 "Port %d is already in use; the sample site cannot start. Stop the program "
                 "that holds it, or choose another port.\n",
                 port, port);
  } else {
    // The trial bind can succeed where the server's failed, for example when the port was freed in
    // between. strerror(0) would then name success as the reason.
    const char* reason = error == 0 ? "unknown error" : std::strerror(error);
    std::fprintf(stderr,
                 "无法在 127.0.0.1:%d 上监听（%s），示例网站无法启动。\n"
                 "Cannot listen on 127.0.0.1:%d (%s); the sample site cannot start.\n",
                 port, reason, port, reason);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  // With more than one argument the port stays empty, which leads to the usage text just as a
  // malformed number does.
  const std::optional<int> port = argc == 1   ? std::optional<int>(kDefaultPort)
                                  : argc == 2 ? parsePort(argv[1])
                                              : std::nullopt;
  if (!port) {
    std::fprintf(stderr,
                 "用法: %s [端口]   端口为 0 到 65535，默认 %d，0 表示任选一个空闲端口\n"
                 "usage: %s [PORT]   PORT is 0 to 65535, default %d, 0 picks a free port\n",
                 argv[0], kDefaultPort, argv[0], kDefaultPort);
    return 2;
  }

  httplib::Server server;
  // Binding comes before mounting because the site needs the real port: for a requested 0 it is
  // known only now. A negative result means failure, so the report below uses the requested port.
  const int bound = sorvik::sample::bindLoopback(server, *port);
  if (bound < 0) {
    reportBindFailure(*port);
    return 1;
  }
  // An exception while the site is being set up ends the program before it answers a request.
  try {
    sorvik::sample::mountSampleSite(server, bound);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "示例网站无法启动 / the sample site cannot start: %s\n", error.what());
    return 1;
  }
  server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
    std::printf("%s %s -> %d\n", request.method.c_str(), request.path.c_str(), response.status);
    // Output to a pipe or file is buffered in blocks; without the flush, log lines would show up
    // late.
    std::fflush(stdout);
  });

  std::printf(
      "示例网站已启动 / sample site running: http://127.0.0.1:%d/\n"
      "主页 / home page:  http://127.0.0.1:%d%s\n"
      "按 Ctrl+C 停止 / press Ctrl+C to stop\n",
      bound, bound, sorvik::sample::playPath(sorvik::sample::sampleSongs().front()).c_str());
  std::fflush(stdout);
  // Blocks while the site runs, so the start message has to be printed and flushed before it.
  return server.listen_after_bind() ? 0 : 1;
}
