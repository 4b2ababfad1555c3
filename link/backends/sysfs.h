#pragma once

// Attributes of USB devices as sysfs shows them: one value a file, on its first line.

#include <filesystem>
#include <fstream>
#include <string>

namespace rozovuv::sysfs {

// The file's first line without its line end; empty when it cannot be read.
inline std::string firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return line;
}

} // namespace rozovuv::sysfs
