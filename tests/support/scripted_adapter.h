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
    // A read delivers at most this many bytes, as a failing read does; the rest stays waiting.
    std::size_t readCap = SIZE_MAX;

    // --- what the link did ---
    std::vector<std::string> written;       // one entry per write
    std::vector<std::string> log;           // every call by name, in order
    std::vector<std::uint32_t> waitedMs;    // a read that came up short waited this long
    std::uint32_t readTimeoutMs = 0;
    std::uint32_t writeTimeoutMs = 0;
    bool rts = false;
    bool open_ = false;
    int opens = 0;
    std::uint32_t baud = 0;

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
        return status::Ok;
    }
    AdapterStatus setBaudRate(AdapterHandle, std::uint32_t b) override {
        log.push_back("baud");
        baud = b;
        return status::Ok;
    }
    AdapterStatus setDataCharacteristics(AdapterHandle, std::uint8_t, std::uint8_t,
                                         std::uint8_t) override {
        log.push_back("data");
        return status::Ok;
    }
    AdapterStatus setFlowControl(AdapterHandle, std::uint16_t, std::uint8_t, std::uint8_t) override {
        log.push_back("flow");
        return status::Ok;
    }
    AdapterStatus setTimeouts(AdapterHandle, std::uint32_t r, std::uint32_t w) override {
        log.push_back("timeouts " + std::to_string(r));
        readTimeoutMs = r;
        writeTimeoutMs = w;
        return status::Ok;
    }
    AdapterStatus purge(AdapterHandle, std::uint32_t mask) override {
        log.push_back("purge " + std::to_string(mask));
        if (mask & kPurgeRx) {
            pending_.clear();
            queue.clear();
        }
        return status::Ok;
    }
    AdapterStatus write(AdapterHandle, const std::uint8_t* data, std::uint32_t length,
                        std::uint32_t& count) override {
        const std::string text(reinterpret_cast<const char*>(data), length);
        log.push_back("write " + text);
        written.push_back(text);
        count = length;
        const auto it = replies.find(text);
        if (it != replies.end())
            pending_.insert(pending_.end(), it->second.begin(), it->second.end());
        return status::Ok;
    }
    AdapterStatus read(AdapterHandle, std::uint8_t* buffer, std::uint32_t count,
                       std::uint32_t& received) override {
        log.push_back("read " + std::to_string(count));
        auto& source = pending_.empty() ? queue : pending_;
        const auto n =
            static_cast<std::uint32_t>(std::min<std::size_t>({count, source.size(), readCap}));
        std::copy_n(source.begin(), n, buffer);
        source.erase(source.begin(), source.begin() + n);
        received = n;
        if (n < count)
            waitedMs.push_back(readTimeoutMs);
        return status::Ok;
    }
    AdapterStatus queueStatus(AdapterHandle, std::uint32_t& waiting) override {
        log.push_back("queue");
        waiting = static_cast<std::uint32_t>(queue.size());
        return status::Ok;
    }
    AdapterStatus setRts(AdapterHandle) override {
        log.push_back("rts on");
        rts = true;
        return status::Ok;
    }
    AdapterStatus clrRts(AdapterHandle) override {
        log.push_back("rts off");
        rts = false;
        return status::Ok;
    }
    AdapterStatus close(AdapterHandle) override {
        log.push_back("close");
        open_ = false;
        return status::Ok;
    }

    // Commands written since the last call, then forgotten.
    std::vector<std::string> takeWritten() { return std::exchange(written, {}); }

private:
    std::deque<std::uint8_t> pending_; // the reply to the last command
};

} // namespace rozovuv::test
