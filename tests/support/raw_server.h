// Servers that misbehave below HTTP, for robustness tests: a raw TCP server on
// 127.0.0.1 that runs a script of the test's on every connection (answer
// nothing, stop after the headers, drip, cut the body off), a port on which
// nothing listens, and a port whose connections are never accepted.
// Header-only, so that any test program can use it without a library of its own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace sorvik::test {

// An owned socket descriptor, closed with the object.
class Socket {
 public:
  explicit Socket(int fd) : m_fd(fd) {
    if (m_fd < 0) throw std::runtime_error("socket failed");
  }
  ~Socket() { ::close(m_fd); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return m_fd; }

 private:
  int m_fd;
};

inline sockaddr_in loopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Binds `socket` to 127.0.0.1 on an ephemeral port and listens; the port.
inline int listenOnLoopback(const Socket& socket, int backlog) {
  sockaddr_in address = loopbackAddress(0);
  socklen_t length = sizeof address;
  if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.fd(), backlog) != 0 ||
      ::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  return ntohs(address.sin_port);
}

// A port on 127.0.0.1 on which nothing listens: bound once, then released,
// so a connection to it is refused.
inline int closedPort() {
  const Socket socket(::socket(AF_INET, SOCK_STREAM, 0));
  return listenOnLoopback(socket, 1);
}

// A port whose listen queue is full and never accepted from: the kernel drops
// further connection requests, so a connect to it hangs until the client's
// connect time-out.
class FullBacklog {
 public:
  FullBacklog() : m_listener(::socket(AF_INET, SOCK_STREAM, 0)) {
    m_port = listenOnLoopback(m_listener, 0);
    const sockaddr_in address = loopbackAddress(m_port);
    for (int attempt = 0; attempt < 16; ++attempt) {
      auto& filler =
          m_fillers.emplace_back(std::make_unique<Socket>(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)));
      ::connect(filler->fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
      pollfd connected{filler->fd(), POLLOUT, 0};
      if (::poll(&connected, 1, 200) == 0) return;  // unanswered: the queue is full
    }
    throw std::runtime_error("the listen queue does not fill");
  }
  int port() const { return m_port; }
  std::string url(std::string_view path = "/") const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
  }

 private:
  Socket m_listener;
  std::vector<std::unique_ptr<Socket>> m_fillers;
  int m_port = -1;
};

// Whether a server is stopping, for the waits of its connections.
class StopFlag {
 public:
  void raise() {
    {
      std::lock_guard lock(m_mutex);
      m_raised = true;
    }
    m_changed.notify_all();
  }
  bool raised() {
    std::lock_guard lock(m_mutex);
    return m_raised;
  }
  // Waits `time`; false when the flag was raised before that.
  bool sleepFor(std::chrono::milliseconds time) {
    std::unique_lock lock(m_mutex);
    return !m_changed.wait_for(lock, time, [this] { return m_raised; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_raised = false;
};

// One accepted connection, as a script sees it. Every wait ends early once
// the server stops, so that a script never holds stop() up for long.
class RawConnection {
 public:
  RawConnection(int fd, StopFlag& stop) : m_fd(fd), m_stop(stop) {}

  // Reads the request up to the blank line after its headers; false when the
  // peer closed first or the server stopped.
  bool readRequestHead() {
    m_head.clear();
    while (m_head.find("\r\n\r\n") == std::string::npos) {
      if (!waitUntil(POLLIN)) return false;
      char buffer[4096];
      const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      m_head.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }
  // What readRequestHead() read: the request line and headers.
  const std::string& requestHead() const { return m_head; }

  // Sends all of `bytes`; false once the peer has gone or the server stopped.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      if (!waitUntil(POLLOUT)) return false;
      const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // Waits `time`; false when the server stopped meanwhile.
  bool pause(std::chrono::milliseconds time) { return m_stop.sleepFor(time); }

  // Keeps the connection open, answering nothing and dropping whatever
  // arrives, until the peer closes it or the server stops.
  void holdUntilClosed() {
    char buffer[4096];
    while (waitUntil(POLLIN))
      if (::recv(m_fd, buffer, sizeof buffer, 0) <= 0) return;
  }

 private:
  // Polls in short steps; false when the server stops or the socket failed.
  bool waitUntil(short event) {
    while (!m_stop.raised()) {
      pollfd ready{m_fd, event, 0};
      const int count = ::poll(&ready, 1, 20);
      if (count < 0) return false;
      if (count > 0) return (ready.revents & (event | POLLHUP)) != 0;
    }
    return false;
  }

  int m_fd;
  StopFlag& m_stop;
  std::string m_head;
};

// A TCP server on 127.0.0.1 and an ephemeral port that runs `script` on a
// thread of its own for every connection it accepts, and closes the
// connection when the script returns. It listens from construction on.
class RawServer {
 public:
  using Script = std::function<void(RawConnection&)>;

  explicit RawServer(Script script)
      : m_script(std::move(script)), m_listener(::socket(AF_INET, SOCK_STREAM, 0)) {
    m_port = listenOnLoopback(m_listener, 64);
    m_acceptor = std::thread([this] { acceptConnections(); });
  }
  ~RawServer() { stop(); }
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return m_port; }
  // "http://127.0.0.1:PORT" followed by `path`.
  std::string url(std::string_view path = "/") const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
  }
  // Connections accepted so far.
  int connections() const { return m_accepted; }

  // Ends every script's waits and joins all threads; idempotent.
  void stop() {
    m_stop.raise();
    if (m_acceptor.joinable()) m_acceptor.join();
    for (std::thread& connection : m_connections) connection.join();
    m_connections.clear();
  }

 private:
  void acceptConnections() {
    while (!m_stop.raised()) {
      pollfd ready{m_listener.fd(), POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      const int fd = ::accept(m_listener.fd(), nullptr, nullptr);
      if (fd < 0) continue;
      ++m_accepted;
      m_connections.emplace_back([this, fd] {
        const Socket socket(fd);
        RawConnection connection(fd, m_stop);
        m_script(connection);
      });
    }
  }

  Script m_script;
  Socket m_listener;
  StopFlag m_stop;
  std::atomic<int> m_accepted = 0;
  int m_port = -1;
  std::thread m_acceptor;
  std::vector<std::thread> m_connections;  // only the acceptor adds, before stop() joins it
};

// Scripts for the usual faults. `head` is a status line and headers, ending
// in the blank line.
namespace scripts {

// Accepts and never answers, nor reads the request.
inline RawServer::Script silent() {
  return [](RawConnection& connection) { connection.holdUntilClosed(); };
}

// Reads the request, sends `response` whole and closes the connection; a
// response that promises more body than it holds is a transfer cut off.
inline RawServer::Script answer(std::string response) {
  return [response = std::move(response)](RawConnection& connection) {
    if (connection.readRequestHead()) connection.send(response);
  };
}

// Answers with `head`, then sends nothing more and keeps the connection open.
inline RawServer::Script headersThenStall(std::string head) {
  return [head = std::move(head)](RawConnection& connection) {
    if (connection.readRequestHead() && connection.send(head)) connection.holdUntilClosed();
  };
}

// Answers with `head` and a first byte of body, then one more byte every
// `interval` for as long as the peer takes them.
inline RawServer::Script drip(std::string head, std::chrono::milliseconds interval) {
  return [head = std::move(head), interval](RawConnection& connection) {
    if (!connection.readRequestHead() || !connection.send(head)) return;
    while (connection.send("x") && connection.pause(interval)) {
    }
  };
}

}  // namespace scripts

}  // namespace sorvik::test
