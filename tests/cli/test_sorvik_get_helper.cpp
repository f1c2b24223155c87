// sorvik-get -x keeps one audio helper for the songs of a run: the real
// program and the real helper, behind a wrapper that logs the process id of
// every helper started (support/counting_helper.cpp). One helper for every
// song, started before the first video is there; a helper that ends in the
// middle of a list (killed, or past its processor time) fails that song
// only, and the next song gets a fresh one; one whose memory grew is not
// asked again; Ctrl-C while it works ends the run within a second; no
// helper outlives its run.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hostile_mp4.h"
#include "media_video.h"
#include "sorvik_get_fixture.h"

namespace sorvik {
namespace {

namespace fs = std::filesystem;
using test::Child;
using test::filesIn;
using test::Finished;
using namespace std::chrono_literals;

// Whether `condition` came to hold within `limit`, looked at every few ms.
bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

std::string songVideo() {
  sample::MediaRecipe recipe;
  recipe.muxer = "mp4";
  recipe.audioEncoder = "aac";
  recipe.videoEncoder = "libx264";
  return sample::makeMediaFile(recipe);
}

// An MP4 of `packets` one-byte AAC packets: seconds of the helper's work.
std::string slowSong(std::uint32_t packets) {
  return test::mp4::claimingFile({packets}, std::string(packets, 'x'));
}

// Song n of a list: "歌n - 林小雨 - Sorvik示例站".
std::string title(int n) { return "歌" + std::to_string(n) + " - 林小雨 - Sorvik示例站"; }
std::string audioName(int n) { return "歌" + std::to_string(n) + " - 林小雨.m4a"; }
std::string videoName(int n) { return title(n) + ".mp4"; }

class SorvikGetHelper : public SorvikGet {
 protected:
  void SetUp() override {
    SorvikGet::SetUp();
    m_helperLog = m_scratch / "helpers.log";
    setenv("SORVIK_HELPER_LOG", m_helperLog.c_str(), 1);
  }
  void TearDown() override {
    m_site.stop();
    unsetenv("SORVIK_HELPER_LOG");
    SorvikGet::TearDown();
  }

  // Serves song `n`: its play page /play/n.html and its media /works/n.mp4
  // with the bytes `media` holds when it is asked for, answered once
  // `ready` holds (at most 30 s); m_ready[n] says whether it held.
  void serveSong(int n, std::shared_ptr<std::string> media, std::function<bool()> ready = {}) {
    m_site.server().Get("/play/" + std::to_string(n) + ".html", [this, n](const httplib::Request&,
                                                                          httplib::Response& response) {
      response.set_content(test::playPageHtml(test::gbk(title(n)), mediaUrl(n)), "text/html");
    });
    m_site.server().Get("/works/" + std::to_string(n) + ".mp4",
                        [this, n, media, ready](const httplib::Request&, httplib::Response& response) {
                          m_ready[static_cast<std::size_t>(n)] = !ready || waitFor(ready);
                          response.set_content(*media, "video/mp4");
                        });
  }
  std::string pageUrl(int n) const { return m_site.url("/play/" + std::to_string(n) + ".html"); }
  std::string mediaUrl(int n) const { return m_site.url("/works/" + std::to_string(n) + ".mp4"); }

  // The helpers started so far, in the order they started.
  std::vector<pid_t> helpers() const {
    std::ifstream log(m_helperLog);
    std::vector<pid_t> pids;
    for (pid_t pid = 0; log >> pid;) pids.push_back(pid);
    return pids;
  }

  // Whether the program said `text` on its standard error so far.
  bool said(const std::string& text) const {
    return test::slurp((m_scratch / "child.err").string()).find(text) != std::string::npos;
  }

  // The message of song n's audio that was not saved, up to its reason.
  static std::string notSaved(int n) { return "“" + videoName(n) + "”的音频没有保存："; }

  fs::path m_helperLog;
  std::array<std::atomic<bool>, 4> m_ready{};
};

TEST_F(SorvikGetHelper, TheSongsOfARunGoThroughOneHelperStartedBeforeTheFirstVideo) {
  const auto video = std::make_shared<std::string>(songVideo());
  // The first video is answered once a helper has started: a run that
  // started it only for the first song would wait here for 30 s.
  serveSong(1, video, [this] { return !helpers().empty(); });
  serveSong(2, video);
  serveSong(3, video);
  m_site.start();
  const fs::path program = programCopy(SORVIK_COUNTING_HELPER);

  const Finished finished =
      run({"-x", "-o", out().string(), pageUrl(1), pageUrl(2), pageUrl(3)}, {}, program.string());
  EXPECT_EQ(finished.exitCode, 0) << finished.err;
  EXPECT_EQ(filesIn(out()), (std::set<std::string>{audioName(1), audioName(2), audioName(3)}));
  EXPECT_TRUE(m_ready[1]) << "the helper started only after the first video";
  const std::vector<pid_t> started = helpers();
  EXPECT_EQ(started.size(), 1u) << testing::PrintToString(started);
  for (const pid_t pid : started) EXPECT_TRUE(gone(pid)) << pid;
}

// The second of three songs ends its helper: the test kills it while it
// works, or the kernel does at its processor time (the run under a hard
// bound of 2 s, above which the helper cannot set its own). That song fails
// with its reason, its video kept and no ".part" left; the third, whose
// video is answered only once the second has failed, is saved by a fresh
// helper.
TEST_F(SorvikGetHelper, AHelperThatEndsFailsOnlyItsSongAndTheNextGetsAFreshOne) {
  const auto video = std::make_shared<std::string>(songVideo());
  const auto slow = std::make_shared<std::string>(slowSong(4'000'000));
  serveSong(1, video);
  serveSong(2, slow, [this] { return fs::exists(out() / audioName(1)); });
  serveSong(3, video, [this] { return said(notSaved(2)); });
  m_site.start();
  const fs::path program = programCopy(SORVIK_COUNTING_HELPER);

  struct Row {
    const char* what;
    bool killed;  // else the processor time
  };
  for (const Row row : {Row{"killed", true}, Row{"past its processor time", false}}) {
    SCOPED_TRACE(row.what);
    fs::remove_all(out());
    fs::remove(m_helperLog);
    std::vector<std::string> args{"-x", "-o", out().string(), pageUrl(1), pageUrl(2), pageUrl(3)};
    std::string runner = program.string();
    if (!row.killed) {
      args.insert(args.begin(), {"--cpu=2", runner});
      runner = "/usr/bin/prlimit";
    }
    Child child(runner, args, m_scratch.string());
    if (row.killed) {
      ASSERT_TRUE(waitFor([&] { return fs::exists(out() / (audioName(2) + ".part")); }));
      ASSERT_EQ(helpers().size(), 1u);
      ::kill(helpers().front(), SIGKILL);
    }
    const auto finished = child.wait();
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->exitCode, 1) << finished->err;
    EXPECT_EQ(filesIn(out()), (std::set<std::string>{audioName(1), videoName(2), audioName(3)}));
    EXPECT_NE(finished->err.find(notSaved(2) +
                                 "无法读取媒体文件：媒体文件过大或过于复杂，已停止读取（视频已保存为 " +
                                 (out() / videoName(2)).string() + "）"),
              std::string::npos)
        << finished->err;
    EXPECT_TRUE(m_ready[3]);
    const std::vector<pid_t> started = helpers();
    EXPECT_EQ(started.size(), 2u) << testing::PrintToString(started);
    for (const pid_t pid : started) EXPECT_TRUE(gone(pid)) << pid;
  }
}

// Ctrl-C while the kept helper copies the second song's audio (seconds of
// work) ends the run at once: the helper killed and its ".part" removed, the
// first song's audio and the second's video kept, no helper left.
TEST_F(SorvikGetHelper, InterruptWhileTheKeptHelperWorksEndsTheRunWithinASecond) {
  serveSong(1, std::make_shared<std::string>(songVideo()));
  serveSong(2, std::make_shared<std::string>(slowSong(4'000'000)),
            [this] { return fs::exists(out() / audioName(1)); });
  m_site.start();
  const fs::path program = programCopy(SORVIK_COUNTING_HELPER);

  Child child(program.string(), {"-x", "-o", out().string(), pageUrl(1), pageUrl(2)}, m_scratch.string());
  ASSERT_TRUE(waitFor([&] { return fs::exists(out() / (audioName(2) + ".part")); }));
  const auto signalled = std::chrono::steady_clock::now();
  child.signal(SIGINT);
  const auto finished = child.wait(10s);
  ASSERT_TRUE(finished);
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 1s);
  EXPECT_EQ(finished->exitCode, 130) << finished->err;
  EXPECT_EQ(filesIn(out()), (std::set<std::string>{audioName(1), videoName(2)}));
  const std::vector<pid_t> started = helpers();
  EXPECT_EQ(started.size(), 1u) << testing::PrintToString(started);
  for (const pid_t pid : started) EXPECT_TRUE(gone(pid)) << pid;
}

// A helper whose address space grew past the program's bound after a song
// is not asked again; one that grew less is. The growing helper answers
// every song "no audio" with its process id.
TEST_F(SorvikGetHelper, AHelperWhoseMemoryGrewIsNotAskedAgain) {
  const auto notMedia = std::make_shared<std::string>("not looked at by this helper");
  serveSong(1, notMedia);
  serveSong(2, notMedia);
  m_site.start();
  const fs::path program = programCopy(SORVIK_GROWING_HELPER);

  struct Row {
    const char* grows;  // bytes per song
    bool sameHelper;
  };
  for (const Row row : {Row{"1048576", true}, Row{"268435456", false}}) {
    SCOPED_TRACE(row.grows);
    fs::remove_all(out());
    fs::remove(m_helperLog);
    setenv("SORVIK_GROWING_HELPER_BYTES", row.grows, 1);
    const Finished finished = run({"-x", "-o", out().string(), pageUrl(1), pageUrl(2)}, {}, program.string());
    unsetenv("SORVIK_GROWING_HELPER_BYTES");
    EXPECT_EQ(finished.exitCode, 1) << finished.err;
    EXPECT_EQ(filesIn(out()), (std::set<std::string>{videoName(1), videoName(2)}));
    // The helper that answered each song, from its answer.
    std::vector<std::string> answeredBy;
    for (int n : {1, 2}) {
      const std::string said = notSaved(n) + "文件中没有音轨（音频程序 ";
      const auto at = finished.err.find(said);
      ASSERT_NE(at, std::string::npos) << finished.err;
      answeredBy.push_back(
          finished.err.substr(at + said.size(), finished.err.find("）", at) - at - said.size()));
    }
    EXPECT_EQ(answeredBy[0] == answeredBy[1], row.sameHelper) << testing::PrintToString(answeredBy);
  }
}

}  // namespace
}  // namespace sorvik
