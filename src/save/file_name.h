// Names of saved files: made safe here and on the Windows machines a file may
// travel to, and read from what a server or a play page offers. All strings
// are UTF-8.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sorvik {

// The longest name cleanFileName gives, in bytes, and the longest extension
// (its dot included) that shortening keeps.
inline constexpr std::size_t kMaxFileNameBytes = 200;
inline constexpr std::size_t kMaxExtensionBytes = 16;

// `name` made safe as the name of a saved file:
// - control characters (U+0000-U+001F, U+007F-U+009F), every invisible
//   format character (general category Cf: U+200B-U+200F, U+FEFF, U+00AD,
//   the bidirectional embeddings, overrides and isolates, which can make
//   "song\u202E4pm.exe" read as "songexe.mp4") and every other
//   bidirectional control are removed;
// - '/' and '\' and the characters Windows reserves, < > : " | ? *, become '_';
// - ill-formed UTF-8 becomes U+FFFD (as utf.h's readUtf8 counts it);
// - dots and white space at the start (a hidden file) and at the end
//   (which Windows drops) are removed;
// - a name that Windows reserves for a device, CON, PRN, AUX, NUL, COM1-COM9
//   and LPT1-LPT9 (also with ¹²³), in any case and with any extension
//   ("con.txt", "Com1 .tar.gz"), gets a '_' in front;
// - a name over kMaxFileNameBytes is cut at a character boundary, keeping its
//   extension whole (see wholeExtension), and loses the dots and blanks the cut
//   leaves at its end;
// - a name that comes out empty becomes "download".
std::string cleanFileName(std::string_view name);

// The extension of `name` with its dot (".mp4"; "a.tar.gz" gives ".gz"), or ""
// when it has none: no dot, nothing but dots before the last one (".bashrc"),
// or an implausible part after it: just the dot, more than kMaxExtensionBytes
// with the dot, or a blank, a character cleanFileName removes or replaces, or
// ill-formed UTF-8 in it.
std::string fileExtension(std::string_view name);

// The extension of `name` as the numbering keeps it (numberedFileName):
// fileExtension, with a tar archive's ".tar" before it when something comes
// before that ("a.tar.gz" and "a.TAR.XZ" give ".tar.gz" and ".TAR.XZ",
// ".tar.bz2" and ".tar.zst" alike); "" when fileExtension finds none.
std::string wholeExtension(std::string_view name);

// The name a media file is saved under when its play page has a title:
// cleanFileName(title + extension), except that a shortened title keeps the
// extension whole after it, dots and blanks at the end of the title go even
// before an extension, and an empty title gives "download" + extension.
// `extension` is "" or starts with a dot; one that wholeExtension would not
// give (a second dot in it other than a tar archive's, a blank, too long)
// is treated as part of the title.
std::string fileNameFromTitle(std::string_view title, std::string_view extension);

// The n-th other name for `name` (a cleaned name) when `name` is taken:
// "name (n).ext", the number before the extension, where the extension is
// what follows the last dot (a tar archive's ".tar.gz" is kept whole; a name
// that starts with its only dot has none, ".profile (1)"). The part before
// the extension is cut at a character boundary, with the dots and blanks the
// cut leaves, so that the whole stays within kMaxFileNameBytes. n = 0 gives
// `name` itself.
std::string numberedFileName(std::string_view name, int n);

// The highest n of numberedFileName that saving tries: past it every name
// counts as taken.
inline constexpr int kMaxFileNumber = 9999;

// What a chooser of numbered names does with one candidate: takes it, passes
// on to the next number, or stops with none.
enum class NameTry { Take, Pass, Stop };

struct NumberedName {
  std::string name;  // numberedFileName(wanted, number)
  int number = 0;
};

// The one way a free numbered name is chosen: numberedFileName(name, n) for
// n = from, from + 1, ... kMaxFileNumber, in turn, until `judge` takes one.
// std::nullopt when `judge` stopped, or passed every one up to the bound.
std::optional<NumberedName> firstNumberedName(std::string_view name, int from,
                                              const std::function<NameTry(const std::string&)>& judge);
// The same, taking the first candidate that is `usable`.
std::optional<NumberedName> firstNumberedName(std::string_view name, int from,
                                              const std::function<bool(const std::string&)>& usable);

// The n for which numberedFileName(name, n) is `candidate`, or -1 when it is
// none of name's numbered names (nor name itself, n = 0).
int fileNameNumber(std::string_view candidate, std::string_view name);

// A file is written under its name followed by this until it is complete.
inline constexpr std::string_view kPartSuffix = ".part";

// "name.ext.part" for "name.ext".
inline std::string partFileName(std::string_view fileName) {
  return std::string(fileName).append(kPartSuffix);
}

// The bytes of a file name as a server sent them (a Content-Disposition
// name), in UTF-8: well-formed UTF-8 stays as it is; anything else is read as
// code page 936 (GBK), the site's own code page. A pair the code page does
// not define, a lone lead byte at the end and the byte 0xFF each give U+FFFD;
// an undefined pair whose second byte is ASCII keeps that character, as
// browsers read it. The byte 0x80 is the euro sign, as in Windows.
std::string nameBytesToUtf8(std::string_view bytes);

}  // namespace sorvik
