#include "loopback_server.h"

#include <chrono>
#include <stdexcept>

namespace sorvik::test {

LoopbackServer::LoopbackServer() {
  // One request per connection: an idle keep-alive connection (the web engine
  // keeps them) would otherwise hold stop() for the keep-alive time-out.
  m_server.set_keep_alive_max_count(1);
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::start() {
  m_port = m_server.bind_to_any_port("127.0.0.1");
  if (m_port < 0) throw std::runtime_error("loopback server: cannot bind 127.0.0.1");
  m_thread = std::thread([this] { m_server.listen_after_bind(); });
  // stop() only reaches a server that is running: wait until it is.
  while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackServer::stop() {
  if (m_thread.joinable()) {
    m_server.stop();
    m_thread.join();
  }
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

}  // namespace sorvik::test
