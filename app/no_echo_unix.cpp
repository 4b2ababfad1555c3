/*
 * Turns terminal echo off for a NoEcho's lifetime; the constructor, destructor and signal handler
 * share the saved settings and a flag telling whether there is anything to restore.
 */
#include "app/no_echo.h"

#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace rozovuv {

namespace {

termios savedTerminal{};
volatile std::sig_atomic_t echoIsOff = 0;

extern "C" void restoreTerminalAndDie(int sig) {
    if (echoIsOff)
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

} // namespace

NoEcho::NoEcho() {
    // Fails when standard input is no terminal; the flag stays 0 and the destructor does nothing.
    if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0)
        return;
    std::signal(SIGINT, restoreTerminalAndDie);
    std::signal(SIGTERM, restoreTerminalAndDie);
    std::signal(SIGHUP, restoreTerminalAndDie);
    termios quiet = savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still shows the Enter key's line feed.
    quiet.c_lflag |= ECHONL;
    echoIsOff = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
}

NoEcho::~NoEcho() {
    if (echoIsOff)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    echoIsOff = 0;
}

bool stdinIsTerminal() {
    return isatty(STDIN_FILENO) == 1;
}

} // namespace rozovuv
