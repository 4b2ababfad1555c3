#pragma once

// What the poll engine and the poll control report, in their own words: readings as the sensor gave
// them, the link starting and stopping, the calibration log. Called in the order things happen, on
// the thread the session runs on. A front end maps them onto what it shows.

#include "link/link_events.h"
#include "poll/requests.h"

#include <optional>
#include <string>
#include <string_view>

namespace rozovuv {

// Which of the two link buttons started a link.
enum class LinkButton { Connect, Power };

// Why a link stopped.
enum class LinkStop {
    ConnectButton, // the operator's Connect/Disconnect button
    PowerButton,   // the operator's power button
    ShortReply,    // a reply came up short: the sensor did not answer
    UnknownState,  // the state machine found a state it has no step for
};

// Sensor text arrives decoded: every field is UTF-8, each of the sensor's Windows-1252 bytes one
// character.
struct Identification {
    std::string ident1, ident2, ident3, serial;
    RangeCode range;  // from the first byte of the "A2" reply
    std::string line; // the identification line, line breaks turned into spaces
};

// A reading is taken from the receive buffer, which nothing clears: after a reply that came up
// short (the power-on mode takes those) a field holds an earlier reply's bytes, in part or whole.
// The window shows them as they are. Each reading also says which of its fields came with this
// reply (`...Arrived`, `arrived`) and whether the reply came at its awaited length (`whole`).
struct ValuesReading {
    std::string device, position, output, flags;
    long deviceValue = 0; // the device value as a number
    bool deviceArrived = true, positionArrived = true, outputArrived = true, flagsArrived = true;
    bool whole = true;
};

struct InputsReading {
    bool input1 = false, input2 = false;
    bool arrived = true, whole = true;
};

struct SupplyReading {
    float volts = 0;
    bool arrived = true, whole = true;
};

struct ErrorsReading {
    bool lowerUnderrun = false, upperExceeded = false, hardwareError = false;
    bool arrived = true, whole = true;
    bool any() const { return lowerUnderrun || upperExceeded || hardwareError; }
};

class PollEvents : public LinkEvents {
public:
    // The idle step: the identification line is empty and the readout cleared.
    virtual void idle() = 0;
    virtual void identified(const Identification& id) = 0;
    virtual void valuesRead(const ValuesReading& values) = 0;
    virtual void inputsRead(const InputsReading& inputs) = 0;
    virtual void supplyRead(const SupplyReading& supply) = 0;
    virtual void errorsRead(const ErrorsReading& errors) = 0;
    // A request's command went out and was answered (at the awaited length, or accepted in the
    // power-on mode).
    virtual void requestServed(Request request) = 0;
    // A request's command is about to go out; `rangeIndex` (0 ... 6) is the range asked for with
    // the output range. For a record of the requests: the readout has nothing to show of it.
    virtual void requestSending(Request /*request*/, std::optional<int> /*rangeIndex*/) {}
    // A log tick: the text that arrived (UTF-8, maybe empty); `ended` once the closing "A" came.
    virtual void calibrationLog(std::string_view utf8, bool ended) = 0;
    virtual void linkStarted(LinkButton button) = 0;
    virtual void linkStopped(LinkStop reason) = 0;
};

} // namespace rozovuv
