// The sample site, served for real on 127.0.0.1: its play pages are GBK and
// carry a media address that the program's own scan finds, the media files
// behind those addresses are served, its links lead somewhere, and the site
// program refuses a port that is taken.
#include "site.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unicode/ucnv.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "extract/list_page.h"
#include "extract/scan.h"

namespace {

// The sample site on a free port, serving from a thread of its own.
class RunningSite {
 public:
  RunningSite() {
    m_port = sorvik::sample::bindLoopback(m_server, 0);
    sorvik::sample::mountSampleSite(m_server, m_port);
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
  }
  ~RunningSite() {
    while (!m_server.is_running()) std::this_thread::yield();
    m_server.stop();
    m_thread.join();
  }
  int port() const { return m_port; }
  httplib::Result get(const std::string& path) {
    httplib::Client client("127.0.0.1", m_port);
    return client.Get(path);
  }

 private:
  httplib::Server m_server;
  std::thread m_thread;
  int m_port = -1;
};

// Strict GBK decoding: nullopt for any byte sequence that is not GBK.
std::optional<std::u16string> decodeGbk(const std::string& bytes) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* gbk = ucnv_open("GBK", &status);
  ucnv_setToUCallBack(gbk, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  std::u16string text(bytes.size(), u'\0');
  const int32_t length = ucnv_toUChars(gbk, text.data(), static_cast<int32_t>(text.size()), bytes.data(),
                                       static_cast<int32_t>(bytes.size()), &status);
  ucnv_close(gbk);
  if (U_FAILURE(status)) return std::nullopt;
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::uint32_t littleEndian32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// Each play page, its title as GBK bytes (written out here so that the test
// does not take the encoding from the converter it checks), and its media file.
struct PlayPageCase {
  const char* path;
  const char* titleGbk;
  const char* mediaFile;
};
const PlayPageCase kPlayPages[] = {
    {"/play/id_1142340998430352635.html", "\xB3\xBF\xB9\xE2\xD0\xA1\xB5\xF7", "chenguang.mp4"},
    {"/play/id_1142340998430352701.html", "\xC9\xBD\xBC\xE4\xC7\xE5\xC8\xAA", "qingquan.mp4"},
    {"/play/id_1142340998430352776.html", "\xD2\xB9\xBF\xD5\xD0\xC7\xD3\xEF", "xingyu.mp4"},
    {"/play/id_1142340998430352890.html", "\xBD\xAD\xC4\xCF\xD3\xEA\xCF\xEF", "yuxiang.wav"},
    {"/play/id_1142340998430352950.html", "\xCE\xE7\xBA\xF3\xBB\xA8\xD4\xB0", "huayuan.mp4"},
    {"/play/id_1142340998430353017.html", "\xCD\xED\xB7\xE7\xD2\xA5", "wanfeng.mp4"},
};
// The singer's page, 林小雨的作品 over two list pages.
constexpr const char* kSingerPages[] = {"/singer/linxiaoyu.html", "/singer/linxiaoyu-2.html"};

// An MP4 of at least two seconds with AAC audio and an H.264 video track, as
// libavformat reads it.
void expectSongVideo(const std::string& bytes) {
  const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "sample-song.mp4";
  std::ofstream(file, std::ios::binary) << bytes;
  AVFormatContext* context = nullptr;
  ASSERT_EQ(avformat_open_input(&context, file.c_str(), nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(context, nullptr), 0);
  std::set<AVCodecID> codecs;
  for (unsigned i = 0; i < context->nb_streams; ++i) codecs.insert(context->streams[i]->codecpar->codec_id);
  EXPECT_EQ(codecs, (std::set<AVCodecID>{AV_CODEC_ID_AAC, AV_CODEC_ID_H264}));
  EXPECT_GE(context->duration, 2 * AV_TIME_BASE) << "shorter than two seconds";
  avformat_close_input(&context);
  std::filesystem::remove(file);
}

TEST(SampleSite, PlayPagesAreGbkAndTheirMediaAddressIsServed) {
  RunningSite site;
  const std::string origin = "http://127.0.0.1:" + std::to_string(site.port());
  for (const PlayPageCase& c : kPlayPages) {
    SCOPED_TRACE(c.path);
    const auto page = site.get(c.path);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=GBK");
    EXPECT_NE(page->body.find(c.titleGbk), std::string::npos) << "title not in GBK";
    const auto text = decodeGbk(page->body);
    ASSERT_TRUE(text) << "not valid GBK";

    const std::string address = origin + "/works/" + c.mediaFile;
    const auto found = sorvik::scanWorksUrl(*text);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, std::u16string(address.begin(), address.end()));

    const auto media = site.get("/works/" + std::string(c.mediaFile));
    ASSERT_TRUE(media);
    EXPECT_EQ(media->status, 200);
    EXPECT_EQ(media->get_header_value("Content-Disposition"),
              "attachment; filename=\"" + std::string(c.mediaFile) + "\"");
    // The page tells what "下载" saves: a song video, whose audio is saved
    // from the progress window, or the audio file itself.
    const bool offersAudioSave = text->find(u"“保存音频”") != std::u16string::npos;
    if (std::string_view(c.mediaFile).ends_with(".mp4")) {
      EXPECT_TRUE(offersAudioSave) << "the page does not say that the video's audio can be saved";
      EXPECT_EQ(media->get_header_value("Content-Type"), "video/mp4");
      expectSongVideo(media->body);
      continue;
    }
    EXPECT_FALSE(offersAudioSave) << "the page of an audio file offers to save its audio";
    EXPECT_EQ(media->get_header_value("Content-Type"), "audio/wav");
    const std::string& wav = media->body;
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(littleEndian32(wav, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(littleEndian32(wav, 40), wav.size() - 44);
    const std::uint32_t bytesPerSecond = littleEndian32(wav, 28);
    EXPECT_GE(wav.size() - 44, 2 * bytesPerSecond) << "shorter than two seconds";
  }
}

// Follows every href, src and window.open address from the index page: each one
// must lead to a page, and together they must reach every page of the site.
TEST(SampleSite, EveryLinkLeadsToAGbkPage) {
  RunningSite site;
  const std::regex link(R"((?:href="|src="|window\.open\(')(/[^"']*))");
  std::set<std::string> seen = {"/"};
  std::vector<std::string> pending = {"/"};
  bool opensNewWindow = false;
  while (!pending.empty()) {
    const std::string path = pending.back();
    pending.pop_back();
    SCOPED_TRACE(path);
    const auto page = site.get(path);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    if (page->get_header_value("Content-Type") != "text/html; charset=GBK") continue;
    EXPECT_TRUE(decodeGbk(page->body));
    opensNewWindow = opensNewWindow || page->body.find("target=\"_blank\"") != std::string::npos;
    for (std::sregex_iterator it(page->body.begin(), page->body.end(), link), end; it != end; ++it) {
      const std::string target = (*it)[1].str();
      const std::string linked = target.substr(0, target.find('#'));  // never sent
      if (seen.insert(linked).second) pending.push_back(linked);
    }
  }
  std::set<std::string> expected = {"/", "/forum/", kSingerPages[0], kSingerPages[1]};
  for (const PlayPageCase& c : kPlayPages) expected.insert(c.path);
  for (const PlayPageCase& c : kPlayPages) expected.insert("/works/" + std::string(c.mediaFile));
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(opensNewWindow);
}

// The singer's page is a list as the programs read one: its songs in order,
// the one on both pages, the links that are not songs left out, and the
// next page found on the first only.
TEST(SampleSite, SingerPageListsTheSingersSongsOverTwoPages) {
  RunningSite site;
  const std::string origin = "http://127.0.0.1:" + std::to_string(site.port());
  const auto play = [&](const PlayPageCase& c) { return origin + c.path; };
  const std::vector<std::vector<std::string>> songsOf = {{play(kPlayPages[0]), play(kPlayPages[4])},
                                                         {play(kPlayPages[4]), play(kPlayPages[5])}};
  const std::vector<std::u16string> namesOf[] = {{u"晨光小调", u"午后花园"}, {u"午后花园", u"晚风谣"}};
  for (std::size_t n = 0; n < std::size(kSingerPages); ++n) {
    SCOPED_TRACE(kSingerPages[n]);
    const auto page = site.get(kSingerPages[n]);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    const auto text = decodeGbk(page->body);
    ASSERT_TRUE(text);
    EXPECT_FALSE(sorvik::scanWorksUrl(*text)) << "a list page holds no media address";
    const sorvik::ListPage list = sorvik::readListPage(*text, origin + kSingerPages[n]);
    std::vector<std::string> songs;
    std::vector<std::u16string> names;
    for (const sorvik::ListedSong& song : list.songs) {
      songs.push_back(song.address);
      names.push_back(song.name);
    }
    EXPECT_EQ(songs, songsOf[n]);
    EXPECT_EQ(names, namesOf[n]);
    if (n == 0)
      EXPECT_EQ(list.nextPage, origin + kSingerPages[1]);
    else
      EXPECT_FALSE(list.nextPage);
  }
}

TEST(SampleSite, UnknownAddressGetsAGbkNotFoundPage) {
  RunningSite site;
  const auto page = site.get("/play/id_0.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 404);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=GBK");
  EXPECT_TRUE(decodeGbk(page->body));
}

// The holder uses cpp-httplib's default socket options (SO_REUSEPORT), with
// which a second server of the same user could share the port unnoticed.
TEST(SampleSite, ProgramRefusesATakenPortInBothLanguages) {
  httplib::Server holder;
  const int port = holder.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);

  // timeout: a program that wrongly starts serving would otherwise never end.
  const std::string command = "timeout 10 '" SAMPLE_SITE_PROGRAM "' " + std::to_string(port) + " 2>&1";
  FILE* program = ::popen(command.c_str(), "r");
  ASSERT_NE(program, nullptr);
  std::string output;
  char buffer[512];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, program)) {
    output.append(buffer, n);
  }
  const int status = ::pclose(program);

  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << output;
  EXPECT_NE(output.find("端口 " + std::to_string(port) + " 已被占用"), std::string::npos) << output;
  EXPECT_NE(output.find("Port " + std::to_string(port) + " is already in use"), std::string::npos) << output;
}

}  // namespace
