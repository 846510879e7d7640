#pragma once

#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <string>

namespace reelhome::test {

// Byte i of every test file is pattern_byte(i), so a received span shows
// where in the file it came from.
char pattern_byte(std::uint64_t position);
std::string pattern_bytes(std::uint64_t first, std::uint64_t count);

// A temporary folder for the files a test serves.
class ServedFiles {
public:
    ServedFiles();
    QString path(const QString& name) const;
    QString write(const QString& name, std::uint64_t size);
    QString write_text(const QString& name, const std::string& text);
    // A file of `size` bytes that takes no disk space; its bytes are all zero.
    QString write_sparse(const QString& name, std::uint64_t size);
    QString make_dir(const QString& name);

private:
    QTemporaryDir _dir;
};

}  // namespace reelhome::test
