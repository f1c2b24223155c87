// The result of a step that asks the system: its value, or the errno value
// it failed with. The one way the Qt-free code reports such a failure: the
// reason travels in the result, never in errno after a false, never in an
// out-parameter. Put into words with systemErrorText(result.error()).
#pragma once

#include <cerrno>
#include <optional>
#include <utility>

namespace sorvik {

// A failed step's errno value, from which a failed SystemResult is made.
struct SystemError {
  int code = 0;

  // The errno the last failed system call left; read it right after the call.
  static SystemError last() { return {errno}; }
};

template <typename T>
class [[nodiscard]] SystemResult {
 public:
  SystemResult(T value) : m_value(std::move(value)) {}
  SystemResult(SystemError failure) : m_error(failure.code) {}

  explicit operator bool() const { return m_value.has_value(); }
  const T& operator*() const& { return *m_value; }
  T& operator*() & { return *m_value; }
  T&& operator*() && { return std::move(*m_value); }
  const T* operator->() const { return &*m_value; }
  T* operator->() { return &*m_value; }
  template <typename U>
  T value_or(U&& fallback) const {
    return m_value ? *m_value : static_cast<T>(std::forward<U>(fallback));
  }
  // The errno value of the failure; 0 when there is a value.
  int error() const { return m_error; }

  friend bool operator==(const SystemResult& result, const T& value) {
    return result.m_value && *result.m_value == value;
  }

 private:
  std::optional<T> m_value;
  int m_error = 0;
};

// A step that gives nothing back but whether it worked.
template <>
class [[nodiscard]] SystemResult<void> {
 public:
  SystemResult() = default;
  SystemResult(SystemError failure) : m_failed(true), m_error(failure.code) {}

  explicit operator bool() const { return !m_failed; }
  // The errno value of the failure; 0 when it worked.
  int error() const { return m_error; }

 private:
  bool m_failed = false;
  int m_error = 0;
};

}  // namespace sorvik
