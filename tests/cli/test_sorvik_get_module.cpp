// sorvik-get and its audio helper: neither program links any of FFmpeg's
// libraries (only the helper does, a program of its own that -x / -k and
// the window's audio check start), sorvik-get finds the helper from its own
// path, and says why when it cannot use it.
#include <elf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "media/audio_helper_protocol.h"
#include "sorvik_get_fixture.h"

namespace sorvik {
namespace {

namespace fs = std::filesystem;
using test::Child;
using test::filesIn;
using test::Finished;

// The DT_NEEDED names of a 64-bit ELF file, read from its dynamic section
// and the string table that section links to.
std::vector<std::string> neededLibraries(const fs::path& file) {
  const std::string bytes = test::slurp(file.string());
  if (bytes.size() < sizeof(Elf64_Ehdr)) throw std::runtime_error("not an ELF file: " + file.string());
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
  if (std::string(reinterpret_cast<const char*>(header->e_ident), SELFMAG) != ELFMAG ||
      header->e_ident[EI_CLASS] != ELFCLASS64)
    throw std::runtime_error("not a 64-bit ELF file: " + file.string());
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + header->e_shoff);
  std::vector<std::string> needed;
  for (unsigned i = 0; i < header->e_shnum; ++i) {
    if (sections[i].sh_type != SHT_DYNAMIC) continue;
    const char* strings = bytes.data() + sections[sections[i].sh_link].sh_offset;
    const auto* entry = reinterpret_cast<const Elf64_Dyn*>(bytes.data() + sections[i].sh_offset);
    for (; entry->d_tag != DT_NULL; ++entry)
      if (entry->d_tag == DT_NEEDED) needed.emplace_back(strings + entry->d_un.d_val);
  }
  return needed;
}

bool namesFfmpeg(const std::vector<std::string>& needed) {
  for (const std::string& name : needed)
    for (const char* prefix : {"libavformat", "libavcodec", "libavutil", "libswscale", "libswresample"})
      if (name.starts_with(prefix)) return true;
  return false;
}

TEST(SorvikGetLinking, OnlyTheAudioHelperNamesFfmpegsLibraries) {
  for (const char* file : {SORVIK_GET_PROGRAM, SORVIK_WINDOW_PROGRAM}) {
    const auto program = neededLibraries(file);
    EXPECT_FALSE(program.empty()) << file;  // the reading found the dynamic section
    EXPECT_FALSE(namesFfmpeg(program)) << file << ": " << testing::PrintToString(program);
  }
  const auto helper = neededLibraries(SORVIK_AUDIO_HELPER);
  EXPECT_TRUE(namesFfmpeg(helper)) << testing::PrintToString(helper);
}

const std::string kTitle = "晨光小调 - 林小雨 - Sorvik示例站";

class SorvikGetModule : public SorvikGet {
 protected:
  void SetUp() override {
    SorvikGet::SetUp();
    serveSong("/play/1.html", test::gbk(kTitle), "/works/song.mp4", "not looked at: the helper is not there");
    m_site.start();
  }
  void TearDown() override {
    m_site.stop();
    SorvikGet::TearDown();
  }

  Finished runProgram(const fs::path& program, std::vector<std::string> args) {
    args.push_back(m_site.url("/play/1.html"));
    Child child(program.string(), args, m_scratch.string());
    auto finished = child.wait();
    if (!finished) throw std::runtime_error("sorvik-get did not end within its time");
    return *finished;
  }
};

TEST_F(SorvikGetModule, AHelperThatCannotBeUsedFailsTheAudioAndKeepsTheVideo) {
  const std::string notElf = write("not-a-program", "this is no program\n");
  fs::permissions(notElf, fs::perms::owner_all);
  const std::string unreadable = write("not-executable", "this is no program\n");
  struct Row {
    const char* what;
    std::string helper;
    std::string reason;
  };
  const std::string helperPath = (m_scratch / "bin" / "sorvik-audio").string();
  const std::string versions = helperPath + " 的版本与本程序不符（音频程序 " +
                               std::to_string(media::helper::kVersion + 1) + "，程序 " +
                               std::to_string(media::helper::kVersion) + "）";
  const std::vector<Row> rows = {
      {"no helper", "", "找不到 " + (m_scratch / "lib").string()},
      {"not a program", notElf, helperPath + "（"},
      {"not executable", unreadable, helperPath + "（没有权限（Permission denied））"},
      {"another version", SORVIK_OTHER_VERSION_HELPER, versions},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(out());
    const fs::path program = programCopy(row.helper);
    // Without -x the program never looks for the helper.
    const Finished plain = runProgram(program, {"-o", out().string()});
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(filesIn(out()), std::set<std::string>{kTitle + ".mp4"});

    fs::remove_all(out());
    const Finished audio = runProgram(program, {"-x", "-o", out().string()});
    EXPECT_EQ(audio.exitCode, 1) << audio.err;
    EXPECT_NE(audio.err.find("无法启动音频程序："), std::string::npos) << audio.err;
    EXPECT_NE(audio.err.find(row.reason), std::string::npos) << audio.err;
    EXPECT_NE(audio.err.find("（视频已保存为 " + (out() / (kTitle + ".mp4")).string() + "）"),
              std::string::npos)
        << audio.err;
    EXPECT_EQ(filesIn(out()), std::set<std::string>{kTitle + ".mp4"});
  }
}

// A helper's words are checked before they are acted on: a ".part" it names
// outside the audio's folder, or one that is not a ".part", is not removed
// when the helper ends without an answer, and a saved file it names
// elsewhere is not taken (nor moved into the video's place).
TEST_F(SorvikGetModule, AHelpersWrongAnswersTouchNoOtherFile) {
  const fs::path program = programCopy(SORVIK_LYING_HELPER);
  fs::create_directories(out());
  const fs::path outside = out().parent_path();
  std::ofstream(outside / "victim.m4a.part") << "someone's";
  std::ofstream(outside / "victim.m4a") << "someone's";
  std::ofstream(out() / "victim.txt") << "someone's";
  for (const char* lie : {"parts", "saved"}) {
    SCOPED_TRACE(lie);
    setenv("SORVIK_LYING_HELPER", lie, 1);
    const Finished audio = runProgram(program, {"-x", "-o", out().string()});
    unsetenv("SORVIK_LYING_HELPER");
    EXPECT_EQ(audio.exitCode, 1) << audio.err;
    EXPECT_NE(audio.err.find("读取它的音频程序没有回答（视频已保存为 " +
                             (out() / (kTitle + ".mp4")).string() + "）"),
              std::string::npos)
        << audio.err;
    EXPECT_EQ(test::slurp((outside / "victim.m4a.part").string()), "someone's");
    EXPECT_EQ(test::slurp((outside / "victim.m4a").string()), "someone's");
    EXPECT_EQ(filesIn(out()), (std::set<std::string>{kTitle + ".mp4", "victim.txt"}));
    fs::remove(out() / (kTitle + ".mp4"));
  }
}

TEST_F(SorvikGetModule, TheHelperIsFoundFromTheProgramsOwnPathNotFromWhereItIsCalled) {
  // A link to the program elsewhere, called from a folder holding a helper
  // that must not be used, with a PATH that leads to it: the real helper
  // beside the real program is used.
  fs::create_directories(m_scratch / "elsewhere");
  fs::create_symlink(SORVIK_GET_PROGRAM, m_scratch / "elsewhere" / "sorvik-get");
  fs::copy_file(SORVIK_OTHER_VERSION_HELPER, m_scratch / "sorvik-audio");
  const char* path = std::getenv("PATH");
  const std::string kept = path ? path : "";
  setenv("PATH", (m_scratch.string() + ":" + kept).c_str(), 1);
  const Finished audio = runProgram(m_scratch / "elsewhere" / "sorvik-get", {"-x", "-o", out().string()});
  setenv("PATH", kept.c_str(), 1);
  // The real helper ran: it read the file and found it is not media.
  EXPECT_EQ(audio.exitCode, 1) << audio.err;
  EXPECT_NE(audio.err.find("无法读取媒体文件：这不是媒体文件"), std::string::npos) << audio.err;
}

}  // namespace
}  // namespace sorvik
