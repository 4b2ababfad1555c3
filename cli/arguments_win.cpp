#include "cli/arguments.h"

#include <memory>

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

namespace rozovuv::cli {

namespace {

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string out(static_cast<std::size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

} // namespace

// Split as the C runtime splits it, from the command line Windows keeps in UTF-16.
std::vector<std::string> commandLineWords(int, char*[]) {
    int count = 0;
    const std::unique_ptr<LPWSTR, decltype(&LocalFree)> words(
        CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
    std::vector<std::string> out;
    for (int i = 1; words && i < count; ++i)
        out.push_back(utf8(words.get()[i]));
    return out;
}

} // namespace rozovuv::cli
