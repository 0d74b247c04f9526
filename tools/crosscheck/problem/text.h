#pragma once

// Small text helpers shared by the manifest reader, the comparison and the
// renderers: escapes, white-space tokens, shortening for table cells.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "problem/diagnostic.h"

namespace crosscheck {

bool is_blank(char c);  // blank, tab, line break, vertical tab, form feed

std::string_view trim(std::string_view text);

// Splits at runs of white space.
std::vector<std::string_view> words(std::string_view text);

// Decodes the escapes of a manifest text: \n \t \r \s (blank) \\ \# \xHH.
// Any other backslash sequence is an error, said in the diagnostic.
Result<std::string> decode_escapes(std::string_view text);

// Appends a byte as \xHH (upper-case digits): the one form of a byte that
// every escape of this tool shows.
void append_hex_escape(std::string& out, unsigned char byte);

// Shows bytes on one line: printable ASCII as is, the rest as \n, \t, \r or
// \xHH; at most `limit` bytes of the input are shown, "..." marks the cut.
std::string show_bytes(std::string_view bytes, std::size_t limit);

// Makes text safe for a terminal: control bytes (tab and line breaks
// included) and bytes outside ASCII as \xHH, the rest as is. For manifest
// text and program output quoted in messages and table cells.
std::string escape_controls(std::string_view text);

// A message's continuation lines: a message may go on below its first line
// on lines that begin with kMessageContinuation (four spaces after its line
// feed), such as a compiler's first error below "does not compile".
inline constexpr std::string_view kMessageContinuation = "\n    ";

// escape_controls of each line of a message (see kMessageContinuation),
// keeping its continuation lines apart; any other line feed is escaped.
std::string escape_message(std::string_view text);

// Cuts text to at most width characters, marking the cut with "...".
std::string shorten(std::string_view text, std::size_t width);

// True when both texts hold the same sequence of white-space separated words.
bool equal_up_to_white_space(std::string_view a, std::string_view b);

// The first line holding more than white space, trimmed; "" when none does.
std::string first_nonblank_line(std::string_view text);

// Lines of a text, without their line ends; a last line without one counts.
std::vector<std::string> lines(std::string_view text);

}  // namespace crosscheck
