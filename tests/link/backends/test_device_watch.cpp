// When the serial backend lists the adapters again: after news, every few seconds without, and on
// every tick once its source of news failed or proved deaf (a change found that no news
// announced). The kernel's message read for the subsystems that concern an adapter.

#include "link/backends/device_events_linux.h"
#include "link/backends/device_watch.h"

#include <QTest>
#include <deque>
#include <memory>
#include <sstream>

using namespace rozovuv;
using News = DeviceEvents::News;

namespace {

// News the test hands over, one item a take(); nothing when none is waiting.
struct ScriptedEvents final : DeviceEvents {
    std::shared_ptr<std::deque<News>> queue = std::make_shared<std::deque<News>>();
    News take() override {
        if (queue->empty())
            return News::Nothing;
        const News n = queue->front();
        queue->pop_front();
        return n;
    }
};

} // namespace

class TestDeviceWatch : public QObject {
    Q_OBJECT

private slots:
    // A script of steps, each one word: "?X" a tick (listed, finding X, when due), "+" news of a
    // change, "!" the source fails, "h" the caller's port hung up, "wN" N seconds go by. The
    // ticks' answers, 1 listed and 0 not, and whether news is trusted at the end.
    void listsWhenItMust_data() {
        QTest::addColumn<bool>("source");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("listed");
        QTest::addColumn<bool>("watching");
        QTest::newRow("no source: every tick") << false << "?a ?a ?a"
                                               << "111" << false;
        QTest::newRow("quiet: once, then every 5 s") << true << "?a ?a w4 ?a w1 ?a ?a"
                                                     << "10010" << true;
        QTest::newRow("news: the tick after") << true << "?a ?a + ?b ?b"
                                              << "1010" << true;
        QTest::newRow("news of nothing that matters") << true << "?a + ?a ?a"
                                                      << "110" << true;
        QTest::newRow("a hang-up seen by the caller") << true << "?a h ?a ?a"
                                                      << "110" << true;
        QTest::newRow("deaf: the check finds a change no news told, then every tick")
            << true << "?a w5 ?b ?b ?b w1 ?a"
            << "11111" << false;
        QTest::newRow("news a tick after the change it tells of") << true << "?a w5 ?b + ?b ?b"
                                                                  << "1110" << true;
        QTest::newRow("news with the change: trusted") << true << "?a + ?b ?b ?b"
                                                       << "1100" << true;
        QTest::newRow("failed: every tick") << true << "?a ?a ! ?a ?a"
                                            << "1011" << false;
    }

    void listsWhenItMust() {
        QFETCH(bool, source);
        QFETCH(QString, script);
        QFETCH(QString, listed);
        QFETCH(bool, watching);
        auto events = std::make_unique<ScriptedEvents>();
        const auto queue = events->queue;
        auto now = DeviceWatch::Clock::time_point{} + std::chrono::hours(1);
        DeviceWatch watch(source ? std::move(events) : nullptr, [&now] { return now; });
        QString answers;
        for (const QString& step : script.split(u' ')) {
            if (step.startsWith(u'?')) {
                const bool due = watch.listingDue();
                answers += due ? u'1' : u'0';
                if (due)
                    watch.listed(step.mid(1).toStdString());
            } else if (step == u"+") {
                queue->push_back(News::Changed);
            } else if (step == u"!") {
                queue->push_back(News::Failed);
            } else if (step == u"h") {
                watch.changed();
            } else if (step.startsWith(u'w')) {
                now += std::chrono::seconds(step.mid(1).toInt());
            }
        }
        QCOMPARE(answers, listed);
        QCOMPARE(watch.watching(), watching);
    }

    void kernelMessagesOfAnAdapter_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("adapter");
        const auto uevent = [](const char* head, const char* subsystem) {
            QByteArray m(head);
            m += '\0';
            m += QByteArray("ACTION=add") + '\0' + "DEVPATH=/devices/x" + '\0';
            if (subsystem)
                m += QByteArray("SUBSYSTEM=") + subsystem + '\0';
            m += QByteArray("SEQNUM=4711") + '\0';
            return m;
        };
        QTest::newRow("tty") << uevent("add@/devices/x/ttyUSB0", "tty") << true;
        QTest::newRow("usb") << uevent("add@/devices/x/1-1", "usb") << true;
        QTest::newRow("usb-serial") << uevent("bind@/devices/x/ttyUSB0", "usb-serial") << true;
        QTest::newRow("a network device")
            << uevent("add@/devices/virtual/net/tap0", "net") << false;
        QTest::newRow("another subsystem that begins with tty")
            << uevent("add@/x", "ttyprintk") << false;
        QTest::newRow("no subsystem") << uevent("remove@/x", nullptr) << false;
        QTest::newRow("cut before its end") << QByteArray("add@/x\0SUBSYSTEM=tt", 19) << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void kernelMessagesOfAnAdapter() {
        QFETCH(QByteArray, message);
        QFETCH(bool, adapter);
        QCOMPARE(announcesAdapter({message.constData(), static_cast<std::size_t>(message.size())}),
                 adapter);
    }
};

QTEST_APPLESS_MAIN(TestDeviceWatch)
#include "test_device_watch.moc"
