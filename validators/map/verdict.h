#pragma once

// Files, progress lines and the verdict every validator shares. map.in
// replaces standard input and map.out standard output; standard output is
// block-buffered and receives only the verdict, while each progress line goes
// to standard error at once.

namespace mapcheck {

// Writes a passed check's line to standard error, written through at once.
void progress(const char* line);

// The verdict "No": writes "No\n" and ends the process with status 0 through
// exit(), which flushes the buffered verdict into map.out.
[[noreturn]] void fail();

// Runs a validator: opens the files, runs `check_list` (whose failing check
// ends the process through fail()) and writes "Yes\n". A request for more
// memory than there is counts as a failed check. Returns the exit status.
int run(const char* program, void (*check_list)());

}  // namespace mapcheck
