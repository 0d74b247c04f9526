#pragma once

// Where a problem named on the command line lives. A word holding a '/' (or
// "." or "..") is a path to the problem's folder; a plain word is a folder of
// --problems when that holds a manifest (or a package's problem.yaml), else
// a folder of the working directory holding one. The problem's name is its folder's name.

#include <string>

namespace crosscheck {

struct ProblemFolder {
  std::string name;  // shown in tables and messages; empty: no usable word
  std::string dir;   // absolute when given as a path
};

ProblemFolder locate_problem(const std::string& problems_dir, const std::string& word);

}  // namespace crosscheck
