#pragma once

#include "cast-receiver-sim/decoder_model.h"
#include "cast-receiver-sim/idle_reason.h"
#include "cast-receiver-sim/receiver_kind.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <variant>

namespace reelhome::sim {

class FaultActions;

// Every way a test can make the simulated TV misbehave, or act.
enum class Fault {
    drop_after_connect,
    no_heartbeat,
    garbage_frame,
    ignore_launch,
    ignore_load,
    stall_load,
    decodes,
    kind,
    wake_delay,
    end,
    close_app,
    drop,
};

// What follows a fault's name on the command line or in a control line.
enum class FaultArgument {
    none,           // an event, which happens as its line is read
    on_off,         // a switch: the bare flag turns it on, a line says on or off
    seconds,        // a length of time, 0 or more
    decoders,       // safe or any
    receiver_kind,  // generic, gen2, gen3, ultra, google-tv, ...
    idle_reason,    // FINISHED, ERROR, CANCELLED or INTERRUPTED
};

// A switch's state, a length of time, a decoder set, a kind of receiver, an
// idle reason, or nothing for an event that takes no argument.
using FaultValue = std::variant<std::monostate, bool, std::chrono::milliseconds, DecoderSet, ReceiverKind, IdleReason>;

// What one start flag or one control line says.
struct FaultChange {
    Fault fault;
    FaultValue value;
};

struct FaultEntry {
    Fault fault;
    const char* name;  // the control-file word; the flag is "--" and the name
    FaultArgument argument;
    bool start_flag;
    bool control_word;
    FaultValue initial;
    const char* help;  // for the usage text and the README: no '|' in it
    // What a control line does to the running TV besides keeping the new
    // value, which the parts it changes read as they act; none for a switch.
    void (*act)(FaultActions& tv, const FaultValue& was, const FaultValue& now);
};

std::span<const FaultEntry> fault_table();
const FaultEntry& fault_entry(Fault fault);

// A command-line argument: the change it asks for, or none when `flag`
// names no fault. `next_argument` hands over the value that follows, for
// faults that take one. Throws UsageError for a value the fault cannot take.
std::optional<FaultChange> read_fault_flag(const QString& flag, const std::function<QString()>& next_argument);
// A control-file line; none when it is not one the table allows.
std::optional<FaultChange> read_control_line(const QString& line);

// The other way, for whoever drives a simulator: the arguments that start
// one with `change` (none for a switch left off; throws
// std::invalid_argument for a fault that is no start flag), and the line
// that makes it while it runs.
QStringList fault_flag_arguments(const FaultChange& change);
QString control_line(const FaultChange& change);

// The table as the usage text lists it, and as tools/cast-receiver-sim/
// README.md carries it between its fault-table markers.
QString fault_usage();
QString fault_table_markdown();

}  // namespace reelhome::sim
