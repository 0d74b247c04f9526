#include "commands/package_wrappers.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace crosscheck {
namespace {

// text between quotes: the quote and backslashes escaped, every byte
// outside printable ASCII written with byte_format.
std::string escaped_literal(const std::string& text, char quote, const char* byte_format) {
  std::string out(1, quote);
  for (unsigned char c : text) {
    if (c == quote || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, byte_format, c);
      out += buf;
    }
  }
  return out + quote;
}

// A C++ string literal holding text exactly.
std::string cpp_literal(const std::string& text) { return escaped_literal(text, '"', "\\%03o"); }

// A Python bytes literal holding text exactly.
std::string python_bytes(const std::string& text) { return "b" + escaped_literal(text, '\'', "\\x%02x"); }

std::string cpp_args(const std::vector<std::string>& args) {
  std::string list;
  for (const auto& a : args) list += cpp_literal(a) + ", ";
  return list;
}

std::string python_args(const std::vector<std::string>& args) {
  std::string list = "[";
  for (const auto& a : args) list += python_bytes(a) + ".decode('utf-8', 'surrogateescape'), ";
  return list + "]";
}

// Runs before main (and before the original's own static objects): the
// first process copies what it must, starts itself again with the
// original's arguments and the mark CROSSCHECK_WRAPPED set, and ends with
// the run's status turned into the package's. The started copy sees the
// mark and goes on into the original main untouched.
constexpr const char* kCppPrefix = R"(#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>
namespace crosscheck_wrapper {
static const char* own_args[] = {OWN_ARGS nullptr};
static const bool checker = IS_CHECKER;
static int mapped(int status) {
  if (!WIFEXITED(status)) return 1;
  int code = WEXITSTATUS(status);
  if (checker) return code == 0 ? 42 : code == 1 || code == 2 ? 43 : 1;
  return code == 0 ? 42 : code == 1 ? 43 : code == 42 ? 1 : code;
}
__attribute__((constructor)) static void wrap(int argc, char** argv, char**) {
  if (getenv("CROSSCHECK_WRAPPED")) {
    unsetenv("CROSSCHECK_WRAPPED");
    return;
  }
  std::vector<std::string> args{argv[0]};
  for (const char** a = own_args; *a; ++a) args.push_back(*a);
  std::string feedback;
  if (checker) {
    if (argc < 4) _exit(1);
    feedback = argv[3];
    if (!feedback.empty() && feedback.back() != '/') feedback += '/';
    std::string output = feedback + "team_output";
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) _exit(1);
    char buffer[1 << 16];
    for (ssize_t n; (n = read(0, buffer, sizeof buffer)) != 0;)
      if (n < 0 || write(out, buffer, static_cast<size_t>(n)) != n) _exit(1);
    if (close(out) != 0) _exit(1);
    for (int i = 4; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(argv[1]);
    args.push_back(output);
    args.push_back(argv[2]);
  } else {
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  }
  std::vector<char*> list;
  for (auto& a : args) list.push_back(a.data());
  list.push_back(nullptr);
  pid_t child = fork();
  if (child < 0) _exit(1);
  if (child == 0) {
    if (checker) {
      int message = open((feedback + "judgemessage.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (message < 0 || dup2(message, 1) < 0 || dup2(message, 2) < 0) _exit(1);
    }
    setenv("CROSSCHECK_WRAPPED", "1", 1);
    execv("/proc/self/exe", list.data());
    execv(argv[0], list.data());  // where /proc is not mounted
    _exit(checker ? 3 : 127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0)
    if (errno != EINTR) _exit(1);
  _exit(mapped(status));
}
}  // namespace crosscheck_wrapper
)";

// The original runs in a child process with its own arguments (CHILD_ARGV);
// the parent turns its status into the package's (EXIT_STATUS). A checker first
// keeps the output from standard input in the feedback folder (CHECKER_SETUP)
// and sends the child's words to judgemessage.txt (CHECKER_CHILD).
constexpr const char* kPythonWrapper = R"(
import os, sys
CHECKER_SETUPpid = os.fork()
if pid == 0:
CHECKER_CHILD    sys.argv = CHILD_ARGV
    code = 0
    try:
        exec(compile(SOURCE.decode('utf-8', 'surrogateescape'), NAME, 'exec'), {'__name__': '__main__'})
    except SystemExit as e:
        code = e.code if isinstance(e.code, int) else (0 if e.code is None else 1)
    except BaseException:
        import traceback
        traceback.print_exc()
        code = 3
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(code)
_, status = os.waitpid(pid, 0)
code = os.WEXITSTATUS(status) if os.WIFEXITED(status) else 3
sys.exit(EXIT_STATUS)
)";

constexpr const char* kPythonCheckerSetup = R"(if len(sys.argv) < 4:
    sys.exit(1)
feedback = sys.argv[3]
output = os.path.join(feedback, 'team_output')
with open(output, 'wb') as f:
    f.write(sys.stdin.buffer.read())
)";

constexpr const char* kPythonCheckerChild =
    R"(    message = os.open(os.path.join(feedback, 'judgemessage.txt'), os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
    os.dup2(message, 1)
    os.dup2(message, 2)
)";

// The template with each placeholder replaced, in one pass over the
// template only (a value may hold a placeholder's name).
std::string fill(const std::string& templ, const std::vector<std::pair<std::string, std::string>>& values) {
  std::string out;
  for (std::size_t i = 0; i < templ.size();) {
    bool replaced = false;
    for (const auto& [name, value] : values) {
      if (templ.compare(i, name.size(), name) == 0) {
        out += value;
        i += name.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += templ[i++];
  }
  return out;
}

}  // namespace

std::string wrap_cpp(const std::string& source, const std::vector<std::string>& args, WrappedRole role) {
  return "// Made to speak the problem package convention by crosscheck export: the\n"
         "// wrapper below runs first; the original source follows unchanged.\n" +
         fill(kCppPrefix, {{"OWN_ARGS", cpp_args(args)},
                           {"IS_CHECKER", role == WrappedRole::Checker ? "true" : "false"}}) +
         "#line 1 \"original\"\n" + source;
}

std::string wrap_python(const std::string& source, const std::vector<std::string>& args, WrappedRole role) {
  const bool checker = role == WrappedRole::Checker;
  const std::string own = "sys.argv[:1] + " + python_args(args);
  std::string body = fill(
      kPythonWrapper,
      {{"CHECKER_SETUP", checker ? kPythonCheckerSetup : ""},
       {"CHECKER_CHILD", checker ? kPythonCheckerChild : ""},
       {"CHILD_ARGV", checker ? own + " + sys.argv[4:] + [sys.argv[1], output, sys.argv[2]]" : own + " + sys.argv[1:]"},
       {"EXIT_STATUS", checker ? "42 if code == 0 else 43 if code in (1, 2) else 1"
                          : "42 if code == 0 else 43 if code == 1 else 1 if code == 42 else code"},
       {"NAME", "'original'"},
       {"SOURCE", python_bytes(source)}});
  return "# Made to speak the problem package convention by crosscheck export; the\n"
         "# original source is kept in SOURCE and runs in a child process.\n" + body;
}

}  // namespace crosscheck
