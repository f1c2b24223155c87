// An environment variable for the children of a test. Header-only.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace sorvik::test {

// An environment variable set for the children started while it lives, and
// put back as it was afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    setenv(name, value.c_str(), 1);
  }
  // The variable unset while it lives.
  ScopedVariable(const char* name, std::nullopt_t) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    unsetenv(name);
  }
  ~ScopedVariable() {
    if (m_old) {
      setenv(m_name, m_old->c_str(), 1);
    } else {
      unsetenv(m_name);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

}  // namespace sorvik::test
