#include "running/pipe_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace crosscheck {

PipeRelay::PipeRelay(std::vector<RelayLeg> legs, std::size_t keep) : keep_(keep) {
  for (const RelayLeg& fds : legs) {
    Leg leg;
    leg.fds = fds;
    // Only crosscheck's own ends wait for nothing; the programs' ends stay
    // as they were made.
    fcntl(fds.from, F_SETFL, fcntl(fds.from, F_GETFL) | O_NONBLOCK);
    fcntl(fds.to, F_SETFL, fcntl(fds.to, F_GETFL) | O_NONBLOCK);
    legs_.push_back(std::move(leg));
  }
  stop_ = eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { carry(); });
}

PipeRelay::~PipeRelay() { finish(); }

std::vector<std::string> PipeRelay::finish() {
  if (!finished_) {
    finished_ = true;
    std::uint64_t one = 1;
    if (stop_ >= 0 && write(stop_, &one, sizeof one) < 0) {
      // No eventfd: the thread still ends when every writer has gone.
    }
    if (thread_.joinable()) thread_.join();
    if (stop_ >= 0) close(stop_);
    stop_ = -1;
    for (Leg& leg : legs_) close_leg(leg);
  }
  std::vector<std::string> tails;
  for (const Leg& leg : legs_) tails.push_back(leg.tail);
  return tails;
}

void PipeRelay::close_leg(Leg& leg) {
  if (leg.fds.from >= 0) close(leg.fds.from);
  if (leg.fds.to >= 0) close(leg.fds.to);
  leg.fds = {};
  leg.done = true;
  leg.pending.clear();
}

void PipeRelay::keep_tail(Leg& leg, const char* bytes, std::size_t n) const {
  leg.tail.append(bytes, n);
  // Cut back to `keep` only now and then: each byte is moved a few times at most.
  if (leg.tail.size() > 2 * keep_ + kRelayChunk) leg.tail.erase(0, leg.tail.size() - keep_);
}

void PipeRelay::carry() {
  // A write to a reader that has gone fails with EPIPE here, never a signal
  // that would end crosscheck: SIGPIPE is blocked on this thread and any
  // pending one taken before it ends.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  std::vector<char> chunk(kRelayChunk);
  std::vector<pollfd> fds;
  std::vector<std::size_t> which;
  for (;;) {
    fds.clear();
    which.clear();
    if (stop_ >= 0) fds.push_back({stop_, POLLIN, 0});
    for (std::size_t i = 0; i < legs_.size(); ++i) {
      Leg& leg = legs_[i];
      if (leg.done) continue;
      bool waiting_to_write = leg.written < leg.pending.size();
      fds.push_back({waiting_to_write ? leg.fds.to : leg.fds.from, short(waiting_to_write ? POLLOUT : POLLIN), 0});
      which.push_back(i);
    }
    if (which.empty()) break;
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    std::size_t first = stop_ >= 0 ? 1 : 0;
    if (stop_ >= 0 && fds[0].revents) break;
    for (std::size_t k = 0; k < which.size(); ++k) {
      if (!fds[first + k].revents) continue;
      Leg& leg = legs_[which[k]];
      if (leg.written < leg.pending.size()) {
        ssize_t n = write(leg.fds.to, leg.pending.data() + leg.written, leg.pending.size() - leg.written);
        if (n > 0) leg.written += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR) close_leg(leg);  // the reader has gone
        continue;
      }
      ssize_t n = read(leg.fds.from, chunk.data(), chunk.size());
      if (n > 0) {
        leg.pending.assign(chunk.data(), static_cast<std::size_t>(n));
        leg.written = 0;
        keep_tail(leg, chunk.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        close_leg(leg);  // the writer has gone: so has the reader's input
      }
    }
  }
  for (Leg& leg : legs_)
    if (leg.tail.size() > keep_) leg.tail.erase(0, leg.tail.size() - keep_);
  timespec none{0, 0};
  while (sigtimedwait(&pipe_signal, nullptr, &none) == SIGPIPE) {
  }
}

}  // namespace crosscheck
