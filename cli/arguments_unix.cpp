/*
 * Copies the argv words after the program name, bytes unchanged.
 */
#include "cli/arguments.h"

namespace rozovuv::cli {

std::vector<std::string> commandLineWords(int argc, char* argv[]) {
    // With argc 0 both ends meet, giving an empty list.
    return {argv + (argc > 0 ? 1 : 0), argv + argc};
}

} // namespace rozovuv::cli
