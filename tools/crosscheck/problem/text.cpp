/*
 * Splits, trims, decodes and escapes text byte by byte, for reading manifests and showing
 * messages. trim and words return views into their argument, so that text must outlive the result,
 * while lines and first_nonblank_line return copies. Splitting into words and trimming share
 * is_blank, which knows ASCII blanks only and does not depend on the locale.
 */
#include "problem/text.h"

namespace crosscheck {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_blank(text[i])) ++i;
    // Blanks at the end of the text leave i equal to start, and no empty word is added.
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Result<std::string> decode_escapes(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (i + 1 == text.size()) {
      return Diagnostic{"", 0, "a lone backslash ends the line"};
    }
    char c = text[++i];
    switch (c) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 's': out += ' '; break;
      case '\\': out += '\\'; break;
      case '#': out += '#'; break;
      case 'x': {
        // The bounds are tested before each digit is read, so "\x4" at the end gives lo = -1 and
        // is refused. "\x41" gives 4 * 16 + 1 = 65, the letter A.
        int hi = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
        int lo = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
          return Diagnostic{"", 0, "\\x needs two hex digits"};
        }
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default:
        return Diagnostic{"", 0, std::string("unknown escape \\") + c};
    }
  }
  return out;
}

void append_hex_escape(std::string& out, unsigned char byte) {
  static const char* digits = "0123456789ABCDEF";
  out += "\\x";
  // High half first and always two digits, as decode_escapes requires: 10 is written \x0A.
  out += digits[byte >> 4];
  out += digits[byte & 15];
}

std::string show_bytes(std::string_view bytes, std::size_t limit) {
  std::string out;
  // limit counts bytes of input, not of output: one byte can become four characters, and "..." may
  // follow.
  std::size_t shown = bytes.size() < limit ? bytes.size() : limit;
  for (std::size_t i = 0; i < shown; ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else if (c == '\\') out += "\\\\";
    else if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
    else append_hex_escape(out, c);
  }
  if (shown < bytes.size()) out += "...";
  return out;
}

std::string escape_controls(std::string_view text) {
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    // A backslash passes through unchanged, unlike in show_bytes, so the result is for reading and
    // cannot be decoded reliably. A line feed becomes \x0A.
    if (c >= 0x20 && c < 0x7F) {
      out += ch;
      continue;
    }
    append_hex_escape(out, c);
  }
  return out;
}

std::string escape_message(std::string_view text) {
  std::string out;
  // Only the text between continuations is escaped. kMessageContinuation must not be empty, or
  // find would match at 0 forever without text getting shorter.
  for (std::size_t at; (at = text.find(kMessageContinuation)) != std::string_view::npos;) {
    out += escape_controls(text.substr(0, at));
    out += kMessageContinuation;
    text.remove_prefix(at + kMessageContinuation.size());
  }
  return out + escape_controls(text);
}

std::string shorten(std::string_view text, std::size_t width) {
  if (text.size() <= width) return std::string(text);
  // Too narrow for a character plus the dots, so the text is just cut. A width of 8 turns
  // "abcdefghij" into "abcde...".
  if (width <= 3) return std::string(text.substr(0, width));
  return std::string(text.substr(0, width - 3)) + "...";
}

bool equal_up_to_white_space(std::string_view a, std::string_view b) {
  // Blanks may differ in kind and number but not in presence: "a  b" equals "a b", while "ab" does
  // not.
  return words(a) == words(b);
}

std::string first_nonblank_line(std::string_view text) {
  for (const auto& l : lines(text))
    if (!trim(l).empty()) return std::string(trim(l));
  return "";
}

std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out.emplace_back(text.substr(start, end - start));
    // Steps over the line feed, so "a\n" is one line and "a\n\nb" is three, the middle one empty.
    // After an unended last line, start passes the size and the loop stops.
    start = end + 1;
  }
  return out;
}

}  // namespace crosscheck
