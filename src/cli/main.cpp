// sorvik-get: the window's parse and save from the command line, for batches
// of play pages and for machines without a display.
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/address_list.h"
#include "cli/get_options.h"
#include "cli/run_get.h"
#include "net/cookie_jar.h"
#include "save/download_archive.h"
#include "save/system_text.h"

namespace {

using namespace sorvik;
using namespace sorvik::cli;

// The self-pipe that turns Ctrl-C and a change of the terminal's size into
// a readable descriptor for the download loop: a write is all a signal
// handler may safely do.
int g_signalWrite = -1;

extern "C" void onSignal(int number) {
  const char byte = number == SIGINT ? kInterruptByte : kResizeByte;
  const int savedErrno = errno;
  [[maybe_unused]] const ssize_t ignored = ::write(g_signalWrite, &byte, 1);
  errno = savedErrno;
}

int signalPipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  g_signalWrite = fds[1];
  struct sigaction action {};
  action.sa_handler = onSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGWINCH, &action, nullptr);
  return fds[0];
}

// Opens `path` into `in`: 0, or why not as an errno. A folder opens as a
// stream that reads nothing, so it is refused here.
int openToRead(const std::string& path, std::ifstream& in) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  in.open(path);
  return in ? 0 : (errno != 0 ? errno : EIO);
}

int usage(const std::string& error) {
  std::fprintf(stderr, "sorvik-get：%s\n请用“sorvik-get --help”查看用法。\n", error.c_str());
  return kExitUsage;
}

// --archive FILE read, before anything is fetched: std::nullopt and the
// usage error's words when it cannot be used.
std::optional<DownloadArchive> openArchive(const std::string& file, bool printOnly, std::string& error) {
  ArchiveOpening opening =
      DownloadArchive::open(file, printOnly ? DownloadArchive::Use::Read : DownloadArchive::Use::ReadAndAdd);
  const std::string named = "下载记录文件“" + file + "”";
  switch (opening.status) {
    case ArchiveOpening::Status::Opened:
      break;
    case ArchiveOpening::Status::Failed:
      error = "无法使用" + named + "：" + systemErrorText(opening.error);
      return std::nullopt;
    case ArchiveOpening::Status::NotAFile:
      error = named + "不是普通文件";
      return std::nullopt;
    case ArchiveOpening::Status::TooLarge:
      error =
          named + "太大（超过 " + std::to_string(kMaxArchiveBytes / (1024 * 1024)) + " MiB），请换一个文件";
      return std::nullopt;
  }
  if (const std::size_t ignored = opening.archive->ignoredLines())
    std::fprintf(stderr, "sorvik-get：%s中有 %zu 行不是下载记录，已忽略（文件中保留原样）\n", named.c_str(),
                 ignored);
  return std::move(opening.archive);
}

}  // namespace

int main(int argc, char* argv[]) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  ParsedCommand command = parseCommandLine(args);
  switch (command.kind) {
    case ParsedCommand::Kind::Help:
      std::fputs(helpText().c_str(), stdout);
      return kExitSuccess;
    case ParsedCommand::Kind::Version:
      std::fputs(versionText().c_str(), stdout);
      return kExitSuccess;
    case ParsedCommand::Kind::UsageError:
      return usage(command.error);
    case ParsedCommand::Kind::Run:
      break;
  }

  GetRun run;
  run.options = std::move(command.options);
  run.pages = run.options.addresses;
  if (const auto& file = run.options.addressFile) {
    std::vector<std::string> listed;
    if (*file == "-") {
      listed = readAddressList(std::cin);
    } else {
      std::ifstream in;
      if (const int error = openToRead(*file, in))
        return usage("无法读取地址文件“" + *file + "”：" + systemErrorText(error));
      listed = readAddressList(in);
    }
    run.pages.insert(run.pages.end(), listed.begin(), listed.end());
  }
  std::optional<CookieJar> cookies;
  if (const auto& file = run.options.cookieFile) {
    std::ifstream in;
    if (const int error = openToRead(*file, in))
      return usage("无法读取 Cookie 文件“" + *file + "”：" + systemErrorText(error));
    cookies = CookieJar::read(in);
    if (cookies->skippedLines() > 0)
      std::fprintf(stderr, "sorvik-get：Cookie 文件“%s”中有 %d 行格式不对，已跳过\n", file->c_str(),
                   cookies->skippedLines());
    if (cookies->refusedCookies() > 0)
      std::fprintf(
          stderr, "sorvik-get：Cookie 文件“%s”中有 %d 个 Cookie 的名称或值含有不允许的字符，已跳过，不发送\n",
          file->c_str(), cookies->refusedCookies());
    run.cookies = &*cookies;
  }
  std::optional<DownloadArchive> archive;
  if (const auto& file = run.options.archiveFile) {
    std::string error;
    archive = openArchive(*file, run.options.printOnly, error);
    if (!archive) return usage(error);
    run.archive = &*archive;
  }

  // libcurl's global set-up before any thread starts.
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    std::fprintf(stderr, "sorvik-get：libcurl 无法初始化\n");
    return kExitSomeFailed;
  }
  std::signal(SIGPIPE, SIG_IGN);  // a closed --print pipe is a write error, not a death
  run.signalFd = signalPipe();
  run.terminal = ::isatty(STDERR_FILENO) == 1;
  return runGet(run);
}
