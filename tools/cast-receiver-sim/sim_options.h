#pragma once

#include "decoder_model.h"

#include <QString>

#include <optional>
#include <stdexcept>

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

    std::optional<double> duration = 600.0;  // none: media status has no duration
    double volume = 1.0;
    bool report_volume = true;  // false: no volume in device status until a SET_VOLUME sets a level

    // What the TV's decoders play; a loaded movie outside it fails as on a
    // real TV. Also switched through the control file.
    DecoderSet decodes = DecoderSet::safe;

    // Faults for tests.
    bool drop_after_connect = false;
    bool no_heartbeat = false;
    bool garbage_frame = false;
    // The ways real TVs leave a sender waiting. Each can also be switched
    // while the simulator runs, through the control file.
    bool ignore_launch = false;  // LAUNCH gets no answer and starts nothing
    bool ignore_load = false;    // LOAD gets no answer and makes no media session
    bool stall_load = false;     // LOAD: a BUFFERING session is reported, the request never answered
    // A TV waking from standby: its receiver answers this many seconds late
    // (0: at once). Also switched through the control file.
    double wake_delay = 0;

    // Commands appended to this file, one a line, are carried out as they
    // arrive; see the usage notes.
    std::optional<QString> control_path;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws UsageError with a message naming the bad argument.
SimOptions parse_sim_options(int argc, char** argv);

const char* sim_usage();

}  // namespace reelhome::sim
