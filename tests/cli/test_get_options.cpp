// How sorvik-get reads its command line and its list of addresses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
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
             "--user-agent=UA 1", "--charset", "UTF-8", "http://a/2", "--archive=done.txt", "--", "-odd"});
  ASSERT_EQ(command.kind, Kind::Run) << command.error;
  const GetOptions& o = command.options;
  EXPECT_EQ(o.jobs, 4);
  EXPECT_EQ(o.outputDir, "dir");
  EXPECT_TRUE(o.resume);
  EXPECT_TRUE(o.printOnly);
  EXPECT_EQ(o.addressFile, "list");
  EXPECT_EQ(o.cookieFile, "jar.txt");
  EXPECT_EQ(o.archiveFile, "done.txt");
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
      {"--archive", "", "u"},   // an empty archive name
  };
  for (const auto& args : rows) {
    const ParsedCommand command = parse(args);
    EXPECT_EQ(command.kind, Kind::UsageError) << testing::PrintToString(args);
    EXPECT_FALSE(command.error.empty());
  }
}

TEST(GetOptions, ProxyLimitRateAndStallTime) {
  const GetOptions defaults = parse({"u"}).options;
  EXPECT_FALSE(defaults.proxy);  // the environment's
  EXPECT_FALSE(defaults.limitRate);
  EXPECT_EQ(defaults.stallWindow, std::chrono::seconds(60));

  struct Row {
    std::vector<std::string_view> args;
    std::optional<std::string> proxy;
    std::optional<std::int64_t> rate;
    int stallSeconds;
  };
  const Row rows[] = {
      {{"--proxy", "http://127.0.0.1:3128"}, "http://127.0.0.1:3128", {}, 60},
      {{"--proxy=HTTPS://p.example:443"}, "HTTPS://p.example:443", {}, 60},
      {{"--proxy", "socks5h://u:p@p.example:1080"}, "socks5h://u:p@p.example:1080", {}, 60},
      {{"--proxy", "socks5://[::1]:1080"}, "socks5://[::1]:1080", {}, 60},
      {{"--proxy", "p.example:3128"}, "http://p.example:3128", {}, 60},  // http when no scheme is named
      {{"--limit-rate", "1000"}, {}, 1000, 60},
      {{"--limit-rate=200k"}, {}, 200 * 1024, 60},
      {{"--limit-rate", "2M"}, {}, 2 * 1024 * 1024, 60},
      {{"--stall-time", "5"}, {}, {}, 5},
  };
  for (const Row& row : rows) {
    std::vector<std::string_view> args = row.args;
    args.push_back("u");
    const ParsedCommand command = parse(args);
    ASSERT_EQ(command.kind, Kind::Run) << testing::PrintToString(row.args) << command.error;
    EXPECT_EQ(command.options.proxy, row.proxy) << testing::PrintToString(row.args);
    EXPECT_EQ(command.options.limitRate, row.rate) << testing::PrintToString(row.args);
    EXPECT_EQ(command.options.stallWindow, std::chrono::seconds(row.stallSeconds));
  }

  const std::vector<std::vector<std::string_view>> wrong{
      {"--proxy", "ftp://p.example:21", "u"},    // a scheme no proxy here speaks
      {"--proxy", "socks4://p.example", "u"},    // nor this one
      {"--proxy", "http://", "u"},               // no host
      {"--proxy", "http://u:secret@", "u"},      // credentials, no host
      {"--proxy", "http://p.example:1 x", "u"},  // a blank
      {"--limit-rate", "0", "u"},                // nothing at all
      {"--limit-rate", "-5", "u"},
      {"--limit-rate", "10G", "u"},  // no such suffix
      {"--limit-rate", "K", "u"},
      {"--limit-rate", "1.5M", "u"},
      {"--limit-rate", "99999999999999999999", "u"},
      {"--stall-time", "0", "u"},
      {"--stall-time", "3601", "u"},
      {"--stall-time", "5s", "u"},
  };
  for (const auto& args : wrong) {
    const ParsedCommand command = parse(args);
    EXPECT_EQ(command.kind, Kind::UsageError) << testing::PrintToString(args);
    // A password is never repeated back.
    EXPECT_EQ(command.error.find("secret"), std::string::npos) << command.error;
  }
  EXPECT_NE(parse({"--proxy", "ftp://u:secret@p.example", "u"}).error.find("ftp://p.example"),
            std::string::npos);
}

TEST(GetOptions, Retries) {
  EXPECT_EQ(parse({"u"}).options.retries, 3);
  const std::pair<std::vector<std::string_view>, int> rows[] = {
      {{"--retries", "0", "u"}, 0}, {{"--retries=5", "u"}, 5}, {{"--retries", "100", "u"}, 100}};
  for (const auto& [args, retries] : rows) {
    const ParsedCommand command = parse(args);
    ASSERT_EQ(command.kind, Kind::Run) << testing::PrintToString(args) << command.error;
    EXPECT_EQ(command.options.retries, retries) << testing::PrintToString(args);
  }
  for (std::string_view wrong : {"-1", "101", "3x", "", "many"}) {
    const ParsedCommand command = parse({"--retries", wrong, "u"});
    EXPECT_EQ(command.kind, Kind::UsageError) << wrong;
    EXPECT_NE(command.error.find("--retries 需要 0 到 100"), std::string::npos) << command.error;
  }
}

TEST(GetOptions, ProxyShownWithoutCredentials) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"http://u:secret@p.example:3128", "http://p.example:3128"},
      {"socks5h://only-user@p.example", "socks5h://p.example"},
      {"a:b@p.example:1", "p.example:1"},
      {"http://p.example:3128/x@y", "http://p.example:3128/x@y"},  // an @ after the host is no credential
      {"http://p.example", "http://p.example"},
  };
  for (const auto& [given, shown] : rows) EXPECT_EQ(proxyShown(given), shown) << given;
}

TEST(GetOptions, HelpAndVersionWinOverAWrongCommandLine) {
  EXPECT_EQ(parse({"-j", "99", "--help"}).kind, Kind::Help);
  EXPECT_EQ(parse({"-h"}).kind, Kind::Help);
  EXPECT_EQ(parse({"--bogus", "--version"}).kind, Kind::Version);
  EXPECT_EQ(parse({"-V"}).kind, Kind::Version);
  // After "--" they are addresses.
  EXPECT_EQ(parse({"--", "--help"}).options.addresses, std::vector<std::string>{"--help"});
  for (const char* option :
       {"--continue", "--proxy", "--limit-rate", "--stall-time", "--retries", "Retry-After", "1024 字节",
        "--archive", "sorvik 编号", "url 网址", "列表页", "下一页", "50 页"})
    EXPECT_NE(helpText().find(option), std::string::npos) << option;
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
