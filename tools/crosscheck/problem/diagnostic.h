#pragma once

// How an error travels: a Diagnostic says where (a file and a line of it)
// and what, and is made into text once, where it is printed or listed.
// Result<T> is a value or the diagnostic of why there is none; Status is
// the Result of a step that makes no value (`return Done{};` when it worked).

#include <string>
#include <utility>
#include <variant>

namespace crosscheck {

struct Diagnostic {
  std::string file;  // empty: no file to name
  int line = 0;      // 0: the file as a whole
  std::string message;
};

// "FILE:LINE: message", "FILE: message" or "message".
std::string diagnostic_text(const Diagnostic& d);

template <typename T>
class Result {
 public:
  Result(T value) : held_(std::move(value)) {}            // NOLINT: a value converts
  Result(Diagnostic why) : held_(std::move(why)) {}       // NOLINT: so does a diagnostic

  bool ok() const { return std::holds_alternative<T>(held_); }
  explicit operator bool() const { return ok(); }
  const T& value() const { return std::get<T>(held_); }
  T& value() { return std::get<T>(held_); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }
  const T& operator*() const { return value(); }
  T& operator*() { return value(); }
  const Diagnostic& diagnostic() const { return std::get<Diagnostic>(held_); }

 private:
  std::variant<T, Diagnostic> held_;
};

// The value of a step that has nothing to hand back but its success.
struct Done {};
using Status = Result<Done>;

}  // namespace crosscheck
