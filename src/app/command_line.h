#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace reelhome {

// What the program was asked on its command line.
struct CommandLine {
    // Set when the program ends at once with this status, after printing
    // `output` to standard output (status 0) or to standard error.
    std::optional<int> exit_status;
    QString output;
    // The movies to queue at start-up, in order, as absolute paths (the
    // arguments are relative to the folder the program was started in); a
    // folder given stands for its movies.
    QStringList movies;
};

// --help and --version, read before Qt starts so that they need no display.
// Returns no value when neither is among `arguments`.
std::optional<CommandLine> early_command_line(const QStringList& arguments);

// The whole command line, once Qt has taken its own options (-platform,
// -style and the like) out of it: --help, --version, movies and folders of
// movies, and status 2 with a one-line message for anything else (a folder
// without movies too).
CommandLine parse_command_line(const QStringList& arguments);

}  // namespace reelhome
