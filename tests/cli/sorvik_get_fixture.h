// The fixture of the tests that run the real sorvik-get against loopback
// sites: a scratch folder with "out" in it, the site and its request log.
// Header-only.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "media_site.h"

namespace sorvik {

// Stops the server when it goes out of scope: declared after the locals that
// a test's handlers use, it ends the server's threads before those locals go.
struct StopServerFirst {
  test::LoopbackServer& server;
  ~StopServerFirst() { server.stop(); }
};

class SorvikGet : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loopback requests must not go to a proxy named in the environment.
    setenv("no_proxy", "*", 1);
    setenv("NO_PROXY", "*", 1);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_scratch = std::filesystem::path(::testing::TempDir()) /
                (std::string("sorvik-get-") + info->name() + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(m_scratch);
    std::filesystem::create_directories(m_scratch / "out");
  }
  void TearDown() override { std::filesystem::remove_all(m_scratch); }

  std::filesystem::path out() const { return m_scratch / "out"; }

  test::Finished run(const std::vector<std::string>& args, const std::string& input = {},
                     const std::string& program = SORVIK_GET_PROGRAM) {
    test::Child child(program, args, m_scratch.string(), input);
    auto finished = child.wait();
    if (!finished) throw std::runtime_error("sorvik-get did not end within its time");
    return *finished;
  }

  std::string write(const std::string& name, const std::string& text) {
    const std::filesystem::path path = m_scratch / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  // A copy of the program in a folder of its own, with `helper` (when
  // given) beside it as its audio helper.
  std::filesystem::path programCopy(const std::string& helper) {
    const std::filesystem::path folder = m_scratch / "bin";
    std::filesystem::create_directories(folder);
    // Copied beside and renamed into place: the copy of the last row may
    // still count as running for a moment after it ended, and a program
    // that runs cannot be written over (ETXTBSY).
    std::filesystem::copy_file(SORVIK_GET_PROGRAM, folder / "sorvik-get.new",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(folder / "sorvik-get.new", folder / "sorvik-get");
    std::filesystem::remove(folder / "sorvik-audio");
    if (!helper.empty()) std::filesystem::copy_file(helper, folder / "sorvik-audio");
    return folder / "sorvik-get";
  }

  std::string fileText(const std::string& name) const { return test::slurp((out() / name).string()); }

  // Serves the play page `pagePath` titled `title` whose media is `mediaPath`
  // with `bytes`, both logged.
  void serveSong(const std::string& pagePath, const std::string& title, const std::string& mediaPath,
                 const std::string& bytes) {
    m_site.server().Get(pagePath, [=, this](const httplib::Request& request, httplib::Response& response) {
      m_log.add(request);
      response.set_content(test::playPageHtml(title, m_site.url(mediaPath)), "text/html");
    });
    m_site.server().Get(mediaPath,
                        [this, bytes](const httplib::Request& request, httplib::Response& response) {
                          m_log.add(request);
                          response.set_content(bytes, "application/octet-stream");
                        });
  }

  // Serves the play page /play/1.html titled "a" whose media is `mediaPath`
  // with `bytes` and `etag`, in pieces of at most `piece` bytes: the first
  // answer breaks off at `cutAt`, later ones are whole, with httplib's own
  // handling of Range. The media requests are logged.
  void serveSongCutOnce(const std::string& mediaPath, const std::string& bytes, std::size_t cutAt,
                        std::size_t piece, const std::string& etag) {
    m_site.server().Get("/play/1.html", [=, this](const httplib::Request&, httplib::Response& response) {
      response.set_content(test::playPageHtml("a", m_site.url(mediaPath)), "text/html");
    });
    const auto body = std::make_shared<const std::string>(bytes);
    const auto cut = std::make_shared<std::atomic<bool>>(true);
    m_site.server().Get(mediaPath, [=, this](const httplib::Request& request, httplib::Response& response) {
      m_log.add(request);
      const bool cutThis = cut->exchange(false);
      response.set_header("ETag", etag);
      response.set_content_provider(body->size(), "audio/flac",
                                    [=](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                      if (cutThis && offset >= cutAt) return false;
                                      return sink.write(body->data() + offset, std::min(length, piece));
                                    });
    });
  }

  std::filesystem::path m_scratch;
  test::LoopbackServer m_site;
  test::RequestLog m_log;
};

}  // namespace sorvik
