#pragma once

// An adapter whose sensor is a table: each command text maps to the reply bytes it gets. Records
// what the link asked of it, including how long each read would have waited, so tests can check
// time-outs without sleeping.

#include "link/adapter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace rozovuv::test {

class ScriptedAdapter final : public Adapter {
public:
    // --- the scripted world ---
    std::map<std::string, std::string> replies; // command -> reply bytes (may be short or long)
    std::uint32_t devices = 1;
    AdapterStatus listStatus = status::Ok;
    AdapterStatus descriptionStatus = status::Ok;
    AdapterStatus openStatus = status::Ok;
    std::string descriptionText = "FT232R USB UART";
    std::deque<std::uint8_t> queue; // bytes waiting that no command asked for (calibration log)
    AdapterProblem problem;         // what lastProblem() says
    // A read delivers at most this many bytes, as a failing read does; the rest stays waiting.
    std::size_t readCap = SIZE_MAX;
    // A faulty backend: every read reports this many bytes more than it delivered.
    std::uint32_t overReport = 0;
    // Operations on any handle but the one the last open gave out fail with InvalidHandle and are
    // logged as "stale <op>", as a backend that hands out a new handle per open behaves.
    bool strictHandles = false;

    // --- what the link did ---
    std::vector<std::string> written;    // one entry per write
    std::vector<std::string> log;        // every call by name, in order
    std::vector<std::uint32_t> waitedMs; // a read that came up short waited this long
    std::uint32_t readTimeoutMs = 0;
    std::uint32_t writeTimeoutMs = 0;
    bool rts = false;
    bool open_ = false;
    int opens = 0;
    std::uint32_t baud = 0;
    std::uint8_t dataBits = 0, stopBits = 0xFF, parity = 0xFF;
    std::uint16_t flow = 0xFFFF;
    std::uint8_t xon = 0xFF, xoff = 0xFF;
    AdapterHandle handle = 0; // the one the last open gave out

    AdapterProblem lastProblem() const override { return problem; }

    AdapterStatus deviceCount(std::uint32_t& count) override {
        log.push_back("count");
        if (listStatus != status::Ok)
            return listStatus;
        count = devices;
        return status::Ok;
    }
    AdapterStatus description(std::string& text) override {
        log.push_back("description");
        if (descriptionStatus != status::Ok)
            return descriptionStatus;
        text = descriptionText;
        return status::Ok;
    }
    AdapterStatus open(AdapterHandle& h) override {
        log.push_back("open");
        if (openStatus != status::Ok)
            return openStatus;
        open_ = true;
        h = static_cast<AdapterHandle>(++opens);
        handle = h;
        return status::Ok;
    }
    AdapterStatus setBaudRate(AdapterHandle h, std::uint32_t b) override {
        if (stale(h, "baud"))
            return status::InvalidHandle;
        log.push_back("baud");
        baud = b;
        return status::Ok;
    }
    AdapterStatus setDataCharacteristics(AdapterHandle h, std::uint8_t bits, std::uint8_t stop,
                                         std::uint8_t par) override {
        if (stale(h, "data"))
            return status::InvalidHandle;
        log.push_back("data");
        dataBits = bits;
        stopBits = stop;
        parity = par;
        return status::Ok;
    }
    AdapterStatus setFlowControl(AdapterHandle h, std::uint16_t f, std::uint8_t on,
                                 std::uint8_t off) override {
        if (stale(h, "flow"))
            return status::InvalidHandle;
        log.push_back("flow");
        flow = f;
        xon = on;
        xoff = off;
        return status::Ok;
    }
    AdapterStatus setTimeouts(AdapterHandle h, std::uint32_t r, std::uint32_t w) override {
        if (stale(h, "timeouts"))
            return status::InvalidHandle;
        log.push_back("timeouts " + std::to_string(r));
        readTimeoutMs = r;
        writeTimeoutMs = w;
        return status::Ok;
    }
    AdapterStatus purge(AdapterHandle h, std::uint32_t mask) override {
        if (stale(h, "purge"))
            return status::InvalidHandle;
        log.push_back("purge " + std::to_string(mask));
        if (mask & kPurgeRx) {
            pending_.clear();
            queue.clear();
        }
        return status::Ok;
    }
    AdapterStatus write(AdapterHandle h, const std::uint8_t* data, std::uint32_t length,
                        std::uint32_t& count) override {
        if (stale(h, "write"))
            return status::InvalidHandle;
        const std::string text(reinterpret_cast<const char*>(data), length);
        log.push_back("write " + text);
        written.push_back(text);
        count = length;
        const auto it = replies.find(text);
        if (it != replies.end())
            pending_.insert(pending_.end(), it->second.begin(), it->second.end());
        return status::Ok;
    }
    AdapterStatus read(AdapterHandle h, std::uint8_t* buffer, std::uint32_t count,
                       std::uint32_t& received) override {
        if (stale(h, "read"))
            return status::InvalidHandle;
        log.push_back("read " + std::to_string(count));
        auto& source = pending_.empty() ? queue : pending_;
        const auto n =
            static_cast<std::uint32_t>(std::min<std::size_t>({count, source.size(), readCap}));
        std::copy_n(source.begin(), n, buffer);
        source.erase(source.begin(), source.begin() + n);
        received = n + overReport;
        if (n < count)
            waitedMs.push_back(readTimeoutMs);
        return status::Ok;
    }
    AdapterStatus queueStatus(AdapterHandle h, std::uint32_t& waiting) override {
        if (stale(h, "queue"))
            return status::InvalidHandle;
        log.push_back("queue");
        waiting = static_cast<std::uint32_t>(queue.size());
        return status::Ok;
    }
    AdapterStatus setRts(AdapterHandle h) override {
        if (stale(h, "rts on"))
            return status::InvalidHandle;
        log.push_back("rts on");
        rts = true;
        return status::Ok;
    }
    AdapterStatus clrRts(AdapterHandle h) override {
        if (stale(h, "rts off"))
            return status::InvalidHandle;
        log.push_back("rts off");
        rts = false;
        return status::Ok;
    }
    AdapterStatus close(AdapterHandle h) override {
        if (stale(h, "close"))
            return status::InvalidHandle;
        log.push_back("close");
        open_ = false;
        return status::Ok;
    }

    // Commands written since the last call, then forgotten.
    std::vector<std::string> takeWritten() { return std::exchange(written, {}); }

private:
    bool stale(AdapterHandle h, const char* op) {
        if (!strictHandles || (open_ && h == handle))
            return false;
        log.push_back(std::string("stale ") + op);
        return true;
    }

    std::deque<std::uint8_t> pending_; // the reply to the last command
};

} // namespace rozovuv::test
