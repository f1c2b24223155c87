#include "get_sites.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

#include "nginx_site.h"
#include "static_site.h"

namespace sorvik::bench {
namespace {

namespace fs = std::filesystem;

std::string pageText(int i, const std::string& mediaUrl, std::size_t pageBytes) {
  std::string page = "<html><head><title>song" + std::to_string(i) +
                     "</title></head><body><script>var song = {worksUrl:\"" + mediaUrl +
                     "\", singer:\"x\"};</script>";
  const std::string end = "</body></html>";
  if (page.size() + end.size() + 7 < pageBytes)
    page += "<!--" + std::string(pageBytes - page.size() - end.size() - 7, 'x') + "-->";
  return page + end;
}

// "/play/id_N.html" and "/works/songN.mp3", N one of the case's files, from
// answers made before the runs.
class MemorySite final : public GetSite {
 public:
  MemorySite() : m_server([this](std::string_view path) { return answerFor(path); }, kServerThreads) {}

  std::string suffix() const override { return ""; }
  void setCase(int files, std::shared_ptr<const std::string> media, std::size_t pageBytes) override {
    m_pages.clear();
    for (int i = 0; i < files; ++i)
      m_pages.push_back(std::make_shared<const StaticAnswer>(
          "text/html", std::make_shared<const std::string>(pageText(i, mediaUrl(i), pageBytes))));
    m_media = media ? std::make_shared<const StaticAnswer>("audio/mpeg", std::move(media)) : nullptr;
  }
  void setListPages(int count) override {
    const std::size_t songs = m_pages.size();
    const std::size_t perPage =
        (songs + static_cast<std::size_t>(count) - 1) / static_cast<std::size_t>(count);
    m_lists.clear();
    for (int n = 1; n <= count; ++n) {
      std::string html = "<html><head><title>singer, page " + std::to_string(n) + "</title></head><body><ul>";
      const std::size_t first = static_cast<std::size_t>(n - 1) * perPage;
      for (std::size_t i = first; i < std::min(songs, first + perPage); ++i)
        html +=
            "<li><a href=\"/play/id_" + std::to_string(i) + ".html\">song" + std::to_string(i) + "</a></li>";
      html += "</ul>";
      if (n < count) html += "<a href=\"/singer/" + std::to_string(n + 1) + ".html\">下一页</a>";
      m_lists.push_back(std::make_shared<const StaticAnswer>(
          "text/html; charset=utf-8", std::make_shared<const std::string>(html + "</body></html>")));
    }
  }
  std::string listUrl(int n) const override { return m_server.url("/singer/" + std::to_string(n) + ".html"); }
  void clear() override {
    m_pages.clear();
    m_lists.clear();
    m_media.reset();
  }
  std::string pageUrl(int i) const override {
    return m_server.url("/play/id_" + std::to_string(i) + ".html");
  }
  std::string mediaUrl(int i) const override { return m_server.url("/works/" + mediaName(i)); }
  std::pair<std::size_t, std::size_t> takeCounts() override { return m_server.takeCounts(); }

 private:
  // More threads than connections at once (a thread serves one connection),
  // so that none waits for another's keep-alive to run out.
  static constexpr int kServerThreads = 64;

  std::shared_ptr<const StaticAnswer> answerFor(std::string_view path) const {
    const auto numberIn = [&](std::string_view prefix,
                              std::string_view suffix) -> std::optional<std::size_t> {
      if (!path.starts_with(prefix) || !path.ends_with(suffix) ||
          path.size() <= prefix.size() + suffix.size())
        return std::nullopt;
      const std::string_view digits = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
      std::size_t n = 0;
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
      return n;
    };
    if (const auto page = numberIn("/play/id_", ".html"); page && *page < m_pages.size())
      return m_pages[*page];
    if (const auto song = numberIn("/works/song", ".mp3"); song && *song < m_pages.size()) return m_media;
    if (const auto list = numberIn("/singer/", ".html"); list && *list >= 1 && *list <= m_lists.size())
      return m_lists[*list - 1];
    return nullptr;
  }

  std::vector<std::shared_ptr<const StaticAnswer>> m_pages;
  std::vector<std::shared_ptr<const StaticAnswer>> m_lists;  // "/singer/N.html", N from 1 on
  std::shared_ptr<const StaticAnswer> m_media;
  StaticSite m_server;  // last: its threads go first
};

// The same pages and files written to a folder that nginx serves: each case
// in a folder of its own, so that nginx's open-file cache never holds a file
// of another case. The media files are links to one file.
class FolderSite final : public GetSite {
 public:
  FolderSite(fs::path root, std::unique_ptr<NginxSite> nginx)
      : m_root(std::move(root)), m_nginx(std::move(nginx)) {}
  ~FolderSite() override { clear(); }

  std::string suffix() const override { return "_nginx"; }
  void setCase(int files, std::shared_ptr<const std::string> media, std::size_t pageBytes) override {
    clear();
    m_case = "case" + std::to_string(++m_cases);
    fs::create_directories(m_root / m_case / "play");
    fs::create_directories(m_root / m_case / "works");
    for (int i = 0; i < files; ++i)
      std::ofstream(m_root / m_case / "play" / ("id_" + std::to_string(i) + ".html"), std::ios::binary)
          << pageText(i, mediaUrl(i), pageBytes);
    if (!media || files == 0) return;
    const fs::path first = m_root / m_case / "works" / mediaName(0);
    std::ofstream(first, std::ios::binary) << *media;
    for (int i = 1; i < files; ++i) fs::create_hard_link(first, m_root / m_case / "works" / mediaName(i));
  }
  void clear() override {
    if (!m_case.empty()) fs::remove_all(m_root / m_case);
    m_case.clear();
  }
  std::string pageUrl(int i) const override {
    return m_nginx->url("/" + m_case + "/play/id_" + std::to_string(i) + ".html");
  }
  std::string mediaUrl(int i) const override { return m_nginx->url("/" + m_case + "/works/" + mediaName(i)); }

 private:
  fs::path m_root;
  std::unique_ptr<NginxSite> m_nginx;
  std::string m_case;
  int m_cases = 0;
};

}  // namespace

std::string mediaName(int i) { return "song" + std::to_string(i) + ".mp3"; }

std::unique_ptr<GetSite> memorySite() { return std::make_unique<MemorySite>(); }

std::unique_ptr<GetSite> nginxSite(const fs::path& work) {
  const fs::path root = work / "nginx-root";
  fs::create_directories(root);
  auto nginx = NginxSite::start(root, work / "nginx");
  if (!nginx) return nullptr;
  return std::make_unique<FolderSite>(root, std::move(nginx));
}

}  // namespace sorvik::bench
