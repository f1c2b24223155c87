/*
 * Accepts loopback connections on a fixed pool of threads and answers HTTP requests from bodies
 * held in memory. The constructor opens the listener and starts the threads; each accepts a
 * connection, stays with it until it ends, then accepts the next, so further connections wait in
 * the listen queue while every thread is busy. For each request, serve() cuts the head out of the
 * received bytes, asks the route for an answer, applies a range and sends head and body together.
 * The threads share the set of open connections, guarded by a mutex, and atomic counters and a
 * stop flag, which the destructor uses to end them.
 */
#include "static_site.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <stdexcept>

#include "text/ascii_case.h"

namespace sorvik::bench {
namespace {

constexpr std::size_t kMaxRequestBytes = 16 * 1024;  // request line and headers
constexpr int kIdleSeconds = 5;

// `length` is the Content-Length to announce, which for HEAD differs from the bytes sent. `extra`
// must be empty or whole header lines, each with its own CRLF, because the blank line that ends
// the head follows directly.
std::string headOf(std::string_view status, std::string_view contentType, std::size_t length,
                   std::string_view extra, bool close) {
  std::string head = "HTTP/1.1 ";
  head += status;
  head += "\r\nContent-Type: ";
  head += contentType;
  head += "\r\nContent-Length: " + std::to_string(length) + "\r\nAccept-Ranges: bytes\r\n";
  head += extra;
  if (close) head += "Connection: close\r\n";
  head += "\r\n";
  return head;
}

// Writes `head` and then `body` whole; false when the peer is gone.
bool sendAll(int connection, std::string_view head, std::string_view body) {
  // sendmsg() only reads the buffers, but iovec has no const pointer, hence the casts. Gathering
  // both pieces spares copying the body behind the head.
  iovec pieces[2] = {{const_cast<char*>(head.data()), head.size()},
                     {const_cast<char*>(body.data()), body.size()}};
  iovec* next = pieces;
  int left = body.empty() ? 1 : 2;
  while (left > 0) {
    msghdr message{};
    message.msg_iov = next;
    message.msg_iovlen = static_cast<std::size_t>(left);
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE and by
    // default end the whole benchmark process.
    const ssize_t sent = ::sendmsg(connection, &message, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    auto done = static_cast<std::size_t>(sent);
    // A blocking send may still take just a part. With a head of 100 bytes, a body of 1000 and 150
    // sent, the head is passed over, 50 remain in `done`, and the next round starts 50 bytes into
    // the body with 950 left.
    while (left > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --left;
    }
    if (left > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  return true;
}

struct Range {
  std::size_t first = 0;
  std::size_t last = 0;  // inclusive
};

// The whole text must be decimal digits: an empty text, a sign, a trailing character or a value
// too large for size_t gives std::nullopt.
std::optional<std::size_t> number(std::string_view text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// A single range of "bytes=A-B", "bytes=A-" or "bytes=-N" against `size`:
// std::nullopt for a header that is not one (the whole body is sent), a
// range with first > last when it cannot be satisfied.
std::optional<Range> rangeOf(std::string_view header, std::size_t size) {
  if (!header.starts_with("bytes=")) return std::nullopt;
  header.remove_prefix(6);
  const auto dash = header.find('-');
  if (dash == std::string_view::npos || header.find(',') != std::string_view::npos) return std::nullopt;
  const auto from = number(header.substr(0, dash));
  const auto to = number(header.substr(dash + 1));
  if (!from && to) {  // the last N bytes
    // "bytes=-0" asks for no bytes, so it becomes the unsatisfiable range and gets a 416.
    if (*to == 0) return Range{1, 0};
    // Of 1000 bytes, "bytes=-200" gives 800 to 999; a suffix of 1000 or more gives the whole body,
    // from 0.
    return Range{*to >= size ? 0 : size - *to, size - 1};
  }
  if (!from || (to && *to < *from)) return std::nullopt;
  if (*from >= size) return Range{1, 0};
  // An end beyond the body is cut to its last byte: "bytes=900-5000" of 1000 bytes gives 900 to
  // 999.
  return Range{*from, to ? std::min(*to, size - 1) : size - 1};
}

std::string_view trimmed(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return value;
}

}  // namespace

// Members are initialised in the order of their declaration, so `head` can read the two before it.
// It needs `this->`, since the parameters of the same names have been moved from by then. `body`
// must not be null.
StaticAnswer::StaticAnswer(std::string contentType, std::shared_ptr<const std::string> body)
    : contentType(std::move(contentType)),
      body(std::move(body)),
      head(headOf("200 OK", this->contentType, this->body->size(), {}, false)) {}

StaticSite::StaticSite(Route route, int threads) : m_route(std::move(route)) {
  m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(m_listener, SOMAXCONN) != 0 ||
      ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("the static site cannot listen");
  // The port was left 0 for the system to choose, and getsockname() has now filled in the real
  // one. The threads start last, when the listener and route they use are ready.
  m_port = ntohs(address.sin_port);
  for (int i = 0; i < threads; ++i) m_threads.emplace_back([this] { serveConnections(); });
}

StaticSite::~StaticSite() {
  // Set before the open connections are shut down: a connection added to the set too late for that
  // loop then finds the flag set and is not served.
  m_stopping = true;
  ::shutdown(m_listener, SHUT_RDWR);  // ends the waits in accept()
  {
    const std::lock_guard lock(m_openMutex);
    for (const int connection : m_open) ::shutdown(connection, SHUT_RDWR);
  }
  // The listener is closed after the joins, so no thread can call accept on a descriptor number
  // that has been reused.
  for (std::thread& thread : m_threads) thread.join();
  ::close(m_listener);
}

std::string StaticSite::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

std::pair<std::size_t, std::size_t> StaticSite::takeCounts() {
  // Each counter is read and reset in one step, but the two are not taken together, so calls
  // between runs give the clearest figures.
  return {m_accepted.exchange(0), m_requests.exchange(0)};
}

void StaticSite::serveConnections() {
  while (!m_stopping) {
    const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // shut down
    }
    ++m_accepted;
    {
      const std::lock_guard lock(m_openMutex);
      m_open.insert(connection);
    }
    if (!m_stopping) serve(connection);
    // The lock is held over the close as well; otherwise the destructor could shut down a number
    // already closed and given to another descriptor.
    const std::lock_guard lock(m_openMutex);
    m_open.erase(connection);
    ::close(connection);
  }
}

// Answers the requests of one connection until it is closed, idle too long
// or asked to close.
void StaticSite::serve(int connection) {
  // With Nagle's algorithm off, the short last segment of an answer need not wait for the peer to
  // acknowledge earlier data.
  const int yes = 1;
  ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  // The limit applies to each recv() separately; when it runs out, recv() fails and serve()
  // returns.
  const timeval idle{kIdleSeconds, 0};
  ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
  std::string received;
  char buffer[kMaxRequestBytes];
  for (;;) {
    std::size_t end = received.find("\r\n\r\n");
    while (end == std::string::npos) {
      // Checked before each read, so `received` can reach twice the limit before a request without
      // an end is refused.
      if (received.size() > kMaxRequestBytes) {
        sendAll(connection, headOf("400 Bad Request", "text/plain", 0, {}, true), {});
        return;
      }
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;  // closed, failed, or idle too long
      received.append(buffer, static_cast<std::size_t>(got));
      end = received.find("\r\n\r\n");
    }
    const std::string request = received.substr(0, end);
    received.erase(0, end + 4);  // a pipelined request stays

    const std::string_view text = request;
    // The blank line has been cut off, so a request without headers holds no CRLF; its line then
    // runs to the end and the header loop is skipped.
    const std::size_t lineEnd = std::min(text.find("\r\n"), text.size());
    const std::string_view line = text.substr(0, lineEnd);
    const std::size_t space1 = line.find(' ');
    const std::size_t space2 = line.rfind(' ');
    if (space1 == std::string_view::npos || space2 == space1) {
      sendAll(connection, headOf("400 Bad Request", "text/plain", 0, {}, true), {});
      return;
    }
    const std::string_view method = line.substr(0, space1);
    std::string_view target = line.substr(space1 + 1, space2 - space1 - 1);
    target = target.substr(0, target.find('?'));
    // A version other than HTTP/1.1 closes the connection even if the client asks for keep-alive,
    // as the headers can only turn `close` on.
    bool close = line.substr(space2 + 1) != "HTTP/1.1";
    std::string_view rangeHeader;
    for (std::size_t at = lineEnd + 2; at < text.size();) {
      const std::size_t next = std::min(text.find("\r\n", at), text.size());
      const std::string_view header = text.substr(at, next - at);
      at = next + 2;
      const std::size_t colon = header.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string name = asciiLowered(header.substr(0, colon));
      const std::string_view value = trimmed(header.substr(colon + 1));
      if (name == "range") rangeHeader = value;
      if (name == "connection" && asciiLowered(value).find("close") != std::string::npos) close = true;
    }
    // Counts 404 and 405 answers too, but not requests refused with 400 above.
    ++m_requests;

    const bool head = method == "HEAD";
    bool sent = false;
    // The shared pointer keeps the body alive until it is sent. `target` points into `request`, so
    // a route must copy the path if it keeps it.
    const std::shared_ptr<const StaticAnswer> answer =
        method == "GET" || head ? m_route(target) : std::shared_ptr<const StaticAnswer>();
    if (method != "GET" && !head) {
      sent = sendAll(connection, headOf("405 Method Not Allowed", "text/plain", 0, {}, close), {});
    } else if (!answer) {
      sent = sendAll(connection, headOf("404 Not Found", "text/plain", 0, {}, close), {});
    } else if (const auto range = rangeOf(rangeHeader, answer->body->size())) {
      const std::size_t size = answer->body->size();
      if (range->first > range->last) {
        sent = sendAll(connection,
                       headOf("416 Range Not Satisfiable", answer->contentType, 0,
                              "Content-Range: bytes */" + std::to_string(size) + "\r\n", close),
                       {});
      } else {
        // Both ends are inclusive: 0 to 99 is 100 bytes.
        const std::size_t length = range->last - range->first + 1;
        const std::string part = headOf("206 Partial Content", answer->contentType, length,
                                        "Content-Range: bytes " + std::to_string(range->first) + "-" +
                                            std::to_string(range->last) + "/" + std::to_string(size) + "\r\n",
                                        close);
        sent =
            sendAll(connection, part,
                    head ? std::string_view() : std::string_view(*answer->body).substr(range->first, length));
      }
    } else {
      const std::string_view body = head ? std::string_view() : std::string_view(*answer->body);
      // The head built in advance carries no "Connection: close", so a connection about to close
      // needs a fresh one.
      sent = close ? sendAll(connection,
                             headOf("200 OK", answer->contentType, answer->body->size(), {}, true), body)
                   : sendAll(connection, answer->head, body);
    }
    if (!sent || close) return;
  }
}

}  // namespace sorvik::bench
