#include <gtest/gtest.h>

#include <string>

#include "save/file_name.h"
#include "text/utf.h"

namespace {

using sorvik::cleanFileName;
using sorvik::fileExtension;
using sorvik::fileNameFromTitle;
using sorvik::kMaxFileNameBytes;
using sorvik::nameBytesToUtf8;
using sorvik::wholeExtension;

// A row of a table: what goes in, what comes out, and why.
struct NameCase {
  const char* name;
  std::string input;
  std::string expected;
};

std::string repeated(std::string_view piece, int times) {
  std::string text;
  for (int k = 0; k < times; ++k) text.append(piece);
  return text;
}

const std::string kLongLatin = repeated("a", 300);
const std::string kLongChinese = repeated("歌", 100);  // 300 bytes

// ---- cleanFileName ---------------------------------------------------------

class CleanFileName : public testing::TestWithParam<NameCase> {};

TEST_P(CleanFileName, MakesTheNameSafe) {
  const std::string cleaned = cleanFileName(GetParam().input);
  EXPECT_EQ(cleaned, GetParam().expected) << GetParam().name;
  EXPECT_LE(cleaned.size(), kMaxFileNameBytes) << GetParam().name;
  EXPECT_TRUE(sorvik::isValidUtf8(cleaned)) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, CleanFileName,
    testing::Values(
        NameCase{"an ordinary Chinese name stays as it is", "测试歌曲 第1集.mp4", "测试歌曲 第1集.mp4"},
        NameCase{"a newline is removed", "song\nname.mp4", "songname.mp4"},
        NameCase{"a tab is removed", "song\tname.mp4", "songname.mp4"},
        NameCase{"C1 controls and DEL are removed", "a\x7Fz\u0085c\u009Fd.mp4", "azcd.mp4"},
        NameCase{"a right-to-left override cannot disguise an .exe", "song\u202E4pm.exe", "song4pm.exe"},
        NameCase{"bidirectional isolates are removed", "a\u2066b\u2069.mp4", "ab.mp4"},
        NameCase{"direction marks are removed", "\u200F歌\u200E曲\u061C.mp4", "歌曲.mp4"},
        NameCase{"a byte-order mark anywhere is removed", "\uFEFF歌\uFEFF曲.mp4", "歌曲.mp4"},
        NameCase{"zero-width and soft-hyphen characters are removed", "a\u200Bb\u200Dc\u00ADd\u2060.mp4",
                 "abcd.mp4"},
        NameCase{"tag characters (Cf beyond the BMP) are removed", "a\U000E0041\U000E007Fb.mp4", "ab.mp4"},
        NameCase{"a format character cannot hide in the extension", "a.mp\u200B4", "a.mp4"},
        NameCase{"path separators cannot climb out of the folder", "..\\..\\evil.bat", "_.._evil.bat"},
        NameCase{"a slash becomes an underscore", "a/b.mp4", "a_b.mp4"},
        NameCase{"the characters Windows reserves become underscores", "a<b>c:d\"e|f?g*h", "a_b_c_d_e_f_g_h"},
        NameCase{"nothing but dots becomes the fallback name", "....", "download"},
        NameCase{"a leading dot would hide the file", ".hidden", "hidden"},
        NameCase{"blanks at both ends are removed", "  name  ", "name"},
        NameCase{"an ideographic space at the end is removed", "歌曲\u3000", "歌曲"},
        NameCase{"trailing dots are removed", "name.mp4...", "name.mp4"},
        NameCase{"a reserved device name gets a prefix", "CON", "_CON"},
        NameCase{"a reserved device name with an extension too", "con.txt", "_con.txt"},
        NameCase{"with any extension and blanks before the dot", "Lpt9 .tar.gz", "_Lpt9 .tar.gz"},
        NameCase{"COM with a superscript digit is a device too", "com\u00B2.log", "_com\u00B2.log"},
        NameCase{"a longer word that starts like a device is not one", "CONSOLE.txt", "CONSOLE.txt"},
        NameCase{"COM0 is not a device", "COM0", "COM0"},
        NameCase{"a long Latin name is cut and keeps its extension", kLongLatin + ".mp4",
                 repeated("a", 196) + ".mp4"},
        NameCase{"a long Chinese name is cut between characters and keeps its extension",
                 kLongChinese + ".mp4", repeated("歌", 65) + ".mp4"},
        NameCase{"a long name keeps a tar archive's whole extension", kLongLatin + ".tar.gz",
                 repeated("a", 193) + ".tar.gz"},
        NameCase{"an extension longer than 16 bytes is not kept", kLongLatin + ".abcdefghijklmnopq",
                 repeated("a", 200)},
        NameCase{"the cut leaves no blank at the end", repeated("a", 190) + repeated(" ", 20) + ".mp4",
                 repeated("a", 190) + ".mp4"},
        NameCase{"a cut that leaves a device name still gets the prefix", "CON" + repeated(" ", 300) + "x",
                 "_CON"},
        NameCase{"a stray follow byte becomes U+FFFD", "a\x80z.mp4", "a\uFFFDz.mp4"},
        NameCase{"a truncated sequence becomes one U+FFFD", "a\xE6\xB5.mp4", "a\uFFFD.mp4"},
        NameCase{"an overlong slash is no slash", "a\xC0\xAFz", "a\uFFFD\uFFFDz"},
        NameCase{"an encoded surrogate becomes U+FFFD per byte", "a\xED\xA0\x80", "a\uFFFD\uFFFD\uFFFD"},
        NameCase{"an empty name becomes the fallback name", "", "download"},
        NameCase{"a name of controls only becomes the fallback name", "\r\n\t", "download"}));

// ---- fileExtension ---------------------------------------------------------

class FileExtension : public testing::TestWithParam<NameCase> {};

TEST_P(FileExtension, Finds) {
  EXPECT_EQ(fileExtension(GetParam().input), GetParam().expected) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileExtension,
    testing::Values(NameCase{"the usual extension", "song.mp4", ".mp4"},
                    NameCase{"only the last part of a double extension", "a.tar.gz", ".gz"},
                    NameCase{"no dot", "README", ""}, NameCase{"a leading dot only", ".bashrc", ""},
                    NameCase{"only dots before the last one", "..mp4", ""},
                    NameCase{"a dot at the end", "name.", ""},
                    NameCase{"a blank in the part after the dot", "Vol. 2 live", ""},
                    NameCase{"16 bytes with the dot is still an extension", "a.abcdefghijklmno",
                             ".abcdefghijklmno"},
                    NameCase{"17 bytes is too long", "a.abcdefghijklmnop", ""},
                    NameCase{"a slash after the dot is a folder, not an extension", "v1.2/name", ""},
                    NameCase{"a Chinese extension", "歌.视频", ".视频"}));

// ---- wholeExtension --------------------------------------------------------

class WholeExtension : public testing::TestWithParam<NameCase> {};

TEST_P(WholeExtension, KeepsATarArchivesExtensionWhole) {
  EXPECT_EQ(wholeExtension(GetParam().input), GetParam().expected) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WholeExtension,
    testing::Values(NameCase{"the usual extension", "song.mp4", ".mp4"},
                    NameCase{"a gzip tar archive", "src.tar.gz", ".tar.gz"},
                    NameCase{"an xz tar archive", "src.tar.xz", ".tar.xz"},
                    NameCase{"a bzip2 tar archive", "src.tar.bz2", ".tar.bz2"},
                    NameCase{"a zstd tar archive", "src-1.0.tar.zst", ".tar.zst"},
                    NameCase{"in any case, kept as written", "SRC.TAR.GZ", ".TAR.GZ"},
                    NameCase{"another double extension keeps only its last part", "a.b.gz", ".gz"},
                    NameCase{"a word that ends in tar is no archive", "guitar.gz", ".gz"},
                    NameCase{"nothing before the .tar", ".tar.gz", ".gz"},
                    NameCase{"only dots before the .tar", "..tar.gz", ".gz"},
                    NameCase{"no extension after the .tar", "src.tar", ".tar"},
                    NameCase{"no extension at all", "README", ""}));

// ---- fileNameFromTitle -----------------------------------------------------

struct TitleCase {
  const char* name;
  std::string title;
  std::string extension;
  std::string expected;
};

class FileNameFromTitle : public testing::TestWithParam<TitleCase> {};

TEST_P(FileNameFromTitle, Names) {
  const TitleCase& row = GetParam();
  EXPECT_EQ(fileNameFromTitle(row.title, row.extension), row.expected) << row.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileNameFromTitle,
    testing::Values(
        TitleCase{"a title and its extension", "测试歌曲 - 演唱会", ".mp4", "测试歌曲 - 演唱会.mp4"},
        TitleCase{"the title is cleaned", "a/b: \u202Ec?", ".mp4", "a_b_ c_.mp4"},
        TitleCase{"a long title is cut and the extension kept whole", kLongChinese, ".mp4",
                  repeated("歌", 65) + ".mp4"},
        TitleCase{"a long extension is kept whole too", kLongLatin, ".abcdefghijklmno",
                  repeated("a", 184) + ".abcdefghijklmno"},
        TitleCase{"dots and blanks at the end of the title go", "歌曲. ", ".mp4", "歌曲.mp4"},
        TitleCase{"an empty title gives the fallback name", "", ".mp4", "download.mp4"},
        TitleCase{"a title of device name gets the prefix", "nul", ".mp4", "_nul.mp4"},
        TitleCase{"no extension", "歌曲", "", "歌曲"},
        TitleCase{"an extension with a second dot counts as part of the title", "歌", "...", "歌"},
        TitleCase{"a tar archive's extension is kept whole", "源码", ".tar.gz", "源码.tar.gz"},
        TitleCase{"in any case", "源码", ".TAR.XZ", "源码.TAR.XZ"},
        TitleCase{"a long title is cut before a tar archive's whole extension", kLongChinese, ".tar.zst",
                  repeated("歌", 64) + ".tar.zst"},
        TitleCase{"another double extension counts as part of the title", "歌", ".b.gz", "歌.b.gz"},
        TitleCase{"an implausible extension counts as part of the title", kLongLatin, ".a b",
                  repeated("a", 200)}));

// ---- nameBytesToUtf8 -------------------------------------------------------

class NameBytesToUtf8 : public testing::TestWithParam<NameCase> {};

TEST_P(NameBytesToUtf8, Reads) {
  EXPECT_EQ(nameBytesToUtf8(GetParam().input), GetParam().expected) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameBytesToUtf8,
    testing::Values(NameCase{"GBK bytes are read as code page 936", "\xB2\xE2\xCA\xD4\xB8\xE8\xC7\xFA.mp4",
                             "测试歌曲.mp4"},
                    NameCase{"well-formed UTF-8 stays as it is", "测试歌曲.mp4", "测试歌曲.mp4"},
                    NameCase{"plain ASCII stays as it is", "song.mp4", "song.mp4"},
                    NameCase{"a lone lead byte at the end gives U+FFFD", "\xB2\xE2\xCA", "测\uFFFD"},
                    NameCase{"an undefined pair gives U+FFFD", "\x81\xFF.mp4", "\uFFFD.mp4"},
                    NameCase{"an undefined pair keeps its ASCII second byte", "\xB2\xE2\x81-", "测\uFFFD-"},
                    NameCase{"0x80 is the euro sign, 0xFF nothing", "\x80\xFF", "\u20AC\uFFFD"}));

}  // namespace
