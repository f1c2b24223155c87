// The window program's command line, read before the application exists.
#include <gtest/gtest.h>

#include <QString>
#include <string>
#include <vector>

#include "window/command_line.h"

namespace sorvik {
namespace {

// Calls readCommandLine with the arguments laid out as main receives them: the program's name goes
// in at index 0, so {"--verbose"} becomes a count of 2 and three pointers, the last one null.
WindowCommandLine read(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "sorvik-downloader");
  std::vector<char*> argv;
  // The pointers are taken only after the insert above, which moves the strings and would leave
  // earlier pointers dangling. The by-value parameter keeps the characters writable and alive
  // during the call.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  // The closing null is not part of the count, which comes from arguments.size().
  argv.push_back(nullptr);
  return readCommandLine(static_cast<int>(arguments.size()), argv.data());
}

TEST(WindowCommandLine, OptionsAndTheAddress) {
  struct Row {
    const char* what;
    std::vector<std::string> arguments;
    // Empty when the program is to go on, 2 when the command line is refused.
    std::optional<int> exitStatus;
    bool verbose;
    const char* address;
  };
  const Row rows[] = {
      {"nothing: the home page", {}, std::nullopt, false, ""},
      {"an address",
       {"http://127.0.0.1:8642/play/x.html"},
       std::nullopt,
       false,
       "http://127.0.0.1:8642/play/x.html"},
      {"an address without a scheme is completed",
       {"www.example.com/a"},
       std::nullopt,
       false,
       "http://www.example.com/a"},
      {"--verbose before the address",
       {"--verbose", "http://a.example/"},
       std::nullopt,
       true,
       "http://a.example/"},
      {"Qt's options and their values are passed over",
       {"-platform", "offscreen", "-style=Fusion", "-reverse"},
       std::nullopt,
       false,
       ""},
      {"after --, a dash starts an address", {"--", "-x"}, std::nullopt, false, "-x"},
      {"an unknown option", {"--bogus"}, 2, false, ""},
      {"an unknown short option", {"-q"}, 2, false, ""},
      {"two addresses", {"http://a.example/", "http://b.example/"}, 2, false, ""},
      {"a blank address", {"  "}, 2, false, ""},
  };
  for (const Row& row : rows) {
    const WindowCommandLine line = read(row.arguments);
    EXPECT_EQ(line.exitStatus, row.exitStatus) << row.what;
    // A refused command line is checked by its status alone, so the verbose and address values in
    // those rows are never compared.
    if (line.exitStatus) continue;
    EXPECT_EQ(line.verbose, row.verbose) << row.what;
    EXPECT_EQ(line.address.toStdString(), row.address) << row.what;
  }
}

// Blanks around a bare host go when the scheme is added, but text of blanks alone comes back
// unchanged.
TEST(WindowCommandLine, TypedAddressesAreCompletedAsABrowserWould) {
  struct Row {
    const char* typed;
    const char* opened;
  };
  for (const Row& row : {Row{"www.example.com", "http://www.example.com"},
                         Row{"  www.example.com  ", "http://www.example.com"},
                         Row{"https://x.example/ a", "https://x.example/ a"}, Row{"", ""}, Row{"   ", "   "},
                         Row{"/etc/passwd", "/etc/passwd"}})
    EXPECT_EQ(completedAddress(QString::fromUtf8(row.typed)).toStdString(), row.opened) << row.typed;
}

}  // namespace
}  // namespace sorvik
