// A getaddrinfo that stalls, for the tests of a cancel during a name lookup.
// Linked into a test program (or preloaded into a child with LD_PRELOAD), it
// takes the place of the C library's: a host name that ends in ".stall.test"
// waits until the next releaseStalledLookups() (at most a minute) and then is
// not found; every other name goes to the real getaddrinfo.
//
// In a child, where nothing can release it, the file named by the
// environment variable SORVIK_STALL_MARK (when set) is created as a lookup
// starts to stall, so that the test knows when the lookup is under way.
#pragma once

namespace sorvik::test {

inline constexpr const char* kStalledHost = "page.stall.test";

// Lookups that are stalling now.
int stalledLookups();
// Lets the lookups stalling now end, and waits until they have.
void releaseStalledLookups();

}  // namespace sorvik::test
