// The charset a page declares, in its Content-Type header or near its start.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "text/declared_charset.h"

namespace sorvik {
namespace {

struct Row {
  const char* why;
  std::string text;
  std::optional<std::string> declared;
};

TEST(DeclaredCharset, FromTheContentTypeHeader) {
  const Row rows[] = {
      {"the usual header", "text/html; charset=UTF-8", "UTF-8"},
      {"the name in quotes, the parameter in capitals", "text/html;CHARSET=\"gbk\"", "gbk"},
      {"among other parameters", "text/html; q=1; charset = utf-8 ; x=y", "utf-8"},
      {"no parameter", "text/html", std::nullopt},
      {"another parameter only", "text/html; format=flowed", std::nullopt},
      {"a charset without a value", "text/html; charset=", std::nullopt},
      {"an unclosed quote", "text/html; charset=\"utf-8", std::nullopt},
      {"no header at all", "", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(charsetFromContentType(row.text), row.declared) << row.why;
}

std::span<const std::uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(DeclaredCharset, FromThePageStart) {
  const std::string late = "<html><head>" + std::string(kCharsetPrescanBytes, ' ') + "<meta charset=utf-8>";
  const Row rows[] = {
      {"meta charset", "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>t</title>", "utf-8"},
      {"unquoted, in capitals", "<HEAD><META CHARSET=UTF-8>", "UTF-8"},
      {"http-equiv with content", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">",
       "gb2312"},
      {"content before http-equiv", "<meta content='text/html;charset=utf-8' http-equiv='content-type'>",
       "utf-8"},
      {"content without http-equiv declares nothing", "<meta content=\"text/html; charset=utf-8\">",
       std::nullopt},
      {"the first declaration counts", "<meta charset=gbk><meta charset=utf-8>", "gbk"},
      {"a meta of another kind is passed over", "<meta name=x content=y><meta charset=utf-8>", "utf-8"},
      {"a comment is skipped", "<!-- <meta charset=utf-8> --><p>", std::nullopt},
      {"a word that starts like meta is not one", "<metadata charset=utf-8>", std::nullopt},
      {"a UTF-8 byte-order mark", "\xEF\xBB\xBF<p>歌</p>", "UTF-8"},
      {"past the first bytes it does not count", late, std::nullopt},
      {"nothing declared", "<html><head><title>t</title></head>", std::nullopt},
      {"an unfinished tag", "<meta charset=", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(charsetFromPageStart(bytes(row.text)), row.declared) << row.why;
}

TEST(DeclaredCharset, OnlyUtf8SelectsTheOtherMode) {
  EXPECT_EQ(charsetForDeclaration(" UTF8 ", u"GB2312"), u"UTF-8");
  EXPECT_EQ(charsetForDeclaration("utf-8", u"GB2312"), u"UTF-8");
  EXPECT_EQ(charsetForDeclaration("gbk", u"GB2312"), u"GB2312");
  EXPECT_EQ(charsetForDeclaration("iso-8859-1", u"GB2312"), u"GB2312");
  EXPECT_FALSE(namesUtf8("utf-16"));
}

}  // namespace
}  // namespace sorvik
