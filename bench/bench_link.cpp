// The link buttons and the identification on the real window: the form with its session on a
// thread of its own, over the serial backend and a sensor on a pty (a peer in this process that
// answers at 19200 baud wire time), on the offscreen platform. Three scenes:
//   power-off-silent   Power on with a silent sensor (the power-on mode takes short replies, so an
//                      identification waits out four read time-outs); "Power Veze off" clicked at
//                      a random moment of it
//   disconnect-serial  Connect with a sensor whose serial number never ends (digits, no ">", no
//                      carriage return), so that read waits its time-out; Disconnect clicked at a
//                      random moment of it
//   identify           Connect with a healthy sensor: "A0" written to the identification line
//                      shown in Label1
// The first two time the click to the RTS clear at the adapter (the clrRts call of the backend).
// Goals: click to supply off p99 <= 100 ms and max <= 150 ms; "A0" to the line <= 100 ms.
//
//   bench_link [--clicks 15] [--identifications 8]

#include "bench/bench_common.h"
#include "link/backends/serial_adapter.h"
#include "window/Unit1.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <random>
#include <unistd.h>

using namespace rozovuv;
using namespace rozovuv::bench;

namespace {

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               BenchClock::now().time_since_epoch())
        .count();
}

enum class Peer { Healthy, Silent, EndlessSerial };

// The sensor on the pty's master: answers the commands of identification and polling after the
// wire time of command and reply, and notes when each command arrived.
class SensorPeer {
public:
    explicit SensorPeer(Peer kind)
        : kind_(kind),
          pty_([this](PtyPeer& pty, const std::stop_token& stop) { serve(pty, stop); }) {}
    const std::string& port() const { return pty_.port(); }
    // When the command last arrived (steady ns); 0 if never.
    std::int64_t arrived(const std::string& command) const {
        return command == "A0" ? a0_.load() : command == "A4" ? a4_.load() : 0;
    }

private:
    void serve(PtyPeer& pty, const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            const auto command = pty.nextCommand(sensorReplies());
            if (!command)
                continue;
            if (*command == "A0")
                a0_ = nowNs();
            if (*command == "A4")
                a4_ = nowNs();
            if (kind_ == Peer::Silent)
                continue;
            const std::string answer = *command == "A4" && kind_ == Peer::EndlessSerial
                                           ? "2041773"
                                           : sensorReplies().at(*command);
            std::this_thread::sleep_for(std::chrono::microseconds(
                static_cast<long>(wireMs(double(command->size() + answer.size())) * 1000)));
            pty.write(answer);
        }
    }

    Peer kind_;
    std::atomic<std::int64_t> a0_{0}, a4_{0};
    PtyPeer pty_; // last: its thread stops before the rest goes
};

// Notes when the supply went off and when "A0" went out, from the session's thread.
class StampedSupply final : public ForwardingAdapter {
public:
    explicit StampedSupply(std::unique_ptr<Adapter> inner)
        : ForwardingAdapter(*inner), owned_(std::move(inner)) {}
    AdapterStatus clrRts(AdapterHandle h) override {
        const auto s = ForwardingAdapter::clrRts(h);
        supplyOff.store(nowNs());
        return s;
    }
    AdapterStatus write(AdapterHandle h, const std::uint8_t* data, std::uint32_t length,
                        std::uint32_t& written) override {
        if (length == 2 && data[0] == 'A' && data[1] == '0')
            a0Written.store(nowNs());
        return ForwardingAdapter::write(h, data, length, written);
    }
    std::atomic<std::int64_t> supplyOff{0}, a0Written{0};

private:
    std::unique_ptr<Adapter> owned_;
};

struct Window {
    explicit Window(const SensorPeer& peer) {
        auto stamped =
            std::make_unique<StampedSupply>(std::make_unique<SerialAdapter>(peer.port()));
        supply = stamped.get();
        form = std::make_unique<TForm1>(makeThreadedSession(std::move(stamped)));
        form->show();
    }
    ~Window() { form->close(); }
    QPushButton* button(const char* name) const {
        return form->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    QString label1() const { return static_cast<QLabel*>(form->control(Control::Label1))->text(); }
    StampedSupply* supply = nullptr;
    std::unique_ptr<TForm1> form;
};

// Runs the window's event loop until `done` or the time is up.
template <typename F> bool spinUntil(F done, double timeoutMs) {
    const auto start = BenchClock::now();
    while (!done()) {
        if (msBetween(start, BenchClock::now()) > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(200);
    }
    return true;
}

void spinFor(double ms) {
    spinUntil([] { return false; }, ms);
}

// Click to supply off, `clicks` times: start the link with `on`, wait until the peer has seen
// `during`, wait a random part of `spreadMs`, click `off` and time the RTS clear.
std::vector<double> clickToSupplyOff(Peer kind, const char* on, const char* off,
                                     const std::string& during, double spreadMs, int clicks,
                                     const QString& stoppedCaption) {
    SensorPeer peer(kind);
    Window window(peer);
    std::mt19937 random(2026);
    std::uniform_real_distribution<double> spread(0.0, spreadMs);
    std::vector<double> ms;
    spinFor(700); // the first tick opens the port
    for (int i = 0; i < clicks; ++i) {
        const std::int64_t before = peer.arrived(during);
        window.button(on)->click();
        if (!spinUntil([&] { return peer.arrived(during) != before; }, 8000))
            throw std::runtime_error("the sensor never saw " + during);
        spinFor(spread(random));
        const std::int64_t clicked = nowNs();
        window.button(off)->click();
        if (!spinUntil([&] { return window.supply->supplyOff.load() > clicked; }, 10000))
            throw std::runtime_error("the supply never went off");
        ms.push_back(static_cast<double>(window.supply->supplyOff.load() - clicked) / 1e6);
        spinUntil([&] { return window.button(off)->text() == stoppedCaption; }, 2000);
    }
    return ms;
}

std::vector<double> a0ToLine(int runs) {
    SensorPeer peer(Peer::Healthy);
    Window window(peer);
    std::vector<double> ms;
    spinFor(700);
    for (int i = 0; i < runs; ++i) {
        window.button("Button10")->click();
        if (!spinUntil([&] { return !window.label1().trimmed().isEmpty(); }, 8000))
            throw std::runtime_error("no identification line");
        const std::int64_t shown = nowNs();
        ms.push_back(static_cast<double>(shown - window.supply->a0Written.load()) / 1e6);
        window.button("Button10")->click();
        spinUntil([&] { return window.label1().trimmed().isEmpty(); }, 2000);
    }
    return ms;
}

void print(const char* name, const std::vector<double>& ms) {
    std::printf("  %-18s n %3zu  median %7.1f ms  p99 %7.1f  max %7.1f\n", name, ms.size(),
                median(ms), percentile(ms, 99), *std::max_element(ms.begin(), ms.end()));
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const Args args(argc, argv);
    const int clicks = args.intValue("--clicks", 15);
    const int identifications = args.intValue("--identifications", 8);
    try {
        std::printf("link buttons and identification: the window on the serial backend, a pty "
                    "peer at 19200 baud\n");
        const auto silent = clickToSupplyOff(Peer::Silent, "Button11", "Button11", "A0", 5500.0,
                                             clicks, QStringLiteral("Power Veze on"));
        print("power-off-silent", silent);
        const auto serial = clickToSupplyOff(Peer::EndlessSerial, "Button10", "Button10", "A4",
                                             1400.0, clicks, QStringLiteral("Connect"));
        print("disconnect-serial", serial);
        const auto ident = a0ToLine(identifications);
        print("identify", ident);

        std::vector<double> all = silent;
        all.insert(all.end(), serial.begin(), serial.end());
        const double p99 = percentile(all, 99);
        const double max = *std::max_element(all.begin(), all.end());
        const double identMax = *std::max_element(ident.begin(), ident.end());
        char detail[200];
        std::snprintf(detail, sizeof detail,
                      "click to supply off p99 %.1f ms (goal 100), max %.1f ms (goal 150)", p99,
                      max);
        const bool a = verdict("link-click", std::max(p99 / 100.0, max / 150.0), 1.0, detail);
        std::snprintf(detail, sizeof detail,
                      "\"A0\" to the identification line median %.1f ms, max %.1f ms (goal 100)",
                      median(ident), identMax);
        const bool b = verdict("identify", identMax / 100.0, 1.0, detail);
        return a && b ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_link: %s\n", e.what());
        return 2;
    }
}
