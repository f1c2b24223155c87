#include "net/announced_length.h"

#include <limits>

#include "net/fetch_cancel.h"
#include "net/http_get.h"

namespace sorvik {

namespace {

// Keeps what the head announced and ends the transfer there: the body is
// not wanted.
class HeadOnly final : public BodyReceiver {
 public:
  explicit HeadOnly(FetchCancel& stop) : m_stop(stop) {}
  void expect(std::size_t bytes, std::string_view contentType) override {
    if (bytes > 0) m_file.length = bytes;
    m_file.contentType = std::string(contentType);
    m_stop.cancel();
  }
  void receive(std::span<const std::uint8_t>) override {}
  AnnouncedFile take() { return std::move(m_file); }

 private:
  FetchCancel& m_stop;
  AnnouncedFile m_file;
};

}  // namespace

AnnouncedFile announcedFile(std::string_view url, const FetchOptions& options, FetchCancel& cancel) {
  HeadOnly head(cancel);
  FetchOptions unbounded = options;
  // The announced length is only read, never received: no cap applies to it.
  unbounded.maxBodyBytes = std::numeric_limits<std::size_t>::max();
  const HttpTransfer transfer = httpTransfer(url, unbounded, head, &cancel);
  AnnouncedFile file = head.take();
  file.status = transfer.status;
  return file;
}

}  // namespace sorvik
