#pragma once

// What a long command tells about its progress as it goes: its phase, how
// many cells there are, which problem runs now, which runs are going, how
// many cells are done. The terminal's
// progress line listens; the matrix does not know who.

#include <cstddef>
#include <string>

namespace crosscheck {

class ProgressListener {
 public:
  virtual ~ProgressListener() = default;
  virtual void add_total(std::size_t cells) = 0;
  virtual void running(const std::string& problem) = 0;  // the problem now being run
  virtual void done(const std::string& problem, std::size_t cells) = 0;
  virtual void erase() = 0;  // before a report is printed
  // The phase under way before the cells ("building 9 sources"); "": the cells.
  virtual void phase(const std::string& /*problem*/, const std::string& /*what*/) {}
  // A run of `program` on test number `test` (1-based) began, or ended.
  virtual void run_started(const std::string& /*problem*/, const std::string& /*program*/, int /*test*/) {}
  virtual void run_ended(const std::string& /*problem*/, const std::string& /*program*/, int /*test*/) {}
};

}  // namespace crosscheck
