// A program writing history events, for the tests that kill it or take its rights away: each
// event is handed to the store and waited for; its uid goes to standard output once committed.
// Problems go to standard error, one line each.
//   history_writer FILE COUNT [PREFIX [FINAL_MS]]   FINAL_MS: how long the end waits for what is
//                                                  still queued (default 20 000)

#include "history/history_store.h"

#include <cstdio>
#include <string>

using namespace rozovuv;

int main(int argc, char* argv[]) {
    if (argc < 3)
        return 2;
    const std::string prefix = argc > 3 ? argv[3] : "w";
    const long count = std::stol(argv[2]);
    const long finalMs = argc > 4 ? std::stol(argv[4]) : 20'000;
    HistoryStoreOptions options;
    options.busyTimeout = std::chrono::milliseconds(200);
    options.retry = std::chrono::milliseconds(50);
    HistoryStore store(
        argv[1],
        [](const HistoryProblem& p) {
            std::fprintf(stderr, "problem %d %s\n", static_cast<int>(p.kind), p.detail.c_str());
            std::fflush(stderr);
        },
        options);
    for (long i = 0; i < count; ++i) {
        HistoryEvent e;
        e.uid = prefix + "-" + std::to_string(i);
        e.timeMs = 1'800'000'000'000 + i;
        e.what = historyWhatOf(Request::SetLowerLimit);
        e.serial = "S" + std::to_string(i % 7);
        store.add(e);
        if (store.flush(std::chrono::milliseconds(300))) {
            std::printf("%s\n", e.uid.c_str());
            std::fflush(stdout);
        }
    }
    // A flush that took longer than its 300 ms (other writers holding the file, a loaded machine,
    // wine) leaves its event queued, not lost: all of them must be in the file at the end.
    return store.flush(std::chrono::milliseconds(finalMs)) ? 0 : 1;
}
