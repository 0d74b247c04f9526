/*
 * Writes bytes as manifest text that decode_escapes turns back into the same bytes. encode does
 * the work; its two wrappers differ only in which spaces are escaped, and test_line_for chooses
 * the keyword.
 */
#include "problem/test_line.h"

#include "problem/text.h"

namespace crosscheck {

namespace {

// `all_blanks`: every blank escaped (one word of a command line); else only
// those at the ends, which the reader trims.
std::string encode(std::string_view bytes, bool all_blanks) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    bool edge = all_blanks || i == 0 || i + 1 == bytes.size();
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '#': out += "\\#"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ' ': out += edge ? "\\s" : " "; break;
      default:
        // Bytes from 0x80 up count as unprintable here: 0xFF becomes \xFF.
        if (c > 0x20 && c < 0x7f) out += static_cast<char>(c);
        else append_hex_escape(out, c);
    }
  }
  return out;
}

}  // namespace

std::string encode_escapes(std::string_view bytes) { return encode(bytes, false); }

std::string encode_word(std::string_view word) { return encode(word, true); }

std::string test_line_for(std::string_view bytes) {
  // The final line feed is dropped because "input" implies it: "1 2\n" gives "input 1 2", "1 2"
  // gives "bytes 1 2", and a lone line feed gives just "input".
  bool line = !bytes.empty() && bytes.back() == '\n';
  std::string text = encode_escapes(line ? bytes.substr(0, bytes.size() - 1) : bytes);
  std::string keyword = line ? "input" : "bytes";
  return text.empty() ? keyword : keyword + " " + text;
}

}  // namespace crosscheck
