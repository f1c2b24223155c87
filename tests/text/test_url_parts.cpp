// The server's name for a file, percent-decoded.
#include <gtest/gtest.h>

#include <string>

#include "text/url_parts.h"

namespace sorvik {
namespace {

TEST(PercentDecoded, TurnsEachPercentAndTwoHexDigitsIntoItsByte) {
  struct Row {
    std::string given;
    std::string decoded;
  };
  const Row rows[] = {
      {"%E6%99%A8%E5%85%89.wav", "晨光.wav"},
      {"a%2fb%2Fc", "a/b/c"},             // either case of hex digit
      {"a%00b", std::string("a\0b", 3)},  // a NUL is a byte like any other
      {"100%", "100%"},                   // no digits after the '%'
      {"%4", "%4"},                       // one digit at the end
      {"%zz%4g", "%zz%4g"},               // not hex digits
      {"%%41", "%A"},                     // a '%' that starts nothing, then one that does
      {"a+b c", "a+b c"},                 // '+' is not a blank in a path
      {"", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(percentDecoded(row.given), row.decoded) << row.given;
}

}  // namespace
}  // namespace sorvik
