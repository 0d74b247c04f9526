// Every relative link of the README and of docs/ names a file that exists
// and, with an #anchor, a heading of that file, as GitHub renders them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A line that opens or closes a fenced code block: ``` or ~~~ after at most
// three blanks.
bool is_fence(const std::string& line) {
  size_t i = line.find_first_not_of(' ');
  if (i == std::string::npos || i > 3) return false;
  return line.compare(i, 3, "```") == 0 || line.compare(i, 3, "~~~") == 0;
}

// The lines outside fenced code blocks, with their 1-based numbers.
std::vector<std::pair<int, std::string>> prose_lines(const std::string& text) {
  std::vector<std::pair<int, std::string>> prose;
  bool in_fence = false;
  int number = 0;
  for (const std::string& line : lines_of(text)) {
    ++number;
    if (is_fence(line)) {
      in_fence = !in_fence;
    } else if (!in_fence) {
      prose.emplace_back(number, line);
    }
  }
  return prose;
}

// GitHub's anchor of a heading: lower case, everything but letters, digits,
// blanks, '-' and '_' dropped (bytes beyond ASCII are kept, as letters of
// UTF-8 text are), blanks turned into '-'.
std::string slug(const std::string& heading) {
  std::string anchor;
  for (unsigned char c : heading) {
    if (std::isalnum(c) || c == '-' || c == '_' || c >= 0x80) {
      anchor += static_cast<char>(std::tolower(c));
    } else if (c == ' ') {
      anchor += '-';
    }
  }
  return anchor;
}

// The anchors of a Markdown file; a repeated heading gets -1, -2, ...
std::vector<std::string> anchors_of(const std::string& text) {
  static const std::regex heading(R"(^ {0,3}#{1,6}[ \t]+(.*?)[ \t#]*$)");
  std::vector<std::string> anchors;
  std::map<std::string, int> seen;
  for (const auto& [number, line] : prose_lines(text)) {
    std::smatch match;
    if (!std::regex_match(line, match, heading)) continue;
    std::string anchor = slug(match[1].str());
    int repeats = seen[anchor]++;
    anchors.push_back(repeats == 0 ? anchor : anchor + "-" + std::to_string(repeats));
  }
  return anchors;
}

// A line without its inline code spans, which hold no links.
std::string without_code_spans(const std::string& line) {
  static const std::regex span(R"((`+)[^`]*?\1)");
  return std::regex_replace(line, span, "");
}

bool is_external(const std::string& target) {
  static const std::regex scheme(R"(^[A-Za-z][A-Za-z0-9+.-]*:)");
  return std::regex_search(target, scheme);
}

// What is wrong with the relative links of one file, one line per link:
// "FILE:LINE: TARGET: why".
std::vector<std::string> broken_links(const fs::path& file) {
  static const std::regex link(R"(\]\(([^()\s]+)(?:\s+"[^"]*")?\))");
  std::vector<std::string> problems;
  for (const auto& [number, line] : prose_lines(read_file(file))) {
    std::string text = without_code_spans(line);
    for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
      std::string target = (*it)[1].str();
      if (is_external(target)) continue;
      size_t hash = target.find('#');
      std::string path = target.substr(0, hash);
      std::string anchor = hash == std::string::npos ? "" : target.substr(hash + 1);
      fs::path resolved = path.empty() ? file : file.parent_path() / path;
      std::string where = file.string() + ":" + std::to_string(number) + ": " + target + ": ";
      if (!fs::exists(resolved)) {
        problems.push_back(where + "no such file");
      } else if (!anchor.empty()) {
        std::vector<std::string> anchors = anchors_of(read_file(resolved));
        if (std::find(anchors.begin(), anchors.end(), anchor) == anchors.end()) {
          problems.push_back(where + "no heading with this anchor");
        }
      }
    }
  }
  return problems;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(DocsLinks, EveryRelativeLinkOfTheReadmeAndDocsResolves) {
  fs::path root = SOURCE_DIR;
  std::vector<fs::path> files = {root / "README.md"};
  for (const auto& entry : fs::directory_iterator(root / "docs")) {
    if (entry.path().extension() == ".md") files.push_back(entry.path());
  }
  ASSERT_GE(files.size(), 2u) << "docs/ holds no Markdown file";
  std::vector<std::string> problems;
  for (const fs::path& file : files) {
    std::vector<std::string> found = broken_links(file);
    problems.insert(problems.end(), found.begin(), found.end());
  }
  EXPECT_TRUE(problems.empty()) << joined(problems);
}

// The checker itself, on small documents beside a target file.
TEST(DocsLinks, CheckerTellsBrokenLinksFromGoodOnes) {
  fs::path dir = fs::temp_directory_path() / ("docs_links_test." + std::to_string(::getpid()));
  fs::create_directories(dir / "sub");
  {
    std::ofstream target(dir / "sub" / "target.md", std::ios::binary);
    target << "# Title\n\n## Walls: `--ml MB`, and more\n\n## Repeat\n\n## Repeat\n\n"
              "```\n## Inside a fence\n```\n";
  }
  struct Case {
    const char* document;
    size_t problems;
  };
  const Case cases[] = {
      {"[a](sub/target.md)\n", 0},
      {"[a](sub/missing.md)\n", 1},
      {"[a](sub/target.md#title)\n", 0},
      {"[a](sub/target.md#walls---ml-mb-and-more)\n", 0},
      {"[a](sub/target.md#repeat) [b](sub/target.md#repeat-1)\n", 0},
      {"[a](sub/target.md#repeat-2)\n", 1},
      {"[a](sub/target.md#inside-a-fence)\n", 1},
      {"# Here\n[a](#here) [b](#there)\n", 1},
      {"```\n[a](sub/missing.md)\n```\n", 0},
      {"`[a](sub/missing.md)` and ``[b](x.md)``\n", 0},
      {"[a](https://example.org/missing.md) [b](mailto:someone@example.org)\n", 0},
      {"[a](sub/target.md \"a title\")\n", 0},
  };
  for (const Case& c : cases) {
    fs::path document = dir / "document.md";
    {
      std::ofstream out(document, std::ios::binary);
      out << c.document;
    }
    std::vector<std::string> problems = broken_links(document);
    EXPECT_EQ(problems.size(), c.problems) << c.document << joined(problems);
  }
  fs::remove_all(dir);
}

}  // namespace
