// A real HTTP server for tests, on 127.0.0.1 and an ephemeral port, answering
// from handlers that the test registers on server() before start().
#pragma once

#include <httplib.h>

#include <string>
#include <string_view>
#include <thread>

namespace sorvik::test {

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  httplib::Server& server() { return m_server; }

  // Binds 127.0.0.1 on a free port and serves from a thread of its own;
  // returns once the server accepts connections.
  void start();
  void stop();

  int port() const { return m_port; }
  // "http://127.0.0.1:PORT" followed by `path`.
  std::string url(std::string_view path = "/") const;

 private:
  httplib::Server m_server;
  std::thread m_thread;
  int m_port = -1;
};

}  // namespace sorvik::test
