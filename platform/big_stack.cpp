#include "platform/big_stack.h"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

struct Call {
  Body body;
  int argc;
  char** argv;
  int result;
};

void* trampoline(void* arg) {
  Call* call = static_cast<Call*>(arg);
  call->result = call->body(call->argc, call->argv);
  return nullptr;
}

[[noreturn]] void fail(const char* what, int err) {
  std::fprintf(stderr, "cannot start the program body with a 256 MB stack: %s (error %d)\n",
               what, err);
  std::exit(1);
}

}  // namespace

int run_with_big_stack(Body body, int argc, char** argv) {
  Call call{body, argc, argv, 0};
  pthread_attr_t attr;
  if (int err = pthread_attr_init(&attr)) fail("pthread_attr_init", err);
  if (int err = pthread_attr_setstacksize(&attr, kStackBytes)) fail("pthread_attr_setstacksize", err);
  pthread_t thread;
  const int err = pthread_create(&thread, &attr, trampoline, &call);
  pthread_attr_destroy(&attr);
  if (err == EAGAIN || err == ENOMEM) {
    // No room for the large stack (an address-space limit, say): run on the
    // main thread's own stack rather than not at all.
    return body(argc, argv);
  }
  if (err) fail("pthread_create", err);
  if (int err = pthread_join(thread, nullptr)) fail("pthread_join", err);
  return call.result;
}

}  // namespace platform
