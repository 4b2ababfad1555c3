#pragma once

// An adapter passed through unchanged that writes every call into a trace another thread may
// read: the test's thread watches what the session's thread does with the sensor.

#include "link/adapter.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <memory>
#include <string>

namespace rozovuv::test {

class Trace {
public:
    void add(const QString& entry) {
        const QMutexLocker lock(&mutex_);
        entries_ << entry;
    }
    QStringList entries() const {
        const QMutexLocker lock(&mutex_);
        return entries_;
    }
    bool contains(const QString& entry) const { return entries().contains(entry); }

private:
    mutable QMutex mutex_;
    QStringList entries_;
};

class TracingAdapter final : public Adapter {
public:
    TracingAdapter(std::unique_ptr<Adapter> inner, std::shared_ptr<Trace> trace)
        : inner_(std::move(inner)), trace_(std::move(trace)) {}

    AdapterStatus deviceCount(std::uint32_t& count) override { return inner_->deviceCount(count); }
    AdapterStatus description(std::string& text) override { return inner_->description(text); }
    AdapterStatus open(AdapterHandle& handle) override {
        return note("open", inner_->open(handle));
    }
    AdapterStatus setBaudRate(AdapterHandle h, std::uint32_t baud) override {
        return inner_->setBaudRate(h, baud);
    }
    AdapterStatus setDataCharacteristics(AdapterHandle h, std::uint8_t bits, std::uint8_t stopBits,
                                         std::uint8_t parity) override {
        return inner_->setDataCharacteristics(h, bits, stopBits, parity);
    }
    AdapterStatus setFlowControl(AdapterHandle h, std::uint16_t flow, std::uint8_t xon,
                                 std::uint8_t xoff) override {
        return inner_->setFlowControl(h, flow, xon, xoff);
    }
    AdapterStatus setTimeouts(AdapterHandle h, std::uint32_t readMs,
                              std::uint32_t writeMs) override {
        return inner_->setTimeouts(h, readMs, writeMs);
    }
    AdapterStatus purge(AdapterHandle h, std::uint32_t mask) override {
        return note("purge " + QString::number(mask), inner_->purge(h, mask));
    }
    AdapterStatus write(AdapterHandle h, const std::uint8_t* data, std::uint32_t length,
                        std::uint32_t& written) override {
        trace_->add("write " + QString::fromLatin1(reinterpret_cast<const char*>(data),
                                                   static_cast<qsizetype>(length)));
        return inner_->write(h, data, length, written);
    }
    AdapterStatus read(AdapterHandle h, std::uint8_t* buffer, std::uint32_t count,
                       std::uint32_t& received) override {
        const AdapterStatus s = inner_->read(h, buffer, count, received);
        trace_->add(QString("read %1/%2").arg(received).arg(count));
        return s;
    }
    AdapterStatus queueStatus(AdapterHandle h, std::uint32_t& waiting) override {
        return inner_->queueStatus(h, waiting);
    }
    AdapterStatus setRts(AdapterHandle h) override { return note("rts on", inner_->setRts(h)); }
    AdapterStatus clrRts(AdapterHandle h) override { return note("rts off", inner_->clrRts(h)); }
    AdapterStatus close(AdapterHandle h) override { return note("close", inner_->close(h)); }

private:
    AdapterStatus note(const QString& what, AdapterStatus s) {
        trace_->add(what);
        return s;
    }

    std::unique_ptr<Adapter> inner_;
    std::shared_ptr<Trace> trace_;
};

} // namespace rozovuv::test
