/*
 * Defines a file-local reader whose parameter type a string literal matches exactly.
 */
#include <string>
namespace {
std::string read_small(const char* path) { return std::string(path).substr(0, 4); }
}  // namespace
