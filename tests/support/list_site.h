// The loopback site of the song list tests: list pages in GBK, as the real
// site's are, that link to play pages, one list over two pages, play pages
// whose media arrive at once, stall halfway or are missing, one song video
// with real audio, and a play page without media that links to songs.
// Header-only (link ICU::uc, for GBK).
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "file_bytes.h"
#include "gbk_text.h"
#include "loopback_server.h"
#include "play_site.h"

namespace sorvik::test {

// The songs whose media are real videos: one with audio, one without.
inline constexpr int kAudioSong = 700;
inline const QString kAudioSongTitle = QStringLiteral("晨光小调 - 林小雨 - Sorvik示例站");
inline constexpr int kSilentSong = 701;
// Songs 100 to 199 send half of their media, then nothing until released.
inline constexpr int kFirstStalledSong = 100;
inline constexpr int kStalledMediaBytes = 2000;
// A play page that is not there, and one whose media is not.
inline constexpr int kMissingPageSong = 404;
inline constexpr int kMissingMediaSong = 500;
// A play page without media that links to two songs.
inline constexpr int kPageWithoutMedia = 900;
// A play page that answers only once released.
inline constexpr int kHangingPageSong = 300;

// A song as a list page links to it.
struct SongLink {
  int song;
  QString text;  // the link's text, as the page holds it (markup allowed)
};

class ListSite {
 public:
  // Serves `songVideo` as the media of kAudioSong, `silentVideo` as that of
  // kSilentSong.
  ListSite(std::string songVideo, std::string silentVideo)
      : m_songVideo(std::move(songVideo)), m_silentVideo(std::move(silentVideo)) {
    auto& http = m_server.server();
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(m_seenLock);
      m_seen.push_back(req.path);
      return httplib::Server::HandlerResponse::Unhandled;
    });
    http.Get("/home", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<!DOCTYPE html><title>home</title><p>home</p>", "text/html");
    });
    http.Get(R"(/list/(\w[\w-]*)\.html)", [this](const httplib::Request& req, httplib::Response& res) {
      serveList(req.matches[1].str(), res);
    });
    http.Get(R"(/play/id_(\d+)\.html)", [this](const httplib::Request& req, httplib::Response& res) {
      servePlayPage(std::stoi(req.matches[1].str()), res);
    });
    http.Get(R"(/works/(\d+)\.mp4)", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(media(std::stoi(req.matches[1].str())), "video/mp4");
    });
    http.Get("/works/song.mp4", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(m_songVideo, "video/mp4");
    });
    http.Get("/works/silent.mp4", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(m_silentVideo, "video/mp4");
    });
    http.Get(R"(/works/stalled/(\d+)\.mp4)", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string bytes = media(std::stoi(req.matches[1].str()), kStalledMediaBytes);
      res.set_content_provider(bytes.size(), "video/mp4",
                               [this, bytes](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset == 0) return sink.write(bytes.data(), bytes.size() / 2);
                                 while (!m_release)
                                   std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                 return false;
                               });
    });
    http.Get("/works/missing.mp4", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    m_server.start();
  }
  ~ListSite() {
    m_release = true;
    m_server.stop();
  }

  QString url(const std::string& path) const { return QString::fromStdString(m_server.url(path)); }
  QString playPageUrl(int song) const { return url("/play/id_" + std::to_string(song) + ".html"); }
  QString mediaUrl(int song) const { return url(mediaPath(song)); }

  // The title of song `song`'s play page, which names its file.
  static QString title(int song) {
    return song == kAudioSong ? kAudioSongTitle : QStringLiteral("歌曲%1 - 歌手甲 - 示例站").arg(song);
  }
  // The bytes of its media (the real videos aside).
  static std::string media(int song, std::size_t size = 0) {
    return patterned(size ? size : 64 * 1024 + std::size_t(song) * 7, unsigned(song));
  }

  // Stalled media, the hanging play page and the next page that never
  // comes stay so from now on, until release().
  void holdStalledMedia() { m_release = false; }
  void release() { m_release = true; }

  // Whether `path` was asked for.
  bool seen(const std::string& path) const {
    std::lock_guard lock(m_seenLock);
    return std::find(m_seen.begin(), m_seen.end(), path) != m_seen.end();
  }

 private:
  static std::string mediaPath(int song) {
    if (song == kAudioSong) return "/works/song.mp4";
    if (song == kSilentSong) return "/works/silent.mp4";
    if (song == kMissingMediaSong) return "/works/missing.mp4";
    if (song >= kFirstStalledSong && song < kFirstStalledSong + 100)
      return "/works/stalled/" + std::to_string(song) + ".mp4";
    return "/works/" + std::to_string(song) + ".mp4";
  }

  static void serveGbk(httplib::Response& res, const QString& page) {
    res.set_content(gbk(page), "text/html; charset=GBK");
  }

  // A list page: its songs' links, and a link to `next` when given.
  static QString listPage(const std::vector<SongLink>& songs, const QString& next = {}) {
    QString page = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"gbk\"><title>歌手甲的歌曲</title>"
        "</head><body><a href=\"/home\">首页</a><ul>\r\n");
    for (const SongLink& link : songs)
      page +=
          QStringLiteral("<li><a href=\"/play/id_%1.html\">%2</a></li>\r\n").arg(link.song).arg(link.text);
    page += QStringLiteral("</ul>");
    if (!next.isEmpty()) page += QStringLiteral("<a href=\"%1\">下一页</a>").arg(next);
    return page + QStringLiteral("</body></html>\r\n");
  }
  static std::vector<SongLink> numbered(int first, int count) {
    std::vector<SongLink> songs;
    for (int song = first; song < first + count; ++song)
      songs.push_back({song, QStringLiteral("第%1首").arg(song)});
    return songs;
  }

  void serveList(const std::string& name, httplib::Response& res) {
    if (name == "five")
      return serveGbk(res, listPage({{1, QStringLiteral("第一首")},
                                     {2, QStringLiteral("第二首")},
                                     // Shown as written, never as markup.
                                     {3, QStringLiteral("&lt;b&gt;第三首&lt;/b&gt;")},
                                     {4, QStringLiteral("第四首")},
                                     {5, QStringLiteral("第五首")}}));
    if (name == "two") return serveGbk(res, listPage(numbered(11, 2), QStringLiteral("/list/two-2.html")));
    if (name == "two-2") return serveGbk(res, listPage(numbered(13, 2)));
    if (name == "gone-next")
      return serveGbk(res, listPage(numbered(11, 2), QStringLiteral("/list/gone.html")));
    if (name == "stalled") return serveGbk(res, listPage(numbered(kFirstStalledSong, 5)));
    if (name == "hanging") return serveGbk(res, listPage({{kHangingPageSong, QStringLiteral("等不到")}}));
    if (name == "thousand") return serveGbk(res, listPage(numbered(1000, 1000)));
    if (name == "audio")
      return serveGbk(
          res, listPage({{kAudioSong, QStringLiteral("晨光小调")}, {kSilentSong, QStringLiteral("无声")}}));
    if (name == "faults")
      return serveGbk(res, listPage({{kMissingPageSong, QStringLiteral("没有播放页")},
                                     {kMissingMediaSong, QStringLiteral("没有媒体")},
                                     {1, QStringLiteral("第一首")}}));
    // Its next page never answers, until released.
    if (name == "slow-next")
      return serveGbk(res, listPage(numbered(1, 2), QStringLiteral("/list/never.html")));
    if (name == "never") {
      while (!m_release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return serveGbk(res, listPage(numbered(3, 1)));
    }
    res.status = 404;
  }

  void servePlayPage(int song, httplib::Response& res) {
    if (song == kHangingPageSong)
      while (!m_release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (song == kMissingPageSong) {
      res.status = 404;
      res.set_content(kNotFoundPage.toStdString(), "text/html");
    } else if (song == kPageWithoutMedia) {
      serveGbk(res, playPage(QStringLiteral("没有媒体"), QString()) +
                        QStringLiteral("<a href=/play/id_1.html>一</a><a href=/play/id_2.html>二</a>"));
    } else {
      serveGbk(res,
               playPage(title(song), worksScript(QString::fromStdString(m_server.url(mediaPath(song))))));
    }
  }

  LoopbackServer m_server;
  std::string m_songVideo;
  std::string m_silentVideo;
  std::atomic<bool> m_release{true};
  mutable std::mutex m_seenLock;
  std::vector<std::string> m_seen;
};

}  // namespace sorvik::test
