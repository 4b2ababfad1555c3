/*
 * Wraps an adapter it owns and notes calls as short strings in a list guarded by a mutex and held
 * through a shared pointer, so the trace can outlive the adapter. Only the operations overridden
 * here leave an entry. Most are noted once the inner call has returned, but a write is noted
 * before it is passed on.
 */
#pragma once

// An adapter passed through unchanged that writes every call into a trace another thread may
// read: the test's thread watches what the session's thread does with the sensor.

#include "forwarding_adapter.h"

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
        // The copy is made before the lock is released, so the caller gets a snapshot that later
        // additions do not change.
        return entries_;
    }
    // Takes no lock itself because entries() does, and QMutex is not recursive by default. The
    // whole entry must match: "write" does not find "write A0".
    bool contains(const QString& entry) const { return entries().contains(entry); }

private:
    mutable QMutex mutex_;
    QStringList entries_;
};

class TracingAdapter final : public ForwardingAdapter {
public:
    // The inner adapter must not be null, as it is dereferenced for the base first. Moving the
    // pointer into owned_ afterwards leaves the object at the same address.
    TracingAdapter(std::unique_ptr<Adapter> inner, std::shared_ptr<Trace> trace)
        : ForwardingAdapter(*inner), owned_(std::move(inner)), trace_(std::move(trace)) {}

    AdapterStatus open(AdapterHandle& handle) override {
        return note("open", ForwardingAdapter::open(handle));
    }
    AdapterStatus purge(AdapterHandle h, std::uint32_t mask) override {
        return note("purge " + QString::number(mask), ForwardingAdapter::purge(h, mask));
    }
    AdapterStatus write(AdapterHandle h, const std::uint8_t* data, std::uint32_t length,
                        std::uint32_t& written) override {
        trace_->add("write " + QString::fromLatin1(reinterpret_cast<const char*>(data),
                                                   static_cast<qsizetype>(length)));
        return ForwardingAdapter::write(h, data, length, written);
    }
    AdapterStatus read(AdapterHandle h, std::uint8_t* buffer, std::uint32_t count,
                       std::uint32_t& received) override {
        const AdapterStatus s = ForwardingAdapter::read(h, buffer, count, received);
        // Built after the call, when received is known: 3 bytes delivered of 12 asked for give
        // "read 3/12".
        trace_->add(QString("read %1/%2").arg(received).arg(count));
        return s;
    }
    AdapterStatus setRts(AdapterHandle h) override {
        return note("rts on", ForwardingAdapter::setRts(h));
    }
    AdapterStatus clrRts(AdapterHandle h) override {
        return note("rts off", ForwardingAdapter::clrRts(h));
    }
    AdapterStatus close(AdapterHandle h) override {
        return note("close", ForwardingAdapter::close(h));
    }

private:
    // The forwarded call is an argument, so it has finished before the entry is added; the entry
    // appears whatever the status, which is returned unchanged.
    AdapterStatus note(const QString& what, AdapterStatus s) {
        trace_->add(what);
        return s;
    }

    std::unique_ptr<Adapter> owned_;
    std::shared_ptr<Trace> trace_;
};

} // namespace rozovuv::test
