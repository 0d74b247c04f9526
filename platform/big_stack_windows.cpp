#include "platform/big_stack.h"

namespace platform {

// On Windows the main thread's stack is the reserve written into the
// executable by the linker (-Wl,--stack, set for every program), so the body
// runs right here.
int run_with_big_stack(Body body, int argc, char** argv) { return body(argc, argv); }

}  // namespace platform
