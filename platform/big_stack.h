#pragma once

// Every program of the set may recurse deeply (searches, union-find), so its
// body runs with a 256 MB stack. On Linux the main thread's stack is fixed by
// `ulimit -s`, not by the linker, so the body runs on a thread created with
// that stack size while the main thread waits for it. On Windows the linker
// sets the main thread's stack reserve, and the body runs on the main thread.

namespace platform {

inline constexpr unsigned long kStackBytes = 256ul << 20;

using Body = int (*)(int argc, char** argv);

// Runs body(argc, argv) on a stack of kStackBytes and returns its result. A
// body that calls exit() ends the process as usual. When the system has no
// room for such a stack, the body runs on the main thread instead.
int run_with_big_stack(Body body, int argc, char** argv);

}  // namespace platform

// Defines main() so that it runs `body` on the large stack.
#define PLATFORM_MAIN(body) \
  int main(int argc, char** argv) { return platform::run_with_big_stack(body, argc, argv); }
