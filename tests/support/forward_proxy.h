// A small HTTP forward proxy on 127.0.0.1 for tests: it takes a GET in
// absolute form ("GET http://host:port/path HTTP/1.1"), logs it, sends it on
// in origin form to the host (a name of the test's own map, or an address),
// and relays the answer; one request per connection. No CONNECT: enough for
// http addresses. Header-only.
#pragma once

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "raw_server.h"

namespace sorvik::test {

class ForwardProxy {
 public:
  struct Seen {
    std::string target;              // the absolute address asked for
    std::string proxyAuthorization;  // the Proxy-Authorization header, empty when none
  };

  // `hosts` maps names to the loopback port they stand for, so that a test
  // can ask for addresses that only the proxy can reach.
  explicit ForwardProxy(std::map<std::string, int> hosts = {})
      : m_hosts(std::move(hosts)), m_listener(::socket(AF_INET, SOCK_STREAM, 0)) {
    m_port = listenOnLoopback(m_listener, 64);
    m_acceptor = std::thread([this] { acceptConnections(); });
  }
  ~ForwardProxy() { stop(); }
  ForwardProxy(const ForwardProxy&) = delete;
  ForwardProxy& operator=(const ForwardProxy&) = delete;

  int port() const { return m_port; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  std::vector<Seen> seen() const {
    std::lock_guard lock(m_mutex);
    return m_seen;
  }

  void stop() {
    m_stop = true;
    if (m_acceptor.joinable()) m_acceptor.join();
    for (std::thread& connection : m_connections) connection.join();
    m_connections.clear();
  }

 private:
  // Waits up to 20 ms for `event` on `fd`: 1 ready, 0 not yet, -1 failed.
  static int ready(int fd, short event) {
    pollfd wait{fd, event, 0};
    const int count = ::poll(&wait, 1, 20);
    if (count < 0) return -1;
    return count > 0 ? 1 : 0;
  }

  bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty() && !m_stop) {
      const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return bytes.empty();
  }

  static std::string headerValue(const std::string& head, const std::string& lowerName) {
    std::size_t start = head.find("\r\n");
    while (start != std::string::npos && start + 2 < head.size()) {
      const std::size_t end = head.find("\r\n", start + 2);
      const std::string line = head.substr(start + 2, end - start - 2);
      std::string name = line.substr(0, line.find(':'));
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (name == lowerName && line.find(':') != std::string::npos) {
        const std::size_t value = line.find_first_not_of(' ', line.find(':') + 1);
        return value == std::string::npos ? std::string() : line.substr(value);
      }
      start = end;
    }
    return {};
  }

  // Connects to `host`:`port`, a mapped name or a numeric address; -1 when not.
  int connectTo(const std::string& host, int port) {
    const auto mapped = m_hosts.find(host);
    const std::string address = mapped != m_hosts.end() ? "127.0.0.1" : host;
    if (mapped != m_hosts.end()) port = mapped->second;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const bool connected = fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) == 0;
    ::freeaddrinfo(found);
    if (!connected && fd >= 0) ::close(fd);
    return connected ? fd : -1;
  }

  void serve(int client) {
    std::string head;
    char buffer[16384];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const int state = ready(client, POLLIN);
      if (state < 0 || m_stop) return;
      if (state == 0) continue;
      const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    // "GET http://host[:port]/path HTTP/1.1"
    const std::size_t space = head.find(' ');
    const std::size_t space2 = head.find(' ', space + 1);
    const std::string target = head.substr(space + 1, space2 - space - 1);
    {
      std::lock_guard lock(m_mutex);
      m_seen.push_back({target, headerValue(head, "proxy-authorization")});
    }
    if (!target.starts_with("http://")) {
      sendAll(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    const std::size_t pathStart = target.find('/', 7);
    const std::string authority = target.substr(7, pathStart - 7);
    const std::string path = pathStart == std::string::npos ? "/" : target.substr(pathStart);
    const std::size_t colon = authority.rfind(':');
    const std::string host = authority.substr(0, colon);
    const int port = colon == std::string::npos ? 80 : std::stoi(authority.substr(colon + 1));
    const int upstream = connectTo(host, port);
    if (upstream < 0) {
      sendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    const Socket closing(upstream);
    // The request in origin form, without what was for the proxy, and one
    // request per connection.
    std::string forwarded =
        head.substr(0, space) + " " + path + head.substr(space2, head.find("\r\n") - space2);
    std::size_t start = head.find("\r\n");
    const std::size_t end = head.find("\r\n\r\n");
    while (start < end) {
      const std::size_t next = head.find("\r\n", start + 2);
      std::string line = head.substr(start + 2, next - start - 2);
      std::string lower = line;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (!lower.starts_with("proxy-") && !lower.starts_with("connection:")) forwarded += "\r\n" + line;
      start = next;
    }
    forwarded += "\r\nConnection: close\r\n\r\n";
    if (!sendAll(upstream, forwarded)) return;
    while (!m_stop) {
      const int state = ready(upstream, POLLIN);
      if (state < 0) return;
      if (state == 0) continue;
      const ssize_t got = ::recv(upstream, buffer, sizeof buffer, 0);
      if (got <= 0 || !sendAll(client, std::string_view(buffer, static_cast<std::size_t>(got)))) return;
    }
  }

  void acceptConnections() {
    while (!m_stop) {
      if (ready(m_listener.fd(), POLLIN) <= 0) continue;
      const int fd = ::accept(m_listener.fd(), nullptr, nullptr);
      if (fd < 0) continue;
      m_connections.emplace_back([this, fd] {
        const Socket socket(fd);
        serve(fd);
      });
    }
  }

  std::map<std::string, int> m_hosts;
  Socket m_listener;
  int m_port = -1;
  std::atomic<bool> m_stop{false};
  mutable std::mutex m_mutex;
  std::vector<Seen> m_seen;
  std::thread m_acceptor;
  std::vector<std::thread> m_connections;
};

}  // namespace sorvik::test
