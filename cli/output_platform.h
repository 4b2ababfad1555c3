#pragma once

// What the output file needs of the platform: files opened by a path in any of its spellings
// (on Windows drive letters, backslashes, names outside the ANSI code page, \\?\ long paths).
// Each sets errno when it fails.

#include <cstdio>
#include <filesystem>
#include <optional>

namespace rozovuv::cli {

std::FILE* openFile(const std::filesystem::path& path, const char* mode);

// A new file in `folder` that no other run has, its name starting `stem`, open for writing with
// the permissions `target` has or a new file would get. Its path goes to `made`.
std::FILE* createTemporary(const std::filesystem::path& folder, const std::filesystem::path& stem,
                           const std::filesystem::path& target, std::filesystem::path& made);

// Whether two files that exist are one, by any link or spelling; nothing unless both exist.
std::optional<bool> sameExistingFile(const std::filesystem::path& a,
                                     const std::filesystem::path& b);

// Whether this user may write the file (`exists`) or create it in its folder.
bool mayWrite(const std::filesystem::path& path, bool exists);

} // namespace rozovuv::cli
