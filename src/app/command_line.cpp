/*
 * Turns the argument list into a CommandLine that holds either the movies to queue or an exit
 * status with the text to print. The work is done in two passes. The early one looks for nothing
 * but the help and version flags; the full one hands the list to QCommandLineParser, expands
 * folders into their movies and reports mistakes. Both expect the program name as the first
 * argument and build their exits with the same helper and texts, so help reads the same whichever
 * pass answers.
 */
#include "app/command_line.h"

#include "media/movie_folder.h"
#include "reelhome_version.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace reelhome {
namespace {

constexpr int usage_error = 2;

QString help_text()
{
    return QStringLiteral(
        "Usage: reelhome [OPTION]... [MOVIE]...\n"
        "Play the movies on your disk on a Cast TV.\n"
        "\n"
        "The first MOVIE is chosen in the window as if picked with \"Choose movie\",\n"
        "with its subtitles; several movies become a queue played in order. A folder\n"
        "stands for the movies in it, in the order of their names. When a Reelhome\n"
        "window is already open, the movies are added to its queue.\n"
        "\n"
        "  -h, --help     show this help and exit\n"
        "  -v, --version  show the version and exit\n"
        "\n"
        "Qt's own options, such as -platform and -style, are accepted too.\n");
}

QString version_text()
{
    return QStringLiteral("reelhome %1\n").arg(QLatin1String(version));
}

// Leaves movies empty. A set exit_status is what marks a line that ends the program, so status 0
// still differs from having no status.
CommandLine ending(int status, const QString& output)
{
    CommandLine line;
    line.exit_status = status;
    line.output = output;
    return line;
}

}  // namespace

std::optional<CommandLine> early_command_line(const QStringList& arguments)
{
    for (const QString& argument : arguments.mid(1)) {
        // What follows "--" is a file name: `reelhome -- --help` asks for a movie called --help,
        // and QCommandLineParser reads it that way too.
        if (argument == QLatin1String("--"))
            break;
        // Only whole words match; a cluster such as -hv is left to the full parser.
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            return ending(0, help_text());
        if (argument == QLatin1String("--version") || argument == QLatin1String("-v"))
            return ending(0, version_text());
    }
    return std::nullopt;
}

CommandLine parse_command_line(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption show_version({QStringLiteral("v"), QStringLiteral("version")}, QString());
    parser.addOption(help);
    parser.addOption(show_version);
    parser.addPositionalArgument(QStringLiteral("movie"), QString(), QStringLiteral("[MOVIE]..."));
    // parse() only reports a mistake through its result, where process() would print it and end
    // the program itself.
    if (!parser.parse(arguments))
        return ending(usage_error, QStringLiteral("reelhome: %1 (see reelhome --help)\n").arg(parser.errorText()));
    if (parser.isSet(help))
        return ending(0, help_text());
    if (parser.isSet(show_version))
        return ending(0, version_text());
    CommandLine line;
    for (const QString& argument : parser.positionalArguments()) {
        const QFileInfo given(argument);
        if (!given.isDir()) {
            // One that cannot be read is the window's to explain.
            line.movies << given.absoluteFilePath();
            continue;
        }
        // One folder without movies rejects the whole line: for `a.mkv empty/` the error is
        // returned in a fresh CommandLine, and a.mkv is not queued either.
        const QStringList movies = movies_in_folder(given.absoluteFilePath());
        if (movies.isEmpty())
            return ending(usage_error,
                          QStringLiteral("reelhome: no movies in %1 (see reelhome --help)\n").arg(argument));
        line.movies << movies;
    }
    return line;
}

}  // namespace reelhome
