// How sorvik-get reads its command line and its list of addresses.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/address_list.h"
#include "cli/get_options.h"

namespace sorvik::cli {
namespace {

using Kind = ParsedCommand::Kind;

ParsedCommand parse(std::vector<std::string_view> args) { return parseCommandLine(args); }

TEST(GetOptions, DefaultsAreTheWindowsAndThreeAtOnce) {
  const ParsedCommand command = parse({"http://a/1.html"});
  ASSERT_EQ(command.kind, Kind::Run);
  EXPECT_EQ(command.options.addresses, std::vector<std::string>{"http://a/1.html"});
  EXPECT_EQ(command.options.jobs, 3);
  EXPECT_EQ(command.options.outputDir, ".");
  EXPECT_FALSE(command.options.charset);  // the page's own declaration
  EXPECT_FALSE(command.options.printOnly);
  EXPECT_FALSE(command.options.resume);
  EXPECT_FALSE(command.options.addressFile);
  EXPECT_FALSE(command.options.cookieFile);
  EXPECT_FALSE(command.options.userAgent);
}

TEST(GetOptions, AudioAndKeepVideoWhichImpliesAudio) {
  struct Row {
    const char* option;
    bool audio;
    bool keepVideo;
  };
  for (const Row& row : {Row{"-x", true, false}, Row{"--audio", true, false}, Row{"-k", true, true},
                         Row{"--keep-video", true, true}}) {
    const ParsedCommand command = parse({row.option, "http://a/1"});
    ASSERT_EQ(command.kind, Kind::Run) << row.option;
    EXPECT_EQ(command.options.audio, row.audio) << row.option;
    EXPECT_EQ(command.options.keepVideo, row.keepVideo) << row.option;
  }
  EXPECT_FALSE(parse({"http://a/1"}).options.audio);
}

TEST(GetOptions, EveryOptionInItsSpellings) {
  // Long with "=", long and short with the value after, short run together;
  // options between and after the addresses; "--" before an address that
  // looks like an option.
  const ParsedCommand command =
      parse({"-j4", "http://a/1", "--output=dir", "-c", "--print", "-a", "list", "--cookies", "jar.txt",
             "--user-agent=UA 1", "--charset", "UTF-8", "http://a/2", "--", "-odd"});
  ASSERT_EQ(command.kind, Kind::Run) << command.error;
  const GetOptions& o = command.options;
  EXPECT_EQ(o.jobs, 4);
  EXPECT_EQ(o.outputDir, "dir");
  EXPECT_TRUE(o.resume);
  EXPECT_TRUE(o.printOnly);
  EXPECT_EQ(o.addressFile, "list");
  EXPECT_EQ(o.cookieFile, "jar.txt");
  EXPECT_EQ(o.userAgent, "UA 1");
  EXPECT_EQ(o.charset, "UTF-8");
  EXPECT_EQ(o.addresses, (std::vector<std::string>{"http://a/1", "http://a/2", "-odd"}));

  EXPECT_EQ(parse({"--jobs", "16", "--continue", "-o", "d", "-a-"}).options.jobs, 16);
  EXPECT_EQ(parse({"-a", "-"}).options.addressFile, "-");
  EXPECT_EQ(parse({"-a", "-"}).kind, Kind::Run);  // a list alone is enough
}

// --charset names UTF-8 in any case; every other name is handed on as given
// (the decoder reads it as GB2312).
TEST(GetOptions, CharsetComparesWithoutCase) {
  const std::pair<std::string_view, std::string> rows[] = {
      {"UTF-8", "UTF-8"}, {"utf-8", "UTF-8"}, {"Utf8", "UTF-8"}, {"GB2312", "GB2312"}, {"gbk", "gbk"},
  };
  for (const auto& [given, kept] : rows)
    EXPECT_EQ(parse({"--charset", given, "http://a/1"}).options.charset, kept) << given;
}

TEST(GetOptions, UsageErrors) {
  const std::vector<std::vector<std::string_view>> rows{
      {},                       // nothing to fetch
      {"-c"},                   // options, but no page
      {"-j", "0", "u"},         // below the range
      {"-j", "17", "u"},        // above it
      {"-j", "4x", "u"},        // not a number
      {"-j", "u"},              // the value taken, then no page
      {"--jobs"},               // a value missing at the end
      {"-z", "u"},              // unknown short option
      {"--output-dir=d", "u"},  // unknown long option
      {"--print=yes", "u"},     // a flag with a value
      {"-o", "", "u"},          // an empty folder
  };
  for (const auto& args : rows) {
    const ParsedCommand command = parse(args);
    EXPECT_EQ(command.kind, Kind::UsageError) << testing::PrintToString(args);
    EXPECT_FALSE(command.error.empty());
  }
}

TEST(GetOptions, HelpAndVersionWinOverAWrongCommandLine) {
  EXPECT_EQ(parse({"-j", "99", "--help"}).kind, Kind::Help);
  EXPECT_EQ(parse({"-h"}).kind, Kind::Help);
  EXPECT_EQ(parse({"--bogus", "--version"}).kind, Kind::Version);
  EXPECT_EQ(parse({"-V"}).kind, Kind::Version);
  // After "--" they are addresses.
  EXPECT_EQ(parse({"--", "--help"}).options.addresses, std::vector<std::string>{"--help"});
  EXPECT_NE(helpText().find("--continue"), std::string::npos);
}

TEST(AddressList, OneAddressPerLineWithoutBlanksAndComments) {
  std::istringstream in(
      "# my songs\n"
      "http://a/1.html\n"
      "\n"
      "   \t\n"
      "  http://a/2.html  \r\n"
      "   # an indented comment\n"
      "http://a/3.html#top\n"
      "http://a/4.html");  // no line end at the end
  EXPECT_EQ(readAddressList(in), (std::vector<std::string>{"http://a/1.html", "http://a/2.html",
                                                           "http://a/3.html#top", "http://a/4.html"}));
  std::istringstream empty("");
  EXPECT_TRUE(readAddressList(empty).empty());
}

}  // namespace
}  // namespace sorvik::cli
