// The audio of real media files, made here with FFmpeg's encoders, copied
// into audio files and read back with libavformat as a player reads them.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostile_mp4.h"
#include "media/audio_file.h"
#include "media/declared_length.h"
#include "media/mp4_claims.h"
#include "media/song_request.h"
#include "media_reading.h"
#include "media_video.h"
#include "save/part_file.h"

namespace fs = std::filesystem;
using sorvik::media::AudioOutcome;
using sorvik::media::AudioRequest;
using sorvik::media::saveAudio;
using sorvik::sample::makeMediaFile;
using sorvik::sample::MediaRecipe;
using sorvik::test::audioPackets;
using sorvik::test::OpenedMedia;

namespace {

// A folder of its own for each test, removed with its contents when the scope ends, also when a
// failed ASSERT returns early.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp writes the final name over the X's in place, so it needs a modifiable buffer and not
    // a temporary path's string.
    std::string pattern = (fs::temp_directory_path() / "sorvik-media-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path); }
  // Lists whatever is in the folder, so a comparison with it also catches leftover partial files.
  // It is sorted because a directory iterator gives no fixed order.
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(path)) result.push_back(entry.path().filename());
    std::sort(result.begin(), result.end());
    return result;
  }
};

void writeFile(const fs::path& path, const std::string& bytes) {
  // The stream is a temporary: it is flushed and closed at the end of the statement, so the file
  // is complete before a test reads it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// An empty encoder name leaves that track out, which is how the tests get audio without video and
// video without audio.
MediaRecipe recipe(std::string muxer, std::string audio, std::string video) {
  MediaRecipe r;
  r.muxer = std::move(muxer);
  r.audioEncoder = std::move(audio);
  r.videoEncoder = std::move(video);
  // libopus accepts only a few sample rates; 48 kHz is one of them, 44.1 kHz is not.
  if (r.audioEncoder == "libopus") r.sampleRate = 48'000;
  return r;
}

// The tags are fixed and do not follow the name argument, so a test may change the file name and
// still know what the tags hold.
AudioRequest request(const fs::path& media, const fs::path& dir, std::string name = "晨光 - 林晓") {
  AudioRequest r;
  r.media = media;
  r.dir = dir;
  r.name = std::move(name);
  r.tags = {"晨光", "林晓", "http://127.0.0.1:8080/play/id_1.html"};
  return r;
}

struct Copied {
  const char* what;
  MediaRecipe recipe;
  const char* extension;  // of the audio file
  // True in exactly the rows whose recipe has a video encoder, since the cover's size is compared
  // with the video's.
  bool cover;             // a cover is attached
};

class AudioCopy : public testing::TestWithParam<Copied> {};

TEST_P(AudioCopy, CopiesThePacketsAndTagsTheFile) {
  const Copied& row = GetParam();
  TempDir dir;
  const fs::path media = dir.path / "video.media";
  writeFile(media, makeMediaFile(row.recipe));
  const std::atomic<bool> cancel{false};
  std::vector<double> shares;
  const auto result =
      saveAudio(request(media, dir.path), cancel, [&](double share) { shares.push_back(share); });
  ASSERT_EQ(result.outcome, AudioOutcome::Saved) << result.detail;
  const std::string name = std::string("晨光 - 林晓") + row.extension;
  EXPECT_EQ(result.fileName, name);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"video.media", name}));
  EXPECT_EQ(result.cover, row.cover);
  ASSERT_FALSE(shares.empty());
  EXPECT_DOUBLE_EQ(shares.back(), 1.0);

  const auto in = audioPackets(media);
  ASSERT_GT(in.size(), 10u);
  EXPECT_EQ(audioPackets(dir.path / name), in);

  OpenedMedia out(dir.path / name);
  ASSERT_TRUE(out.opened());
  EXPECT_EQ(out.tag("title"), "晨光");
  EXPECT_EQ(out.tag("artist"), "林晓");
  EXPECT_EQ(out.tag("comment"), "http://127.0.0.1:8080/play/id_1.html");
  const auto size = out.coverSize();
  if (row.cover)
    EXPECT_EQ(size, std::make_pair(row.recipe.width, row.recipe.height));
  else
    EXPECT_EQ(size, std::make_pair(0, 0));
}

// The extension follows the audio codec and not the container: AAC gives .m4a from MP4 and FLV
// alike, while MP2 goes into a .mka file.
INSTANTIATE_TEST_SUITE_P(
    Media, AudioCopy,
    testing::Values(Copied{"AAC in MP4", recipe("mp4", "aac", "libx264"), ".m4a", true},
                    Copied{"MP3 in FLV", recipe("flv", "libmp3lame", "libx264"), ".mp3", true},
                    Copied{"AAC in FLV", recipe("flv", "aac", "libx264"), ".m4a", true},
                    Copied{"Opus in WebM", recipe("webm", "libopus", ""), ".opus", false},
                    Copied{"Vorbis in WebM", recipe("webm", "libvorbis", ""), ".ogg", false},
                    Copied{"FLAC in Matroska", recipe("matroska", "flac", "mpeg4"), ".flac", true},
                    Copied{"MP2 in Matroska", recipe("matroska", "mp2", "mpeg4"), ".mka", true}),
    [](const auto& test) {
      // GoogleTest allows only letters, digits and underscores in a parameter's name, so "AAC in
      // MP4" becomes "AAC_in_MP4". The names must stay distinct after this change.
      std::string name = test.param.what;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(AudioCopy, WritesId3Version3InMp3) {
  TempDir dir;
  writeFile(dir.path / "v.flv", makeMediaFile(recipe("flv", "libmp3lame", "")));
  const std::atomic<bool> cancel{false};
  const auto result = saveAudio(request(dir.path / "v.flv", dir.path, "song"), cancel);
  ASSERT_EQ(result.outcome, AudioOutcome::Saved) << result.detail;
  std::ifstream in(dir.path / result.fileName, std::ios::binary);
  // Zeroed so that a file shorter than four bytes fails the comparison below instead of leaving
  // bytes undefined.
  char head[4] = {};
  in.read(head, 4);
  // The byte after "ID3" is the tag's major version, so 3 means ID3v2.3.
  EXPECT_EQ(std::string(head, 4), std::string("ID3\x03", 4));
}

struct Refused {
  const char* what;
  std::string bytes;  // the media file's
  AudioOutcome outcome;
  const char* text;     // audioResultText
  bool hasAudio;        // what hasAudio, which reads only the head, says
  const char* noAudio;  // and findAudio's reason when it finds none
};

// Takes the recipe by value, so the caller's stays unchanged.
MediaRecipe fastStart(MediaRecipe recipe) {
  recipe.fastStart = true;
  return recipe;
}

std::string firstHalf(std::string bytes) {
  bytes.resize(bytes.size() / 2);
  return bytes;
}

TEST(AudioCopy, RefusesWhatHasNoAudioAndLeavesNothing) {
  const std::vector<Refused> rows = {
      {"a video without audio", makeMediaFile(recipe("mp4", "", "libx264")), AudioOutcome::NoAudio,
       "文件中没有音轨", false, "文件中没有音轨"},
      {"an MP4 cut in half", firstHalf(makeMediaFile(recipe("mp4", "aac", "libx264"))),
       AudioOutcome::Unreadable, "无法读取媒体文件：文件已损坏或不完整", false,
       "无法读取媒体文件：文件已损坏或不完整"},
      {"an MP4 with its index first, cut in half",
       firstHalf(makeMediaFile(fastStart(recipe("mp4", "aac", "libx264")))), AudioOutcome::Unreadable,
       "无法读取媒体文件：文件不完整", true, ""},
      {"a Matroska file cut in half", firstHalf(makeMediaFile(recipe("matroska", "aac", "mpeg4"))),
       AudioOutcome::Unreadable, "无法读取媒体文件：文件不完整", false, "无法读取媒体文件：文件不完整"},
      {"an FLV cut in half", firstHalf(makeMediaFile(recipe("flv", "aac", "libx264"))),
       AudioOutcome::Unreadable, "无法读取媒体文件：文件不完整", true, ""},
      // Not a media file at all: said as such, not as a damaged one.
      {"an error page", "<!DOCTYPE html><html><head><title>404</title></head><body>找不到</body></html>",
       AudioOutcome::NotMedia, "无法读取媒体文件：这不是媒体文件", false, "这不是媒体文件"},
      {"an empty file", "", AudioOutcome::NotMedia, "无法读取媒体文件：这不是媒体文件", false,
       "这不是媒体文件"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    writeFile(dir.path / "video.mp4", row.bytes);
    const std::atomic<bool> cancel{false};
    const auto result = saveAudio(request(dir.path / "video.mp4", dir.path), cancel);
    EXPECT_EQ(result.outcome, row.outcome);
    EXPECT_EQ(sorvik::media::audioResultText(result), row.text);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"video.mp4"});
    EXPECT_EQ(sorvik::media::hasAudio(dir.path / "video.mp4"), row.hasAudio);
    const sorvik::media::AudioPresence found = sorvik::media::findAudio(dir.path / "video.mp4");
    EXPECT_EQ(found.found, row.hasAudio);
    EXPECT_EQ(found.reason, row.noAudio);
  }
}

TEST(SongAudioRequest, IsNamedAndTaggedAfterThePlayPage) {
  const auto titled = sorvik::media::songAudioRequest("/music/晨光 - 林晓 - 站.mp4", "晨光 - 林晓 - 站",
                                                      "http://a/p.html", "http://a/w/1.mp4");
  EXPECT_EQ(titled.media, fs::path("/music/晨光 - 林晓 - 站.mp4"));
  EXPECT_EQ(titled.dir, fs::path("/music"));
  EXPECT_EQ(titled.name, "晨光 - 林晓");
  EXPECT_EQ(titled.tags.title, "晨光");
  EXPECT_EQ(titled.tags.artist, "林晓");
  EXPECT_EQ(titled.tags.comment, "http://a/p.html");
  EXPECT_EQ(titled.origin, "http://a/w/1.mp4");
  EXPECT_EQ(titled.referrer, "http://a/p.html");
  const auto untitled = sorvik::media::songAudioRequest("/music/song.mp4", "", "http://a/p.html", "");
  EXPECT_EQ(untitled.name, "song");
  EXPECT_EQ(untitled.tags.title, "song");
  EXPECT_EQ(untitled.tags.artist, "");
  // The comment keeps no user name, password or login options, by the rule
  // of the origin attributes; an address that cannot be read is no comment.
  struct Row {
    const char* page;
    const char* comment;
  };
  for (const Row& row : {Row{"http://alice:S3cretPw@host/p/1.html", "http://host/p/1.html"},
                         Row{"https://bob@host:8443/p?q=1", "https://host:8443/p?q=1"},
                         Row{"imap://carol;AUTH=PLAIN@host/", "imap://host/"}, Row{"not an address", ""}}) {
    SCOPED_TRACE(row.page);
    EXPECT_EQ(sorvik::media::songAudioRequest("/music/song.mp4", "", row.page, "").tags.comment, row.comment);
  }
}

TEST(DeclaredLength, IsTheEndOfTheMatroskaSegment) {
  using Bytes = std::vector<unsigned char>;
  const Bytes header = {0x1A, 0x45, 0xDF, 0xA3, 0x82, 0x42, 0x86};  // EBML header with 2 bytes in it
  const auto length = [&](const Bytes& segment) {
    Bytes head = header;
    head.insert(head.end(), segment.begin(), segment.end());
    return sorvik::media::declaredLength(head);
  };
  EXPECT_EQ(length({0x18, 0x53, 0x80, 0x67, 0x81}), 7u + 5u + 1u);
  EXPECT_EQ(length({0x18, 0x53, 0x80, 0x67, 0x40, 0x10}), 7u + 6u + 16u);  // a two-byte size
  EXPECT_EQ(length({0x18, 0x53, 0x80, 0x67, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
            std::nullopt);                                          // unknown, as a live recording writes
  EXPECT_EQ(length({0x18, 0x53, 0x80}), std::nullopt);              // cut before the size
  EXPECT_EQ(length({0x1F, 0x43, 0xB6, 0x75, 0x81}), std::nullopt);  // not a Segment
  EXPECT_EQ(sorvik::media::declaredLength(Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0}), std::nullopt);
}

// "a/b" is cleaned to "a_b" before free names are looked for. a_b.m4a is taken, and "a_b (1)"
// counts as taken too because its .part file exists, so the result is "a_b (2).m4a".
TEST(AudioCopy, NeverWritesOverAFileAndCleansTheName) {
  TempDir dir;
  writeFile(dir.path / "v.mp4", makeMediaFile(recipe("mp4", "aac", "")));
  EXPECT_TRUE(sorvik::media::hasAudio(dir.path / "v.mp4"));
  writeFile(dir.path / "a_b.m4a", "mine");
  writeFile(dir.path / "a_b (1).m4a.part", "another download's");
  const std::atomic<bool> cancel{false};
  const auto result = saveAudio(request(dir.path / "v.mp4", dir.path, "a/b"), cancel);
  ASSERT_EQ(result.outcome, AudioOutcome::Saved) << result.detail;
  EXPECT_EQ(result.fileName, "a_b (2).m4a");
  EXPECT_EQ(sorvik::media::audioResultText(result), "已保存音频：a_b (2).m4a");
  std::ifstream mine(dir.path / "a_b.m4a");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "mine");
  // Both older files are still there, and the saved file has left no .part of its own. A blank
  // sorts before a dot, which puts the numbered names first.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"a_b (1).m4a.part", "a_b (2).m4a", "a_b.m4a", "v.mp4"}));
}

// The audio's ".part" follows the rule of every ".part": locked by its
// writer, so that no other transfer continues, cuts or renames it meanwhile.
TEST(AudioCopy, ItsPartIsLockedWhileItIsWritten) {
  TempDir dir;
  writeFile(dir.path / "v.mp4", makeMediaFile(recipe("mp4", "aac", "")));
  const std::atomic<bool> cancel{false};
  std::vector<sorvik::PartOpening::Status> seen;
  const auto result = saveAudio(request(dir.path / "v.mp4", dir.path), cancel, [&](double) {
    seen.push_back(sorvik::PartFile::open(dir.path, "晨光 - 林晓.m4a.part").status);
  });
  ASSERT_EQ(result.outcome, AudioOutcome::Saved) << result.detail;
  ASSERT_FALSE(seen.empty());
  for (const auto status : seen) EXPECT_EQ(status, sorvik::PartOpening::Status::Busy);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"v.mp4", "晨光 - 林晓.m4a"}));
}

TEST(AudioCopy, CancelledInTheMiddleLeavesNothing) {
  TempDir dir;
  MediaRecipe longer = recipe("mp4", "aac", "libx264");
  // Long enough for progress to be reported past 0.3 while there is still audio left to copy.
  longer.seconds = 20;
  writeFile(dir.path / "v.mp4", makeMediaFile(longer));
  std::atomic<bool> cancel{false};
  const auto result = saveAudio(request(dir.path / "v.mp4", dir.path), cancel, [&](double share) {
    // Set from inside the progress callback, so the copy is already under way when it finds the
    // flag.
    if (share > 0.3) cancel = true;
  });
  EXPECT_EQ(result.outcome, AudioOutcome::Cancelled);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"v.mp4"});
}

TEST(AudioCopy, AnUnwritableFolderSaysSo) {
  TempDir dir;
  writeFile(dir.path / "v.mp4", makeMediaFile(recipe("mp4", "aac", "")));
  const std::atomic<bool> cancel{false};
  const auto result = saveAudio(request(dir.path / "v.mp4", dir.path / "missing"), cancel);
  EXPECT_EQ(result.outcome, AudioOutcome::WriteFailed);
  EXPECT_EQ(sorvik::media::audioResultText(result),
            "无法写入音频文件：文件或文件夹不存在（No such file or directory）");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"v.mp4"});
}

// A file system mounted for the test, too small for the audio.
struct SmallFileSystem {
  fs::path path;
  bool mounted = false;
  explicit SmallFileSystem(fs::path where) : path(std::move(where)) {
    fs::create_directories(path);
    mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=16k") == 0;
  }
  ~SmallFileSystem() {
    if (mounted) ::umount(path.c_str());
  }
};

TEST(AudioCopy, AFullDiskSaysWhyInChineseAndLeavesNothing) {
  TempDir dir;
  writeFile(dir.path / "v.mp4", makeMediaFile(recipe("mp4", "aac", "libx264")));
  const SmallFileSystem full(dir.path / "full");
  if (!full.mounted) GTEST_SKIP() << "cannot mount a file system here (not root)";
  const std::atomic<bool> cancel{false};
  const auto result = saveAudio(request(dir.path / "v.mp4", full.path), cancel);
  EXPECT_EQ(result.outcome, AudioOutcome::WriteFailed);
  EXPECT_EQ(sorvik::media::audioResultText(result),
            "无法写入音频文件：磁盘空间不足（No space left on device）");
  EXPECT_TRUE(fs::is_empty(full.path));
}

// Which hostile MP4 files the look before libavformat refuses; the others
// are for the helper's bounds (tests/cli/test_sorvik_get_audio.cpp).
TEST(Mp4Claims, RefusesTablesThatClaimMoreThanTheFileHolds) {
  namespace mp4 = sorvik::test::mp4;
  struct Row {
    const char* what;
    std::string bytes;
    bool tooMuch;
  };
  const std::vector<Row> rows = {
      {"one track of 89 M one-byte samples", mp4::claimingFile({89'000'000}, "12345678"), true},
      {"four tracks of 40 M", mp4::claimingFile({40'000'000, 40'000'000, 40'000'000, 40'000'000}, "1"), true},
      {"samples of two tracks together", mp4::claimingFile({1500, 1500}, std::string(1000, 'x')), true},
      {"a cmov stating 2 GB", mp4::compressedMovieFile({1000}, std::string(1000, 'x'), 2'000'000'000u), true},
      {"a cmov stating its true size", mp4::compressedMovieFile({89'000'000}, "1"), false},
      {"as many samples as bytes", mp4::claimingFile({100'000}, std::string(100'000, 'x')), false},
      {"a real song video", makeMediaFile(recipe("mp4", "aac", "libx264")), false},
      {"not an MP4", "<html>502</html>", false},
  };
  TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    writeFile(dir.path / "f.mp4", row.bytes);
    EXPECT_EQ(sorvik::media::mp4ClaimsTooMuch(dir.path / "f.mp4", row.bytes.size()), row.tooMuch);
  }
}

}  // namespace
