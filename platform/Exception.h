#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// The root of every error the suite raises. It carries only the message
// text, which callers show or log unchanged.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A text that does not hold a date, a time or a number in the current
// format settings.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A registry store operation failed: a value of the wrong type, an
// unreadable or unwritable store.
class ERegistryException : public Exception {
 public:
  using Exception::Exception;
};

// A file-system call failed; the message is the system's own text.
class EInOutError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace platform
