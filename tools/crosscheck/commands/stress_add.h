#pragma once

// `stress --add`: the test a stress run found goes into the problem's
// manifest as a comment (when, which seed, what it separates) and the line
// that makes it, written through a temporary file renamed over the manifest,
// so that the manifest is either the old one or the new one, never half.
// A manifest that is a symbolic link keeps it: its target gets the lines.
// The manifest's folder is locked (flock) from the read to the rename, so
// that runs adding at the same time each keep their line.

#include <string>

#include "problem/diagnostic.h"
#include "problem/manifest.h"

namespace crosscheck {

// Where the test goes: in group `group`, after its last line (before the
// next group line); with no group named, before the first group line, so
// that it joins no group (at the end of a manifest without groups). Gives
// the manifest line number of the test's line. A failure's diagnostic says
// why the manifest could not be replaced (it is then unchanged), or that
// `group` is not a group of it.
Result<int> add_to_manifest(const std::string& manifest, const std::string& comment,
                            const std::string& line, const std::string& group = "");

// add_to_manifest with no group named.
Status append_to_manifest(const std::string& manifest, const std::string& comment,
                          const std::string& line);

// The problem as its manifest reads now.
Problem reload_problem(const Problem& problem);

// Today's date, YYYY-MM-DD, for the comment.
std::string today();

}  // namespace crosscheck
