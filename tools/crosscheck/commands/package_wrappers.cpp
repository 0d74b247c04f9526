#include "commands/package_wrappers.h"

#include <cstdio>
#include <utility>

namespace crosscheck {
namespace {

// A C++ string literal holding text exactly.
std::string cpp_literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

// A Python bytes literal holding text exactly.
std::string python_bytes(const std::string& text) {
  std::string out = "b'";
  for (unsigned char c : text) {
    if (c == '\'' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out + "'";
}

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

constexpr const char* kCppValidatorMain = R"(
#undef main
#include <sys/wait.h>
#include <unistd.h>
#include <type_traits>
#include <vector>
template <class F> int crosscheck_call(F f, int argc, char** argv) {
  if constexpr (std::is_invocable_v<F, int, char**>) return f(argc, argv);
  else return f();
}
int main(int argc, char** argv) {
  static const char* own[] = {OWN_ARGS nullptr};
  std::vector<char*> args{argv[0]};
  for (const char** a = own; *a; ++a) args.push_back(const_cast<char*>(*a));
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) _exit(crosscheck_call(&crosscheck_wrapped_main, static_cast<int>(args.size()) - 1, args.data()));
  int status = 0;
  if (waitpid(child, &status, 0) < 0 || !WIFEXITED(status)) return 1;
  int code = WEXITSTATUS(status);
  return code == 0 ? 42 : code == 1 ? 43 : code == 42 ? 1 : code;
}
)";

constexpr const char* kCppCheckerMain = R"(
#undef main
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <type_traits>
#include <vector>
template <class F> int crosscheck_call(F f, int argc, char** argv) {
  if constexpr (std::is_invocable_v<F, int, char**>) return f(argc, argv);
  else return f();
}
int main(int argc, char** argv) {
  if (argc < 4) return 1;
  std::string feedback = argv[3];
  if (!feedback.empty() && feedback.back() != '/') feedback += '/';
  std::string output = feedback + "team_output";
  int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) return 1;
  char buffer[1 << 16];
  for (ssize_t n; (n = read(0, buffer, sizeof buffer)) != 0;) {
    if (n < 0 || write(out, buffer, static_cast<size_t>(n)) != n) return 1;
  }
  if (close(out) != 0) return 1;
  static const char* own[] = {OWN_ARGS nullptr};
  std::vector<char*> args{argv[0]};
  for (const char** a = own; *a; ++a) args.push_back(const_cast<char*>(*a));
  for (int i = 4; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(argv[1]);
  args.push_back(output.data());
  args.push_back(argv[2]);
  args.push_back(nullptr);
  pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    int message = open((feedback + "judgemessage.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (message >= 0) {
      dup2(message, 1);
      dup2(message, 2);
    }
    _exit(crosscheck_call(&crosscheck_wrapped_main, static_cast<int>(args.size()) - 1, args.data()));
  }
  int status = 0;
  if (waitpid(child, &status, 0) < 0 || !WIFEXITED(status)) return 1;
  int code = WEXITSTATUS(status);
  return code == 0 ? 42 : code == 1 || code == 2 ? 43 : 1;
}
)";

constexpr const char* kPythonValidator = R"(
import os, sys
pid = os.fork()
if pid == 0:
    sys.argv = sys.argv[:1] + OWN_ARGS + sys.argv[1:]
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
sys.exit(42 if code == 0 else 43 if code == 1 else 1 if code == 42 else code)
)";

constexpr const char* kPythonChecker = R"(
import os, sys
if len(sys.argv) < 4:
    sys.exit(1)
feedback = sys.argv[3]
output = os.path.join(feedback, 'team_output')
with open(output, 'wb') as f:
    f.write(sys.stdin.buffer.read())
pid = os.fork()
if pid == 0:
    message = os.open(os.path.join(feedback, 'judgemessage.txt'), os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
    os.dup2(message, 1)
    os.dup2(message, 2)
    sys.argv = sys.argv[:1] + OWN_ARGS + sys.argv[4:] + [sys.argv[1], output, sys.argv[2]]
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
sys.exit(42 if code == 0 else 43 if code in (1, 2) else 1)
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
  std::string main = role == WrappedRole::Validator ? kCppValidatorMain : kCppCheckerMain;
  return "// Made to speak the problem package convention by crosscheck export; the\n"
         "// original source follows unchanged, its main renamed.\n"
         "#define main crosscheck_wrapped_main\n" +
         source + (source.empty() || source.back() == '\n' ? "" : "\n") +
         fill(main, {{"OWN_ARGS", cpp_args(args)}});
}

std::string wrap_python(const std::string& source, const std::vector<std::string>& args, WrappedRole role) {
  std::string body = role == WrappedRole::Validator ? kPythonValidator : kPythonChecker;
  body = fill(body, {{"OWN_ARGS", python_args(args)}, {"NAME", "'original'"}, {"SOURCE", python_bytes(source)}});
  return "# Made to speak the problem package convention by crosscheck export; the\n"
         "# original source is kept in SOURCE and runs in a child process.\n" + body;
}

}  // namespace crosscheck
