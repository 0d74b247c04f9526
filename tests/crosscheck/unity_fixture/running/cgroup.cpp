// Two files of one library, each with its own file-local reader: pasted into
// one unity source, the call below would take the other file's overload.
#include <string>
namespace {
std::string read_small(const std::string& path) { return path; }
}  // namespace
std::string mounts() { return read_small("/proc/self/mountinfo"); }
