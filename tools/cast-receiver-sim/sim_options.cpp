#include "cast-receiver-sim/sim_options.h"

#include "cast-receiver-sim/usage_error.h"

#include <QUuid>

#include <cmath>

namespace reelhome::sim {

namespace {

double parse_number(const std::string& option, const char* text)
{
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        // The whole text must be used: "12x" stops after 2 of 3 characters and is refused. The
        // finite check also protects the callers' range tests, because NaN compares false with
        // both bounds and would pass as a volume.
        if (used == std::string(text).size() && std::isfinite(value))
            return value;
    } catch (const std::exception&) {
    }
    // Reached both by text that is only partly a number and by what std::stod throws on, such as
    // "abc", an empty string or the overflowing "1e999".
    throw UsageError(option + " needs a number, not \"" + text + "\"");
}

}  // namespace

std::string sim_usage()
{
    const std::string options =
        "usage: reelhome-cast-sim [--name NAME] [--model MODEL] [--uuid UUID]\n"
        "         [--bind ADDRESS] [--port PORT] [--port-file FILE] [--log FILE]\n"
        "         [--no-announce] [--duration SECONDS | --no-duration]\n"
        "         [--volume LEVEL] [--no-volume] [--control FILE] [FAULT]...\n"
        "\n";
    return options + fault_usage().toStdString();
}

SimOptions parse_sim_options(int argc, char** argv)
{
    SimOptions options;
    bool model_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                throw UsageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--name")
            options.name = QString::fromUtf8(value());
        else if (arg == "--model") {
            options.model = QString::fromUtf8(value());
            model_given = true;
        } else if (arg == "--uuid")
            options.uuid = QString::fromUtf8(value());
        else if (arg == "--bind")
            options.bind_address = QString::fromUtf8(value());
        else if (arg == "--port") {
            const double port = parse_number(arg, value());
            if (port < 0 || port > 65535 || port != std::floor(port))
                throw UsageError("--port needs a port number from 0 to 65535");
            options.port = static_cast<int>(port);
        } else if (arg == "--port-file")
            options.port_file = QString::fromUtf8(value());
        else if (arg == "--log")
            options.log_path = QString::fromUtf8(value());
        else if (arg == "--no-announce")
            options.announce = false;
        else if (arg == "--duration") {
            const double duration = parse_number(arg, value());
            if (duration < 0)
                throw UsageError("--duration cannot be negative");
            options.duration = std::chrono::duration<double>(duration);
        } else if (arg == "--no-duration")
            options.duration.reset();
        else if (arg == "--volume") {
            const double volume = parse_number(arg, value());
            if (volume < 0 || volume > 1)
                throw UsageError("--volume needs a level from 0 to 1");
            options.volume = volume;
        } else if (arg == "--no-volume")
            options.report_volume = false;
        else if (arg == "--control")
            options.control_path = QString::fromUtf8(value());
        else if (const auto fault =
                     read_fault_flag(QString::fromStdString(arg), [&] { return QString::fromUtf8(value()); }))
            options.faults.set(fault->fault, fault->value);
        else
            throw UsageError("unknown option " + arg);
    }
    // A kind announces its own model, unless the test names another.
    const ReceiverKind kind = options.faults.get<ReceiverKind>(Fault::kind);
    if (!model_given && kind != ReceiverKind::generic)
        options.model = receiver_model_name(kind);
    if (options.uuid.isEmpty())
        options.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).remove(QLatin1Char('-'));
    return options;
}

}  // namespace reelhome::sim
