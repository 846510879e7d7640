/*
 * Creates the files that server tests serve, inside a temporary folder that QTemporaryDir removes
 * with the object. Failures to create the folder or a file throw, so a test stops at its setup.
 */
#include "served_files.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace reelhome::test {

char pattern_byte(std::uint64_t position)
{
    // 251 does not divide any power of two, so data shifted by 256 or 4096 bytes still differs
    // from what is expected.
    return static_cast<char>(position % 251);
}

std::string pattern_bytes(std::uint64_t first, std::uint64_t count)
{
    std::string bytes(count, '\0');
    for (std::uint64_t i = 0; i < count; ++i)
        bytes[i] = pattern_byte(first + i);
    return bytes;
}

ServedFiles::ServedFiles()
{
    if (!_dir.isValid())
        throw std::runtime_error("no temporary directory");
}

QString ServedFiles::path(const QString& name) const
{
    return _dir.filePath(name);
}

QString ServedFiles::write(const QString& name, std::uint64_t size)
{
    return write_text(name, pattern_bytes(0, size));
}

QString ServedFiles::write_text(const QString& name, const std::string& text)
{
    QFile file(path(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0)
        throw std::runtime_error("cannot write test file");
    // The file is flushed and closed when it goes out of scope, before the caller can use the
    // returned path.
    return file.fileName();
}

QString ServedFiles::write_sparse(const QString& name, std::uint64_t size)
{
    QFile file(path(name));
    if (!file.open(QIODevice::WriteOnly) || !file.resize(static_cast<qint64>(size)))
        throw std::runtime_error("cannot write test file");
    return file.fileName();
}

QString ServedFiles::make_dir(const QString& name)
{
    // mkpath also creates missing parents and accepts a folder that already exists.
    QDir().mkpath(path(name));
    return path(name);
}

}  // namespace reelhome::test
