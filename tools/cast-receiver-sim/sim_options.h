#pragma once

#include "cast-receiver-sim/fault_settings.h"

#include <QString>

#include <chrono>
#include <optional>
#include <string>

namespace reelhome::sim {

// What one simulated receiver looks like and how it misbehaves.
struct SimOptions {
    QString name = QStringLiteral("Reelhome Test Receiver");
    QString model = QStringLiteral("Chromecast");
    QString uuid;  // a random one when not given
    QString bind_address = QStringLiteral("0.0.0.0");
    int port = 8009;  // 0: an ephemeral port
    std::optional<QString> log_path;
    std::optional<QString> port_file;  // gets the bound port once listening
    bool announce = true;

    // None: the media status has no duration.
    std::optional<std::chrono::duration<double>> duration = std::chrono::duration<double>(600);
    double volume = 1.0;
    bool report_volume = true;  // false: no volume in device status until a SET_VOLUME sets a level

    // The faults of the fault table as the flags set them; the control file
    // changes them while the simulator runs.
    FaultSettings faults;

    // Commands appended to this file, one a line, are carried out as they
    // arrive; see the usage notes.
    std::optional<QString> control_path;
};

// Throws UsageError with a message naming the bad argument.
SimOptions parse_sim_options(int argc, char** argv);

std::string sim_usage();

}  // namespace reelhome::sim
