#pragma once

// Runs a group of programs together, as one run: a submission and the
// interactor it talks to, say. Each member is a RunRequest of its own, behind
// the same walls as a run of one program and measured apart (in cgroups of
// its own where the machine gives them, else by /proc and wait4): its CPU
// time against its own limit, its peak memory, its output against its own
// cap, its exit or signal. The caller wires their standard streams with
// pipes (one member's standard output to another's standard input); a
// standard input no pipe feeds comes from the member's stdin_path, and a
// standard output no pipe takes goes to a memory file, as for one program;
// standard error always does.
//
// The group ends together:
// - when a member ends abnormally (a signal, TL, ML, OL), the others are
//   stopped at once (GroupStop::AfterAbnormal);
// - when the judge (the member marked so, an interactor) exits, the others
//   get `grace` seconds to end by themselves, then are stopped
//   (GroupStop::AfterJudge); a member that exits normally otherwise lets
//   the others go on;
// - at the group's wall-clock bound every member still going is stopped as
//   WALL (GroupStop::AtWall), so two members that wait for each other for
//   ever (a submission that never flushes) end there, never hang;
// - nothing any member started outlives the group.
// The result says when each member ended and in which order, so that a
// caller can tell "the interactor said WA before the submission ended".
// Time a member spends waiting for another counts nowhere: each member's
// limit is on its own CPU time.

#include <cstddef>
#include <string>
#include <vector>

#include "running/process.h"

namespace crosscheck {

// One member's standard output is another's standard input.
struct GroupPipe {
  std::size_t from = 0;
  std::size_t to = 0;
};

struct GroupRequest {
  // Each with its own program, arguments, limits and (where no pipe feeds
  // it) standard input; all in one working folder (cwd) and all walled or
  // all not. A member's own wall_limit is not used: the group has one.
  std::vector<RunRequest> members;
  std::vector<GroupPipe> pipes;  // each member's stdin and stdout in one pipe at most
  // Seconds over the whole group, not counting time the machine's load kept
  // a computing member waiting for a CPU (up to kBusyWallFactor times the
  // largest CPU limit); 0: the largest of the members' own wall-clock stops.
  double wall_limit = 0;
  int judge = -1;      // the member whose exit ends the group; -1: none
  double grace = 0.5;  // seconds the others may take to end after the judge
  // Bytes of each pipe's traffic to keep, the last ones (GroupResult::tails);
  // 0: the pipes join the members directly. When kept, the bytes go through
  // crosscheck (running/pipe_relay.h), which the members cannot tell.
  std::size_t keep_tail = 0;
};

// Why a member ended, beside how (its RunResult).
enum class GroupStop {
  None,           // by itself, or at a limit of its own (TL, OL, ML)
  AfterAbnormal,  // stopped (SIGKILL) because another member ended abnormally
  AfterJudge,     // stopped (SIGKILL) `grace` after the judge exited
  AtWall,         // stopped at the group's wall-clock bound (its end: WALL)
};

struct MemberEnd {
  // Seconds from the group's start to this member's end; for one stopped at
  // a limit of its own, to the moment it passed it. Members seen ended in
  // one look share their time. Compare two with ended_before().
  double at = 0;
  GroupStop stop = GroupStop::None;
};

struct GroupResult {
  std::vector<RunResult> runs;     // one per member, in the request's order
  std::vector<MemberEnd> ends;     // the same
  // The members that ran, in the order they ended: by `at`, a member the
  // group stopped after those that ended at the same time.
  std::vector<std::size_t> order;
  double wall_seconds = 0;         // from the first start to the last end
  // With keep_tail: the last bytes that went through each pipe, in the
  // request's order of pipes; otherwise empty.
  std::vector<std::string> tails;
};

// Ends closer together than this are one moment. A program that ends
// because another did (it read the end of its input) may even be seen to end
// a little before it: the other's end is seen only after it has let go of
// its descriptors.
constexpr double kSameMomentSeconds = 0.005;

// True when member `a` ended before member `b`, by more than a moment.
bool ended_before(const GroupResult& result, std::size_t a, std::size_t b);

// Starts the group and waits for all of it. A request that cannot be run as
// asked (no member, more than kMaxGroupMembers, a pipe to a member that is
// not there or a second pipe into one stream, folders that differ) starts
// nothing: every member is NotStarted, with the reason in its error.
GroupResult run_group_processes(const GroupRequest& request);

}  // namespace crosscheck
