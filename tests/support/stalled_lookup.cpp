#include "stalled_lookup.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

namespace sorvik::test {
namespace {

// Never destroyed: a process may end while a lookup still stalls here, as it
// may while a real one hangs, and destroying a condition variable that a
// thread waits on would wait for that thread.
std::mutex& g_lock = *new std::mutex;
std::condition_variable& g_changed = *new std::condition_variable;
int g_stalled = 0;
int g_releases = 0;  // a stall ends once this has changed

bool stalls(const char* node) { return node != nullptr && std::string_view(node).ends_with(".stall.test"); }

void markStall() {
  if (const char* mark = std::getenv("SORVIK_STALL_MARK")) {
    const int fd = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace

int stalledLookups() {
  std::lock_guard lock(g_lock);
  return g_stalled;
}

void releaseStalledLookups() {
  std::unique_lock lock(g_lock);
  ++g_releases;
  g_changed.notify_all();
  g_changed.wait(lock, [] { return g_stalled == 0; });
}

}  // namespace sorvik::test

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
  using namespace sorvik::test;
  if (stalls(node)) {
    std::unique_lock lock(g_lock);
    ++g_stalled;
    markStall();
    const int releases = g_releases;
    g_changed.wait_for(lock, std::chrono::minutes(1), [releases] { return g_releases != releases; });
    --g_stalled;
    g_changed.notify_all();
    return EAI_NONAME;
  }
  static const auto real = reinterpret_cast<GetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return real(node, service, hints, result);
}
