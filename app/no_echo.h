#pragma once

// Typing the expert code at a terminal must not show it; a Ctrl-C meanwhile must not leave the
// terminal without echo.

namespace rozovuv {

bool stdinIsTerminal();

// Echo off on standard input while it lives, when that is a terminal (a console on Windows).
class NoEcho {
public:
    NoEcho();
    ~NoEcho();
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;
};

} // namespace rozovuv
