#pragma once

#include <QString>

#include <stdexcept>
#include <string>

namespace reelhome {

// Throws std::runtime_error naming the file and the reason when `path` is
// not a regular, non-empty file that this process can read. A movie the TV
// cannot fetch would otherwise only show up as a blank screen on the TV.
void check_movie_file(const QString& path);

// What check_movie_file throws; `reason` is the part after the file's name.
class MovieUnreadable : public std::runtime_error {
public:
    MovieUnreadable(const std::string& what, QString reason) : std::runtime_error(what), reason(std::move(reason)) {}
    QString reason;
};

}  // namespace reelhome
