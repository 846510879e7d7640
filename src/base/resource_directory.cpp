/*
 * Goes from the running executable's path to its directory, then matches that directory against
 * two installed layouts, a macOS bundle and a bin/share prefix. An unknown path and an unmatched
 * layout both come out as an empty string.
 */
#include "base/resource_directory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace reelhome {

namespace {

QString executable_directory()
{
    // Qt can answer only once an application object exists; the branches below serve earlier
    // calls.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
#ifdef __APPLE__
    char buffer[4096];
    uint32_t size = sizeof buffer;
    // Nonzero means the path did not fit the buffer. Canonicalising resolves symlinks, so a link
    // to the program still leads to its real directory.
    if (_NSGetExecutablePath(buffer, &size) == 0)
        return QFileInfo(QFileInfo(QFile::decodeName(buffer)).canonicalFilePath()).path();
    return QString();
#elif defined(__linux__)
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return executable.isEmpty() ? QString() : QFileInfo(executable).path();
#else
    return QString();
#endif
}

}  // namespace

QString resource_directory_for(const QString& executable_dir)
{
    // QDir would take an empty path for the working directory.
    if (executable_dir.isEmpty())
        return QString();
    const QDir dir(QDir::cleanPath(executable_dir));
    // Foo.app/Contents/MacOS/<program> → Foo.app/Contents/Resources
    if (dir.dirName() == QStringLiteral("MacOS")) {
        QDir contents = dir;
        if (contents.cdUp() && contents.dirName() == QStringLiteral("Contents")) {
            QDir bundle = contents;
            if (bundle.cdUp() && bundle.dirName().endsWith(QStringLiteral(".app")) &&
                QFileInfo(contents.filePath(QStringLiteral("Resources"))).isDir())
                return contents.filePath(QStringLiteral("Resources"));
        }
    }
    // <prefix>/bin/<program> with <prefix>/share/reelhome installed beside
    // it; a build tree has neither, so it never counts as packaged.
    if (dir.dirName() == QStringLiteral("bin")) {
        // For example, /usr/bin goes up to /usr and gives /usr/share/reelhome.
        QDir prefix = dir;
        if (prefix.cdUp()) {
            const QString share = prefix.filePath(QStringLiteral("share/reelhome"));
            if (QFileInfo(share).isDir())
                return share;
        }
    }
    return QString();
}

QString packaged_resource_directory()
{
    return resource_directory_for(executable_directory());
}

}  // namespace reelhome
