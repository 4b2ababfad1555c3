// The one request slot against a model of it: random clicks of every command control, of the
// range box and of the link buttons interleave with ticks, and after every tick the commands the
// sensor has received equal what a small reference model of the slot and the cycle predicts.
// The seed is printed; ROZOVUV_MODEL_SEED and ROZOVUV_MODEL_STEPS repeat a run.

#include "poll_rig.h"

#include <QTest>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace rozovuv;
using rozovuv::test::PollRig;

namespace {

// What the sensor should receive, written from the rules of the slot alone: a click fills the
// one slot (a later one replaces it), the status read takes what is in it and the next tick
// sends that and empties the slot, the link buttons start and stop a link and empty the slot,
// the idle tick without a link drops it.
class SlotModel {
public:
    enum class Phase { Idle, Identify, Values, Status, Serve };

    void click(Request request, int rangeIndex) {
        slot_ = request;
        if (request == Request::SetOutputRange)
            range_ = rangeIndex;
    }
    void toggleLink() {
        linkActive_ = !linkActive_;
        slot_.reset();
        phase_ = Phase::Idle;
    }

    void tick() {
        switch (phase_) {
        case Phase::Idle:
            if (linkActive_)
                phase_ = Phase::Identify;
            else
                slot_.reset();
            return;
        case Phase::Identify:
            sent_.insert(sent_.end(), {"A0", "A1", "A2", "A4"});
            phase_ = Phase::Values;
            return;
        case Phase::Values:
            sent_.push_back("z");
            phase_ = Phase::Status;
            return;
        case Phase::Status:
            sent_.insert(sent_.end(), {"G11", "G12", "i"});
            if (slot_) {
                serving_ = *slot_;
                phase_ = Phase::Serve;
            } else {
                phase_ = Phase::Values;
            }
            return;
        case Phase::Serve:
            // The request taken at the status read goes out, with the range chosen last; a
            // click between that read and this tick is emptied out of the slot with it.
            sent_.push_back(commandOf(serving_));
            phase_ = serving_ == Request::SetOutputRange || serving_ == Request::Restart
                         ? Phase::Identify
                         : Phase::Values;
            slot_.reset();
            return;
        }
    }

    const std::vector<std::string>& sent() const { return sent_; }

private:
    std::string commandOf(Request request) const {
        switch (request) {
        case Request::SetLowerLimit:
            return "r1";
        case Request::SetUpperLimit:
            return "r2";
        case Request::ResetLimits:
            return "s11100";
        case Request::SetOutputRange:
            return "b" + std::to_string(range_ + 1);
        case Request::Restart:
            return "k";
        case Request::ClearLimitsAndShift:
            return "s11101";
        case Request::FactoryDefaults:
            return "s11102";
        case Request::SetZeroPoint:
            return "s11104";
        default:
            return "?";
        }
    }

    Phase phase_ = Phase::Idle;
    bool linkActive_ = false;
    std::optional<Request> slot_;
    Request serving_ = Request::SetLowerLimit;
    int range_ = 0;
    std::vector<std::string> sent_;
};

long envNumber(const char* name, long fallback) {
    bool ok = false;
    const long value = qEnvironmentVariable(name).toLong(&ok);
    return ok ? value : fallback;
}

} // namespace

class TestRequestModel : public QObject {
    Q_OBJECT

private slots:
    void sensorReceivesWhatTheModelPredicts();
};

void TestRequestModel::sensorReceivesWhatTheModelPredicts() {
    const auto seed = static_cast<std::uint32_t>(envNumber("ROZOVUV_MODEL_SEED", 20261221));
    const long steps = envNumber("ROZOVUV_MODEL_STEPS", 20000);
    qInfo("request model: seed %u, %ld steps (ROZOVUV_MODEL_SEED, ROZOVUV_MODEL_STEPS)", seed,
          steps);
    std::mt19937 rng(seed);
    // The calibration start is left out: its log mode stops the cycle until the sensor's "A".
    const Request requests[] = {Request::SetLowerLimit,   Request::SetUpperLimit,
                                Request::ResetLimits,     Request::SetOutputRange,
                                Request::Restart,         Request::ClearLimitsAndShift,
                                Request::FactoryDefaults, Request::SetZeroPoint};

    PollRig rig;
    SlotModel model;
    rig.tick(); // the adapter opened; the model starts from here
    rig.takeWritten();
    std::vector<std::string> received;
    long served = 0, replaced = 0;
    for (long step = 0; step < steps; ++step) {
        const int roll = std::uniform_int_distribution<int>(0, 99)(rng);
        if (roll < 12) {
            const Request request = requests[std::uniform_int_distribution<int>(0, 7)(rng)];
            const int range = std::uniform_int_distribution<int>(0, 6)(rng);
            replaced += rig.control.PendingRequest() != 0;
            if (request == Request::SetOutputRange)
                rig.session.chooseOutputRange(range);
            else
                rig.session.request(request);
            model.click(request, range);
        } else if (roll < 14) {
            rig.session.toggleConnect();
            model.toggleLink();
        } else {
            const int before = rig.control.PendingRequest();
            rig.tick();
            model.tick();
            served +=
                before != 0 && rig.control.PendingRequest() == 0 && rig.control.LinkActive() != 0;
            for (const std::string& c : rig.adapter.takeWritten())
                received.push_back(c);
            if (received != model.sent()) {
                const auto n = static_cast<long>(std::min(received.size(), model.sent().size()));
                long at = 0;
                while (at < n && received[static_cast<std::size_t>(at)] ==
                                     model.sent()[static_cast<std::size_t>(at)])
                    ++at;
                QFAIL(qPrintable(
                    QString("step %1: the sensor received \"%2\" where the model "
                            "expects \"%3\" (command %4)")
                        .arg(step)
                        .arg(at < static_cast<long>(received.size())
                                 ? QString::fromStdString(received[static_cast<std::size_t>(at)])
                                 : QString("nothing"))
                        .arg(
                            at < static_cast<long>(model.sent().size())
                                ? QString::fromStdString(model.sent()[static_cast<std::size_t>(at)])
                                : QString("nothing"))
                        .arg(at)));
            }
        }
    }
    qInfo("request model: %zu commands received, %ld requests served, %ld replaced unserved",
          received.size(), served, replaced);
    // A run that never served or replaced a request would prove nothing about the slot.
    QVERIFY(served > 100);
    QVERIFY(replaced > 100);
}

QTEST_GUILESS_MAIN(TestRequestModel)
#include "test_request_model.moc"
