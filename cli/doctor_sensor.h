#pragma once

// doctor --sensor: the supply on, the power-up wait the window gives, one identification, then
// kDoctorRounds refresh cycles' worth of exchanges of each polling command, timed one by one;
// the supply off at the end, also when a signal cuts it short.

#include "cli/doctor.h"
#include "link/adapter.h"

#include <functional>
#include <string>
#include <vector>

namespace rozovuv::cli {

inline constexpr int kDoctorRounds = 50;
// A sensor that has stopped answering is not asked a hundred more times, one time-out each.
inline constexpr int kDoctorShortRepliesMax = 5;

// A reply later than its wire time by more than this has waited for something: the adapter's
// latency timer, a driver, another program on the port.
inline constexpr double kSlowReplyMarginMs = 10.0;

// Measures on `adapter` and adds the checks of the sensor to `checks`. `say` gets a line for a
// person now and then (the run takes 5 to 10 s on a sensor at 19200 baud).
SensorFigures measureSensor(Adapter& adapter, std::vector<Check>& checks,
                            const std::function<void(const std::string&)>& say);

// The 8N1 wire time of a command and its reply at 19200 baud, in milliseconds.
double wireMs(std::size_t commandLength, std::uint32_t awaited);

} // namespace rozovuv::cli
