#pragma once

// The one description of each stored structure of the data model. Beside
// each such struct S its header specialises Described<S>:
//
//   template <> struct Described<S> {
//     static constexpr const char* name = "s";      // for messages
//     static void each(auto& s, auto& field) {        // s: S or const S
//       field("count", s.count, Whole{0, 100});
//       field("note", s.note, Bytes{}, kInReport);
//     }
//   };
//
// `each` names every stored field once: its name, its member and what it
// holds (the encodings below). Whatever stores or shows the structure is a
// visitor of that list: the part file's writer and its reader
// (reporting/part_file.cpp) and the JSON report's plain fields
// (reporting/render_json.cpp). So a field added to the list is written and
// read alike, and a member left out of it is left out on purpose (say why
// beside the list). A std::vector member is a list of values in the field's
// encoding, a std::optional member one value or none.

#include <concepts>
#include <optional>
#include <type_traits>
#include <vector>

namespace crosscheck {

template <typename T>
struct Described;  // specialised beside each described struct

template <typename T>
concept Describable = requires { Described<T>::name; };

// Bounds of what a stored field may say, so that a damaged or forged store
// is refused instead of shown: exit statuses and signal numbers fit a byte;
// no run uses a million seconds (the longest limit is a day) or more than a
// pebibyte of memory; no count reaches 2^40.
inline constexpr long long kLargestCode = 255;
inline constexpr double kMostSeconds = 1e6;
inline constexpr long long kMostKb = 1LL << 40;
inline constexpr long long kLargestCount = 1LL << 40;

// The encodings: what a field holds, not how a format spells it.
struct Bytes {};  // std::string of any bytes (what a program or a file gave)
struct Text {};   // std::string that crosscheck made itself: a name, a path
struct Flag {};   // bool
struct Number {   // double, finite, from lo to hi
  double lo, hi;
};
inline constexpr Number kSeconds{0, kMostSeconds};
struct Whole {  // an integer, from lo to hi
  long long lo, hi;
};
template <typename E>
struct Enumerator {  // an enumeration, from its first enumerator to last
  E last;
};
struct Nested {};    // a struct with a Described of its own
struct Verbatim {};  // a value the format holds as it is

// A field given kInReport is shown by the JSON report under its name as it
// is (the report's other keys are its own presentation: names of ends,
// shortened answers, what the comparison decided).
struct InReport {};
inline constexpr InReport kInReport{};

// The names of T's stored fields, in the order of its description.
template <Describable T>
std::vector<const char*> described_names() {
  std::vector<const char*> names;
  auto collect = [&](const char* name, const auto&, const auto&, auto...) {
    names.push_back(name);
  };
  const T scratch{};
  Described<T>::each(scratch, collect);
  return names;
}

}  // namespace crosscheck
