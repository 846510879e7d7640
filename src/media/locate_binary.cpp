/*
 * Searches for a program in groups of places, one after the other, and returns the first candidate
 * that passes that group's test. locate_binary gathers the places from the package, the
 * environment and two fixed directories; locate_binary_in then works from those places, turning to
 * the system's default path only when no search path is given.
 */
#include "media/locate_binary.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace reelhome {

namespace {

QString join(const QString& directory, const QString& name)
{
    // An empty entry, as in the middle of "/a::/b", means the current directory, so the bare name
    // is the candidate.
    if (directory.isEmpty())
        return name;
    if (directory.endsWith(u'/'))
        return directory + name;
    return directory + u'/' + name;
}

// Packaged and Homebrew copies count when they are regular files; whether
// they may be executed is left to the attempt to run them.
bool is_regular_file(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

bool is_executable_non_directory(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    return ::stat(native.constData(), &info) == 0 && !S_ISDIR(info.st_mode) && ::access(native.constData(), X_OK) == 0;
}

QString default_command_path()
{
#ifdef _CS_PATH
    // With no buffer, confstr returns the size it needs, the closing NUL included; hence the cut
    // to size - 1 below.
    const std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
    if (size > 0) {
        std::string buffer(size, '\0');
        ::confstr(_CS_PATH, buffer.data(), size);
        buffer.resize(size - 1);
        return QString::fromLocal8Bit(buffer);
    }
#endif
    return QStringLiteral("/bin:/usr/bin");
}

}  // namespace

std::optional<QString> locate_binary_in(const QString& name, const BinarySearchPlaces& places)
{
    if (!places.resource_directory.isEmpty()) {
        for (const QString& candidate : {join(places.resource_directory, name),
                                         join(join(places.resource_directory, QStringLiteral("bin")), name)}) {
            if (is_regular_file(candidate))
                return candidate;
        }
    }

    // An unset PATH and an empty one differ: unset takes the system's default, empty skips this
    // step altogether.
    const QString search_path = places.search_path.value_or(default_command_path());
    if (!search_path.isEmpty()) {
        QSet<QString> tried;
        for (const QString& directory : search_path.split(u':')) {
            if (tried.contains(directory))
                continue;
            // A directory listed twice is looked at once, at its first place, which keeps the
            // order of precedence.
            tried.insert(directory);
            const QString candidate = join(directory, name);
            if (is_executable_non_directory(candidate))
                return candidate;
        }
    }

    for (const QString& directory : places.fixed_directories) {
        const QString candidate = join(directory, name);
        if (is_regular_file(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> locate_binary(const QString& name)
{
    BinarySearchPlaces places;
    places.resource_directory = packaged_resource_directory();
    // Left as none when PATH is unset, which is what makes locate_binary_in use the default.
    if (const char* path = std::getenv("PATH"))
        places.search_path = QFile::decodeName(path);
    places.fixed_directories = {QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin")};
    return locate_binary_in(name, places);
}

}  // namespace reelhome
