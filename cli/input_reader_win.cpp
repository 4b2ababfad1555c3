#include "cli/input_reader.h"

#include <QObject>
#include <QPointer>
#include <array>
#include <condition_variable>
#include <io.h>
#include <mutex>
#include <thread>
#include <windows.h>

namespace rozovuv::cli {

namespace {

// What the reading thread and the reader share. The thread outlives the reader when it is blocked
// in a read nobody can interrupt portably (a console waiting for a line); it then only finds the
// receiver gone, and the process's end takes it down.
struct Shared {
    std::mutex mutex;
    QPointer<QObject> receiver; // the reader's, on its thread; cleared when the reader goes
    std::function<void(const std::string&)> received;
    bool paused = false;
    std::condition_variable resumed;
};

// Returns once reading may go on (or nobody is there to read for any more).
void waitWhilePaused(Shared& shared) {
    std::unique_lock lock(shared.mutex);
    shared.resumed.wait(lock, [&] { return !shared.paused || shared.receiver.isNull(); });
}

void hand(const std::shared_ptr<Shared>& shared, std::string piece) {
    const std::lock_guard lock(shared->mutex);
    if (shared->receiver.isNull())
        return;
    // Queued to the reader's thread; Qt drops it if the receiver is destroyed first.
    QMetaObject::invokeMethod(
        shared->receiver.data(),
        [shared, piece = std::move(piece)] {
            if (shared->received)
                shared->received(piece);
        },
        Qt::QueuedConnection);
}

// A console in line mode gives a line once Enter is pressed; read as UTF-16, so a name with
// umlauts arrives as the UTF-8 the rest of the program uses, whatever the console's code page.
// Ctrl+Z at the start of a line is a console's end of input.
bool readConsole(HANDLE h, std::string& piece) {
    std::array<wchar_t, 1024> buffer{};
    DWORD n = 0;
    if (!ReadConsoleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) || n == 0 ||
        buffer[0] == L'\x1a')
        return false;
    const int size = WideCharToMultiByte(CP_UTF8, 0, buffer.data(), static_cast<int>(n), nullptr, 0,
                                         nullptr, nullptr);
    piece.assign(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, buffer.data(), static_cast<int>(n), piece.data(), size, nullptr,
                        nullptr);
    return true;
}

bool readFile(HANDLE h, std::string& piece) {
    std::array<char, 4096> buffer{};
    DWORD n = 0;
    // A pipe whose writer has gone ends with ERROR_BROKEN_PIPE, a file with 0 bytes.
    if (!ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) || n == 0)
        return false;
    piece.assign(buffer.data(), n);
    return true;
}

} // namespace

struct InputReader::Platform {
    QObject receiver;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};

InputReader::InputReader(int fd, std::function<void(const std::string&)> received)
    : platform_(std::make_unique<Platform>()) {
    platform_->shared->receiver = &platform_->receiver;
    platform_->shared->received = std::move(received);
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    const bool console = GetConsoleMode(h, &mode) != 0;
    std::thread([shared = platform_->shared, h, console] {
        std::string piece;
        for (waitWhilePaused(*shared); console ? readConsole(h, piece) : readFile(h, piece);
             waitWhilePaused(*shared))
            hand(shared, std::exchange(piece, {}));
        hand(shared, {});
    }).detach();
}

InputReader::~InputReader() {
    const std::lock_guard lock(platform_->shared->mutex);
    platform_->shared->receiver = nullptr;
    platform_->shared->resumed.notify_all();
}

void InputReader::setEnabled(bool on) {
    const std::lock_guard lock(platform_->shared->mutex);
    platform_->shared->paused = !on;
    platform_->shared->resumed.notify_all();
}

} // namespace rozovuv::cli
