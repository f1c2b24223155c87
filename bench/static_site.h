// A small static HTTP/1.1 server on 127.0.0.1 for the download benchmark:
// every answer is built before the runs (its status line, headers and body),
// and a request costs a read, a lookup and one write. Connections are kept
// for many requests; each is served by one thread of a fixed pool, with
// blocking reads and writes.
//
// Why not cpp-httplib, as the tests use: it parses every request into maps,
// matches routes by regular expression and polls before each read. On 10,000
// small files over loopback it was the limit for every side - curl --parallel
// took the same time at 8, 16, 24 and 48 connections - so the sides were
// comparing the server's speed, not theirs.
//
// GET and HEAD are answered, with a single "bytes=A-B" range honoured (206)
// for the peers that split a large file; anything else is 404, 405, 416 or
// 400. "Connection: close" and HTTP/1.0 get the connection closed after the
// answer; an idle connection is closed after a few seconds.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sorvik::bench {

// One answer, shared by every request for it.
struct StaticAnswer {
  StaticAnswer(std::string contentType, std::shared_ptr<const std::string> body);

  std::string contentType;
  std::shared_ptr<const std::string> body;
  std::string head;  // of the whole body, 200, keep-alive
};

class StaticSite {
 public:
  // The answer for a path (without its query), or null for 404. Called on
  // the serving threads, all at once.
  using Route = std::function<std::shared_ptr<const StaticAnswer>(std::string_view path)>;

  // Listens on a free port; serves with `threads` threads.
  StaticSite(Route route, int threads);
  // Closes every connection and waits for the threads.
  ~StaticSite();
  StaticSite(const StaticSite&) = delete;
  StaticSite& operator=(const StaticSite&) = delete;

  // "http://127.0.0.1:PORT" followed by `path`.
  std::string url(std::string_view path) const;

  // Connections accepted and requests answered since the last call.
  std::pair<std::size_t, std::size_t> takeCounts();

 private:
  void serveConnections();
  void serve(int connection);

  Route m_route;
  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::atomic<std::size_t> m_accepted{0};
  std::atomic<std::size_t> m_requests{0};
  std::mutex m_openMutex;
  std::set<int> m_open;  // connections being served, shut down at the end
  std::vector<std::thread> m_threads;
};

}  // namespace sorvik::bench
