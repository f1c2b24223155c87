// A real HTTP server for tests, on 127.0.0.1 and an ephemeral port, answering
// from handlers that the test registers on server() before start().
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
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

// Answers with `piece` as the start of a body of unknown length, then sends
// nothing more until `release` is set; the answer ends without its last
// chunk. For downloads that must be running when the test acts.
inline void answerThenStall(httplib::Response& response, const std::string& contentType, std::string piece,
                            const std::atomic<bool>& release) {
  response.set_chunked_content_provider(
      contentType, [piece = std::move(piece), &release](std::size_t offset, httplib::DataSink& sink) {
        if (offset == 0) {
          sink.write(piece.data(), piece.size());
          return true;
        }
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return false;
      });
}

}  // namespace sorvik::test
