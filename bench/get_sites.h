// The play pages and media files of bench_get's cases, served two ways: from
// memory by the benchmark's own static server (static_site.h), and from files
// by nginx configured as a site tuned for downloads (nginx_site.h). Page i,
// titled "song<i>", names media file i behind "worksUrl"; the media files of
// a case all hold the same bytes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace sorvik::bench {

class GetSite {
 public:
  virtual ~GetSite() = default;

  // What the case names of this server end in: "" or "_nginx".
  virtual std::string suffix() const = 0;
  // Only between runs. Pages of at least `pageBytes`; no media files when
  // `media` is null.
  virtual void setCase(int files, std::shared_ptr<const std::string> media, std::size_t pageBytes) = 0;
  virtual void clear() = 0;
  virtual std::string pageUrl(int i) const = 0;
  virtual std::string mediaUrl(int i) const = 0;
  // The case's play pages on `count` list pages, each linking to its share
  // of them and to the next list page; only between runs, after setCase().
  // Only the static server has them.
  virtual void setListPages(int) {}
  // List page n, from 1 on.
  virtual std::string listUrl(int) const { return {}; }
  // Connections accepted and requests answered since the last call, where
  // the server counts them.
  virtual std::pair<std::size_t, std::size_t> takeCounts() { return {0, 0}; }
};

// The file name of media file i, as every side saves it.
std::string mediaName(int i);

std::unique_ptr<GetSite> memorySite();
// Null when nginx is not installed or does not start; its files and
// configuration go under `work`.
std::unique_ptr<GetSite> nginxSite(const std::filesystem::path& work);

}  // namespace sorvik::bench
