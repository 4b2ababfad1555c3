#pragma once

// What the output file needs of the platform.

#include <string>

namespace rozovuv::cli {

// The temporary file `fd` gets the permissions `path` has, or a new file would get.
void giveModeOf(int fd, const std::string& path);

} // namespace rozovuv::cli
