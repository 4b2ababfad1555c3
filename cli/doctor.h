#pragma once

// rozovuvivod-cli doctor: a checklist of the whole path from the program to the sensor, each line
// ok, a warning or a fault, with what was found and, where something is wrong, the remedy in one
// sentence. The checks of the system come from the platform's file (doctor_linux.cpp,
// doctor_win.cpp) and open nothing; with --sensor the sensor itself is timed (doctor_sensor.cpp).

#include "cli/command_line.h"
#include "cli/options.h"
#include "cli/output.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rozovuv::cli {

enum class Verdict { Ok, Warning, Fault };

struct Check {
    std::string name; // what is checked: "adapter", "driver", "tty access" ...
    Verdict verdict = Verdict::Ok;
    std::string found;   // UTF-8; text from a device or the system is shown as it is, escaped
    std::string remedy;  // one sentence; empty when there is nothing to mend
    bool sensor = false; // a check of the sensor itself (--sensor), not of the path to it
};

// One polling command, exchanged again and again.
struct ExchangeTiming {
    std::string command;
    std::uint32_t awaited = 0;
    int exchanges = 0;
    int shortReplies = 0;
    double wireMs = 0; // the command's and the reply's bytes at 19200 baud, 8N1
    // Of the exchanges that came back whole; zero when none did.
    double minMs = 0, medianMs = 0, maxMs = 0;
};

// What doctor --sensor measured.
struct SensorFigures {
    bool identified = false;
    std::string identification; // the identification line, UTF-8
    double powerUpWaitMs = 0;
    std::vector<ExchangeTiming> commands;
    // A refresh cycle is one tick with "z" and one with "G11", "G12", "i", each tick after the
    // poll interval: the cycle from the medians measured, and what the wire alone would allow.
    double cycleMs = 0;
    double cycleIdealMs = 0;
    std::optional<double> supplyVolts;
    bool supplyOffAtEnd = false;
    bool interrupted = false; // a signal cut the measurement short
};

struct DoctorReport {
    std::vector<Check> checks;
    std::optional<SensorFigures> sensor;
};

// Whom the checks of access are made for.
struct UserIdentity {
    unsigned uid = 0;
    unsigned gid = 0;
    std::vector<unsigned> groups; // the process's supplementary groups
    std::string name;
};
UserIdentity runningUser();

// What the system checks look at. `root` stands for "/": tests point it at a tree of their own
// (sys, dev, proc, etc, run, lib and usr as a real system has them).
struct SystemScope {
    std::filesystem::path root = "/";
    std::string backend = "serial";
    std::string port; // --port, if given
    UserIdentity user;
};

// The platform's checks of the path to the sensor. Opens no port: nothing raises RTS.
std::vector<Check> systemChecks(const SystemScope& scope);

std::string_view verdictWord(Verdict v);

// The report as text for a person: one line a check, the remedy below it.
std::string doctorText(const DoctorReport& report);
// One JSON document: "checks" (check, verdict, found, remedy) and "sensor" when measured.
std::string doctorJson(const DoctorReport& report);
// One CSV line a check.
std::string doctorCsv(const DoctorReport& report);

// 0 when no check is a fault; kExitAdapter when a check of the path is; kExitSensor when only
// checks of the sensor are; kExitInterrupted when a signal cut the sensor's part short and
// nothing is a fault.
int doctorExitStatus(const DoctorReport& report);

// The whole command: the system's checks, the sensor's with --sensor, the report in `format` on
// `output`. Returns the exit status.
int runDoctor(const Options& options, const AdapterMaker& makeAdapter, DataOutput& output,
              Format format, std::FILE* messages, const SystemScope& scope);

} // namespace rozovuv::cli
