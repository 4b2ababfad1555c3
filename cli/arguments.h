#pragma once

// The words of the program's command line after its name, in UTF-8 on every platform: on
// Windows the narrow argv is in the ANSI code page, which cannot spell every file name
// (C:\Users\Prüfstand\... on a machine set to another language).

#include <string>
#include <vector>

namespace rozovuv::cli {

std::vector<std::string> commandLineWords(int argc, char* argv[]);

} // namespace rozovuv::cli
