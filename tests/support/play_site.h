// The loopback site of the window's parse tests: play pages in GBK, as the
// real site's are, their media, pages that fail, one that answers late, and a
// server that never answers. It notes every request it sees. Header-only
// (link ICU::uc, for GBK).
#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "file_bytes.h"
#include "gbk_text.h"
#include "loopback_server.h"
#include "raw_server.h"

namespace sorvik::test {

// What /play/gone.html answers with, besides its 404.
const QString kNotFoundPage = QStringLiteral("<html><body>Not Found</body></html>");

// A play page as the site writes it: the media address in the page's script,
// behind the key, in double quotes and followed by a comma. `script` replaces
// the whole script when given.
inline QString playPage(const QString& title, const QString& script) {
  return QStringLiteral(
             "<!DOCTYPE html>\r\n<html><head><meta charset=\"gbk\"><title>%1</title></head>\r\n"
             "<body><h1>歌曲：春天里的歌</h1><p>演唱：无名歌手</p>\r\n<script>%2</script>\r\n</body></"
             "html>\r\n")
      .arg(title, script);
}
inline QString worksScript(const QString& mediaAddress) {
  return QStringLiteral("var works = {title:\"春天里的歌\",worksUrl:\"%1\",singer:\"无名歌手\"};")
      .arg(mediaAddress);
}

// A request as the server saw it.
struct Seen {
  std::string method;
  std::string path;
  std::string contentType;
  std::string userAgent;
  std::string cookie;
};

class PlaySite {
 public:
  // Starts both servers.
  PlaySite() {
    auto& http = m_server.server();
    // Noted before the answer goes out: a synchronous fetch that has its answer
    // finds its request here.
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(m_seenLock);
      m_seen.push_back({req.method, req.path, req.get_header_value("Content-Type"),
                        req.get_header_value("User-Agent"), req.get_header_value("Cookie")});
      return httplib::Server::HandlerResponse::Unhandled;
    });
    auto serve = [](httplib::Response& res, const QString& page) {
      res.set_content(gbk(page), "text/html; charset=GBK");
    };
    http.Get("/home", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<!DOCTYPE html><title>home</title><p>home</p>", "text/html");
    });
    // Sets three cookies: one the page's script cannot see, one its script
    // sets, and one for another path, which a request for this page must not
    // carry.
    http.Get("/play/a.html", [this, serve](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "sid=s3cr3t; Path=/; HttpOnly");
      res.set_header("Set-Cookie", "works=elsewhere; Path=/works");
      serve(res, pageA());
    });
    http.Get("/play/b.html",
             [this, serve](const httplib::Request&, httplib::Response& res) { serve(res, pageB()); });
    http.Get("/play/logout.html", [serve](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "sid=; Path=/; Max-Age=0; HttpOnly");
      serve(res, playPage(QStringLiteral("logout"), QString()));
    });
    http.Get("/play/nokey.html", [this, serve](const httplib::Request&, httplib::Response& res) {
      serve(res, pageWithoutKey());
    });
    http.Get("/play/nocomma.html", [this, serve](const httplib::Request&, httplib::Response& res) {
      serve(res, pageWithoutComma());
    });
    // A play page carrying whatever media address the query names.
    // A play page whose media never answers.
    http.Get("/play/silent-media.html", [this, serve](const httplib::Request&, httplib::Response& res) {
      serve(res, playPage(QStringLiteral("无声"),
                          worksScript(QString::fromStdString(m_silent->url("/works/silent.mp4")))));
    });
    http.Get("/play/carry.html", [serve](const httplib::Request& req, httplib::Response& res) {
      serve(res, playPage(QStringLiteral("carry"),
                          worksScript(QString::fromStdString(req.get_param_value("media")))));
    });
    http.Get("/play/slow.html", [this, serve](const httplib::Request&, httplib::Response& res) {
      for (int waited = 0; !m_releaseSlowPage && waited < 2000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      serve(res, pageB());
    });
    http.Get("/works/a.mp4", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(m_mediaA, "video/mp4");
    });
    http.Get("/works/b.mp4", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(m_mediaB, "video/mp4");
    });
    http.Get("/play/gone.html", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content(kNotFoundPage.toStdString(), "text/html");
    });
    http.Get("/play/broken.html", [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
    // A page that offers a file of its own, and that file.
    http.Get("/offers-file.html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<!DOCTYPE html><title>offers</title><a id=file download href=/files/notes.zip>notes</a>",
          "text/html");
    });
    http.Get("/files/notes.zip", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(m_mediaB, "application/zip");
    });
    http.Get("/works/with space.mp4", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(m_mediaB, "video/mp4");
    });
    m_server.start();
    m_silent = std::make_unique<RawServer>(scripts::silent());
  }
  ~PlaySite() {
    m_releaseSlowPage = true;
    m_silent.reset();
    m_server.stop();
  }

  QString url(const std::string& path) const { return QString::fromStdString(m_server.url(path)); }
  QString mediaUrl(const std::string& name) const { return url("/works/" + name); }
  // Play pages as the site serves them, before encoding. Page a's script
  // also sets a cookie.
  QString pageA() const {
    return playPage(
        QStringLiteral("播放页 a"),
        worksScript(mediaUrl("a.mp4")) + QStringLiteral("document.cookie='js=fromScript; path=/';"));
  }
  QString pageWithoutKey() const {
    return playPage(QStringLiteral("没有地址"), QStringLiteral("var works = {title:\"无\"};"));
  }
  // The key, then no comma within the 250 characters from it on.
  QString pageWithoutComma() const {
    return playPage(QStringLiteral("没有逗号"), QStringLiteral("var worksUrl = \"") + QString(260, u'长') +
                                                    QStringLiteral("\"; var a = [1,2];"));
  }
  QString pageB() const { return playPage(QStringLiteral("播放页 b"), worksScript(mediaUrl("b.mp4"))); }

  const std::string& mediaA() const { return m_mediaA; }
  const std::string& mediaB() const { return m_mediaB; }
  // Accepts and never answers.
  RawServer& silent() const { return *m_silent; }
  // /play/slow.html answers once this is set (or after 20 s).
  void releaseSlowPage(bool release) { m_releaseSlowPage = release; }

  // The requests seen for `path`, oldest first.
  std::vector<Seen> seen(const std::string& path) const {
    std::lock_guard lock(m_seenLock);
    std::vector<Seen> found;
    for (const Seen& request : m_seen)
      if (request.path == path) found.push_back(request);
    return found;
  }
  void forgetSeen() {
    std::lock_guard lock(m_seenLock);
    m_seen.clear();
  }

 private:
  LoopbackServer m_server;
  std::atomic<bool> m_releaseSlowPage{false};
  std::unique_ptr<RawServer> m_silent;
  mutable std::mutex m_seenLock;
  std::vector<Seen> m_seen;
  const std::string m_mediaA = patterned(256 * 1024 + 3, 1);
  const std::string m_mediaB = patterned(128 * 1024 + 7, 2);
};

}  // namespace sorvik::test
