#pragma once

// Carries the bytes of a group's pipes through crosscheck, to keep the last
// of them: the end of a conversation, shown for a rejected interactive run.
// Each leg is a pipe pair: the writer's pipe ends in `from` (read here), the
// reader's pipe starts at `to` (written here). What a program sees stays a
// pipe: its bytes in order, the end of input when the writer has gone, a
// failed write (SIGPIPE) once the reader has gone. Memory is bounded: at
// most kRelayChunk bytes in flight and `keep` bytes kept per leg.

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace crosscheck {

// Bytes read from a leg's writer at once (and at most in flight).
constexpr std::size_t kRelayChunk = 65536;

struct RelayLeg {
  int from = -1;  // the writer's pipe, read end (owned by the relay)
  int to = -1;    // the reader's pipe, write end (owned by the relay)
};

class PipeRelay {
 public:
  // Starts carrying `legs` on a thread of its own; keeps each leg's last
  // `keep` bytes.
  PipeRelay(std::vector<RelayLeg> legs, std::size_t keep);
  ~PipeRelay();
  PipeRelay(const PipeRelay&) = delete;
  PipeRelay& operator=(const PipeRelay&) = delete;

  // Ends the carrying (every program has ended) and gives each leg's last
  // bytes, in the order of the legs.
  std::vector<std::string> finish();

 private:
  struct Leg {
    RelayLeg fds;
    std::string pending;  // read, not yet written
    std::size_t written = 0;
    std::string tail;     // the last bytes carried
    bool done = false;
  };
  void carry();
  void keep_tail(Leg& leg, const char* bytes, std::size_t n) const;
  static void close_leg(Leg& leg);

  std::vector<Leg> legs_;
  std::size_t keep_;
  int stop_ = -1;  // an eventfd: finish() asks the thread to end
  std::thread thread_;
  bool finished_ = false;
};

}  // namespace crosscheck
