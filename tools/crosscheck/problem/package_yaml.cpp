/*
 * Parses a small subset of YAML into a tree of YamlNode, keeping scalars as text and noting line
 * numbers for messages. parse_yaml() first cuts the text into Lines with their indentation and
 * comment-free content, and YamlParser then descends over them: block() looks at one line and
 * picks a sequence, a mapping or a single value, and the first two call back for deeper lines.
 * They share the cursor i_, and whoever consumes a line must move it on. Errors inside the parser
 * are thrown as Failure and become a Diagnostic before parse_yaml() returns.
 */
#include "problem/package_yaml.h"

#include <cstdint>
#include <fstream>

namespace crosscheck {

// A linear search in file order; the parser rejects repeated keys, so at most one entry of a
// parsed mapping matches. The pointer leads into this node and dies with it.
const YamlNode* YamlNode::find(std::string_view key) const {
  for (const auto& [k, v] : map)
    if (k == key) return &v;
  return nullptr;
}

namespace {

// Thrown by YamlParser::fail() and caught in parse_yaml(), so it does not leave this file.
struct Failure {
  int line;
  std::string message;
};

// Both forms of the text are needed: structure is read from `content`, but block scalars take
// `raw`, where a '#' is plain text. An empty `content` marks a blank or comment-only line.
struct Line {
  int number = 0;
  std::string raw;      // without the line feed (and a carriage return before it)
  int indent = 0;       // leading spaces
  std::string content;  // after the indentation, comment cut, trailing blanks cut
};

// Whether a quote at position i begins a quoted string rather than being a character of plain
// text. In `don't # x` the apostrophe follows a letter, so it opens nothing and the comment is
// still cut.
bool opens_token(const std::string& s, std::size_t i) {
  std::size_t j = i;
  while (j > 0 && s[j - 1] == ' ') --j;
  if (j == 0) return true;
  char before = s[j - 1];
  return before == ':' || before == '-' || before == '[' || before == ',' || before == '{';
}

// Cuts a comment: a '#' at the start or after a blank, outside quotes.
std::string strip_yaml_comment(const std::string& s) {
  char quote = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quote) {
      if (c == quote) {
        // A doubled '' inside single quotes is a literal quote, so the string goes on.
        if (quote == '\'' && i + 1 < s.size() && s[i + 1] == '\'') ++i;
        else quote = 0;
      } else if (quote == '"' && c == '\\') {
        // Skips the escaped character, so that \" does not end the string.
        ++i;
      }
    } else if ((c == '\'' || c == '"') && opens_token(s, i)) {
      quote = c;
    } else if (c == '#' && (i == 0 || s[i - 1] == ' ' || s[i - 1] == '\t')) {
      return s.substr(0, i);
    }
  }
  return s;
}

std::string trim_spaces_right(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

std::string trim_spaces(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

class YamlParser {
 public:
  explicit YamlParser(std::vector<Line> lines) : lines_(std::move(lines)) {}

  // A document without content gives the default Null node. The root must use up all the lines: if
  // a top-level list is followed by a key, sequence() stops at the key and the check after it
  // reports the leftover line.
  YamlNode document() {
    skip_blank();
    if (at_end()) return {};
    if (lines_[i_].indent != 0) fail(lines_[i_].number, "the document must start at column 1");
    YamlNode root = block(0, 1);
    skip_blank();
    if (!at_end()) fail(lines_[i_].number, "unexpected indentation");
    return root;
  }

 private:
  [[noreturn]] void fail(int line, std::string message) { throw Failure{line, std::move(message)}; }

  bool at_end() const { return i_ >= lines_.size(); }

  void skip_blank() {
    while (!at_end() && lines_[i_].content.empty()) ++i_;
  }

  // The blank after the dash is required, so "-5" is a scalar and not an item.
  static bool is_seq_item(const std::string& c) { return c == "-" || c.starts_with("- "); }

  // Where the ':' of "key: value" is, or npos.
  static std::size_t key_colon(const std::string& c) {
    // A colon counts only before a blank or at the end, so "12:30" holds no key and `a:b: c`
    // splits at the second colon. A quoted key is skipped as a whole: in `"a: b": c` the result is
    // 6, the colon after the closing quote.
    char quote = 0;
    for (std::size_t i = 0; i < c.size(); ++i) {
      char ch = c[i];
      if (quote) {
        if (ch == quote) quote = 0;
        else if (quote == '"' && ch == '\\') ++i;
      } else if ((ch == '\'' || ch == '"') && i == 0) {
        quote = ch;
      } else if ((ch == '[' || ch == '{') && i == 0) {
        // A flow collection; inside a plain key (`ac.{py,cpp}:`) they are text.
        return std::string::npos;
      } else if (ch == ':' && (i + 1 == c.size() || c[i + 1] == ' ')) {
        return i;
      }
    }
    return std::string::npos;
  }

  // The cursor must stand on a line with content. The depth limit bounds the recursion, so deeply
  // nested input ends in an error instead of exhausting the stack.
  YamlNode block(int indent, int depth) {
    if (depth > kMaxYamlDepth) fail(lines_[i_].number, "nested deeper than " + std::to_string(kMaxYamlDepth) + " levels");
    const Line& first = lines_[i_];
    // Items are tested before keys because "- a: b" also contains a key's colon.
    if (is_seq_item(first.content)) return sequence(first.indent, depth);
    if (key_colon(first.content) != std::string::npos) return mapping(first.indent, depth);
    (void)indent;
    YamlNode node = inline_value(first.content, first.number, first.indent, depth);
    // mapping() and sequence() move the cursor themselves; a single value has to be stepped over
    // here.
    ++i_;
    return node;
  }

  // The next line of a block at `indent`, or null where the block ends;
  // a line indented deeper is an error.
  Line* next_in_block(int indent) {
    skip_blank();
    if (at_end() || lines_[i_].indent < indent) return nullptr;
    Line& l = lines_[i_];
    if (l.indent > indent) fail(l.number, "unexpected indentation");
    return &l;
  }

  // The block below a line that ends after its key or dash, when the next
  // line is indented deeper (or, below a key, is a list item at the key's
  // own column); null otherwise.
  YamlNode nested(int indent, int depth, bool list_at_same_column) {
    // Steps past the key's or dash's line first. A key or dash with nothing below it yields Null,
    // and the cursor then already stands on the next line to read.
    ++i_;
    skip_blank();
    if (at_end()) return YamlNode{};
    const Line& next = lines_[i_];
    if (next.indent > indent || (list_at_same_column && next.indent == indent && is_seq_item(next.content)))
      return block(next.indent, depth + 1);
    return YamlNode{};
  }

  YamlNode mapping(int indent, int depth) {
    YamlNode node;
    node.kind = YamlNode::Kind::Map;
    node.line = lines_[i_].number;
    // Each branch below must leave the cursor past the key's line and its value, or this loop
    // would meet the same line again.
    while (Line* line = next_in_block(indent)) {
      Line& l = *line;
      if (is_seq_item(l.content)) fail(l.number, "a list item where a key was expected");
      std::size_t colon = key_colon(l.content);
      if (colon == std::string::npos) fail(l.number, "expected 'key: value'");
      std::string written = trim_spaces(l.content.substr(0, colon));
      std::string key = scalar_text(written, l.number);
      // A quoted "" is a key (generators.yaml numbers such entries); a bare ':' is not.
      if (key.empty() && written.empty()) fail(l.number, "empty key");
      // Compares decoded keys, so `a` and `"a"` clash.
      if (node.find(key)) fail(l.number, "key '" + key + "' given twice");
      std::string rest = trim_spaces(l.content.substr(colon + 1));
      int number = l.number;
      YamlNode value;
      if (rest.empty()) {
        value = nested(indent, depth, true);
        // A Null from nested() has no line of its own, so it takes the key's line for messages.
        value.line = value.line ? value.line : number;
      } else if (is_block_scalar(rest)) {
        ++i_;
        value = block_scalar(rest, indent, number);
      } else {
        value = inline_value(rest, number, indent, depth + 1);
        ++i_;
      }
      node.map.push_back({std::move(key), std::move(value)});
    }
    return node;
  }

  YamlNode sequence(int indent, int depth) {
    YamlNode node;
    node.kind = YamlNode::Kind::Seq;
    node.line = lines_[i_].number;
    while (Line* line = next_in_block(indent)) {
      Line& l = *line;
      if (!is_seq_item(l.content)) break;  // a key of the mapping holding the list
      // Checked here as well because an item that is a block scalar or has no value does not pass
      // through block().
      if (depth + 1 > kMaxYamlDepth) fail(l.number, "nested deeper than " + std::to_string(kMaxYamlDepth) + " levels");
      std::string rest = l.content == "-" ? "" : l.content.substr(2);
      std::size_t pad = 0;
      while (pad < rest.size() && rest[pad] == ' ') ++pad;
      if (rest.empty()) {
        node.seq.push_back(nested(indent, depth, false));
      } else {
        // "- key: v" or "- - x": the item is a block starting at the text's column.
        l.indent += 2 + static_cast<int>(pad);
        // The line is rewritten as if the dash were blanks. For "  - key: v" the indent goes from
        // 2 to 4 and the content becomes "key: v", so a following "    other: w" at column 4 joins
        // the same mapping.
        l.content = rest.substr(pad);
        if (is_block_scalar(l.content)) {
          std::string head = l.content;
          int number = l.number;
          ++i_;
          // The parent is the dash's column, not the text's, so the block's lines need only be
          // deeper than the dash.
          node.seq.push_back(block_scalar(head, indent, number));
        } else {
          node.seq.push_back(block(l.indent, depth + 1));
        }
      }
    }
    return node;
  }

  static bool is_block_scalar(const std::string& s) {
    return s == "|" || s == ">" || s == "|-" || s == ">-" || s == "|+" || s == ">+";
  }

  // The lines below a `|` or `>` indented more than the key's.
  YamlNode block_scalar(const std::string& head, int parent, int number) {
    YamlNode node;
    node.kind = YamlNode::Kind::Scalar;
    node.line = number;
    // Negative until the first line with text fixes the column at which all the lines are cut.
    int body = -1;
    std::vector<std::string> parts;
    while (!at_end()) {
      const Line& l = lines_[i_];
      // Tests `raw`, since a line such as "# x" has an empty `content` but is text here.
      bool blank = trim_spaces(l.raw).empty();
      if (!blank) {
        if (l.indent <= parent) break;
        if (body < 0) body = l.indent;
        if (l.indent < body) fail(l.number, "block text indented less than its first line");
      }
      // The checks above ensure the indent is at least `body`, so substr stays in range;
      // indentation beyond `body` is kept as text.
      parts.push_back(blank ? "" : l.raw.substr(static_cast<std::size_t>(body)));
      ++i_;
    }
    while (!parts.empty() && parts.back().empty() && head.size() == 1) parts.pop_back();
    std::string text;
    bool folded = head[0] == '>';
    for (std::size_t k = 0; k < parts.size(); ++k) {
      // Lines "a" and "b" become "a b" under '>' and "a", line feed, "b" under '|'.
      if (k > 0) text += (folded && !parts[k].empty() && !parts[k - 1].empty()) ? " " : "\n";
      text += parts[k];
    }
    if (!parts.empty() && !(head.size() == 2 && head[1] == '-')) text += "\n";
    node.text = text;
    return node;
  }

  YamlNode inline_value(const std::string& text, int number, int indent, int depth) {
    (void)indent;
    YamlNode node;
    node.line = number;
    if (text.empty()) return node;
    char c = text[0];
    if (c == '&' || c == '*' || c == '!') fail(number, "anchors, aliases and tags are not supported");
    if (c == '{') {
      if (trim_spaces(text.substr(1)) == "}") {
        node.kind = YamlNode::Kind::Map;
        return node;
      }
      fail(number, "flow mappings '{...}' are not supported: write the keys on lines of their own");
    }
    if (c == '[') return flow_sequence(text, number, depth);
    if (key_colon(text) != std::string::npos && c != '"' && c != '\'')
      fail(number, "a mapping must start on a line of its own");
    // Compared before unquoting, so a quoted "null" stays a string. Numbers and booleans are not
    // converted; their readers compare the text.
    if (text == "~" || text == "null" || text == "Null" || text == "NULL") return node;
    node.kind = YamlNode::Kind::Scalar;
    node.text = scalar_text(text, number);
    return node;
  }

  YamlNode flow_sequence(const std::string& text, int number, int depth) {
    if (depth > kMaxYamlDepth) fail(number, "nested deeper than " + std::to_string(kMaxYamlDepth) + " levels");
    // Comments and trailing blanks are already cut, so the last character must be the bracket.
    if (text.back() != ']') fail(number, "a list '[...]' must end on its line");
    YamlNode node;
    node.kind = YamlNode::Kind::Seq;
    node.line = number;
    // Splits at commas outside quotes: `[a, 'b, c']` gives the items "a" and "b, c". The quotes
    // stay in `item` until scalar_text() removes them.
    std::string inner = trim_spaces(std::string_view(text).substr(1, text.size() - 2));
    if (inner.empty()) return node;
    std::string item;
    char quote = 0;
    auto push = [&] {
      std::string t = trim_spaces(item);
      if (t.empty()) fail(number, "empty item in '[...]'");
      if (t[0] == '[' || t[0] == '{') fail(number, "nested lists in '[...]' are not supported");
      YamlNode v;
      v.kind = YamlNode::Kind::Scalar;
      v.line = number;
      v.text = scalar_text(t, number);
      node.seq.push_back(std::move(v));
      item.clear();
    };
    for (std::size_t i = 0; i < inner.size(); ++i) {
      char ch = inner[i];
      if (quote) {
        if (ch == quote) quote = 0;
        else if (quote == '"' && ch == '\\' && i + 1 < inner.size()) item += inner[i++];
      } else if ((ch == '\'' || ch == '"') && trim_spaces(item).empty()) {
        quote = ch;
      } else if (ch == ',') {
        push();
        continue;
      }
      item += ch;
    }
    if (quote) fail(number, "unclosed quote");
    // The last item has no comma after it. A trailing comma, as in `[a,]`, makes this call fail on
    // an empty item.
    push();
    return node;
  }

  // Decodes keys and values alike. Plain text is returned unchanged, but a leading '*' is refused
  // as an alias, so a glob such as "*.cpp" must be quoted to serve as a key.
  std::string scalar_text(const std::string& t, int number) {
    if (t.empty() || (t[0] != '\'' && t[0] != '"')) {
      if (!t.empty() && (t[0] == '&' || t[0] == '*' || t[0] == '!'))
        fail(number, "anchors, aliases and tags are not supported");
      return t;
    }
    char q = t[0];
    if (t.size() < 2 || t.back() != q) fail(number, "unclosed quote");
    std::string body = t.substr(1, t.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
      char ch = body[i];
      if (q == '\'') {
        // In the body a single quote is valid only as a pair: 'it''s' gives it's.
        if (ch == '\'') {
          if (i + 1 < body.size() && body[i + 1] == '\'') ++i;
          else fail(number, "a quote inside '...' must be doubled");
        }
        out += ch;
        continue;
      }
      if (ch == '"') fail(number, "text after a closing quote");
      if (ch != '\\') {
        out += ch;
        continue;
      }
      // Reached for text like "abc\", where the last quote is itself escaped and the string never
      // closes.
      if (++i >= body.size()) fail(number, "a '\\' ends the text");
      // Escapes can put line feeds and even a zero byte into the text, although parse_yaml()
      // refuses raw control characters, so decoded keys need escaping before they are shown.
      switch (body[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '0': out += '\0'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case '/': out += '/'; break;
        case ' ': out += ' '; break;
        default: fail(number, std::string("unsupported escape '\\") + body[i] + "'");
      }
    }
    return out;
  }

  std::vector<Line> lines_;
  std::size_t i_ = 0;
};

}  // namespace

Result<std::string> read_yaml_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Diagnostic{path, 0, "cannot read the file"};
  // Asks for one byte more than the limit, so an oversized file is noticed without reading all of
  // it.
  std::string text(kMaxYamlBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxYamlBytes) return Diagnostic{path, 0, "larger than " + std::to_string(kMaxYamlBytes) + " bytes"};
  return text;
}

// The Diagnostics carry an empty path because only the text is known here; callers add the file's
// name.
Result<YamlNode> parse_yaml(std::string_view text) {
  if (text.size() > kMaxYamlBytes) {
    return Diagnostic{"", 1, "larger than " + std::to_string(kMaxYamlBytes) + " bytes"};
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<Line> lines;
  // Blank and comment lines are stored too, which keeps the numbers equal to those of the file.
  int number = 0;
  bool started = false;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    Line l;
    l.number = ++number;
    l.raw = std::string(text.substr(start, end - start));
    start = end + 1;
    // Drops the carriage return of a CRLF ending before the check below, which would refuse it.
    if (!l.raw.empty() && l.raw.back() == '\r') l.raw.pop_back();
    for (char ch : l.raw)
      if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t') {
        return Diagnostic{"", l.number, "a control character"};
      }
    std::size_t spaces = 0;
    while (spaces < l.raw.size() && l.raw[spaces] == ' ') ++spaces;
    l.indent = static_cast<int>(spaces);
    l.content = trim_spaces_right(strip_yaml_comment(l.raw.substr(spaces)));
    // Only a tab before real content is an error; a line of blanks and tabs alone was trimmed to
    // nothing above.
    if (!l.content.empty() && l.content[0] == '\t') {
      return Diagnostic{"", l.number, "a tab in the indentation"};
    }
    if (l.indent == 0 && (l.content == "---" || l.content == "...")) {
      if (l.content == "---" && started) {
        return Diagnostic{"", l.number, "only one document is read"};
      }
      // The marker becomes a blank line, in `raw` as well, so that a block scalar does not take it
      // as text.
      l.content.clear();
      l.raw.clear();
    }
    // Set after markers are cleared, so a "---" that follows only comments or blank lines is
    // accepted.
    if (!l.content.empty()) started = true;
    lines.push_back(std::move(l));
  }
  try {
    YamlParser parser(std::move(lines));
    return parser.document();
  } catch (const Failure& f) {
    return Diagnostic{"", f.line, f.message};
  }
}

}  // namespace crosscheck
