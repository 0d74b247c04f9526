#pragma once

// `--install-toolchains`: the Debian packages of the languages whose
// toolchain a problem's programs lack (problem/missing_toolchains.h),
// installed with apt-get as root, or through sudo when that asks for no
// password, before the problem is read again and run. Nothing is installed
// without the option.

#include <ostream>
#include <string>
#include <vector>

#include "problem/diagnostic.h"
#include "running/process_runner.h"

namespace crosscheck {

// Installs the packages (names of the language table only), saying so on
// err first; the diagnostic says why not (no apt-get; neither root nor a
// sudo that installs without a password, asked first by `sudo -n -l`, with
// the command to run by hand; apt-get's failure and its last line).
Status install_debian_packages(const std::vector<std::string>& packages, ProcessRunner& runner, std::ostream& err);

}  // namespace crosscheck
