#pragma once

// Writes test bytes back as a manifest line that makes exactly those bytes:
// `input TEXT` when they are one or more lines ending in a line feed, else
// `bytes TEXT`, with every byte the manifest reader would not keep as it is
// written as an escape.

#include <string>
#include <string_view>

namespace crosscheck {

std::string test_line_for(std::string_view bytes);

// The escapes alone: decode_escapes(encode_escapes(x)) == x, and the result
// survives the manifest's comment cut and trimming.
std::string encode_escapes(std::string_view bytes);

// One word of a `gen` line: blanks inside it escaped too.
std::string encode_word(std::string_view word);

}  // namespace crosscheck
