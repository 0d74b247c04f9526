#include "platform/big_stack.h"
static int body(int, char**) { return 0; }
PLATFORM_MAIN(body)
