#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace reelhome {

// The suffixes of the files offered as movies (lower case, no dot): the file
// dialog's filter, a drop on the window and a folder's movies use one list.
const QStringList& movie_suffixes();

// Whether `name` ends in one of `movie_suffixes`, in any case.
bool is_movie_file_name(const QString& name);

// The order a person expects of file names: runs of digits by their value
// ("E3" before "E10"), the rest without regard to case. Names that only
// differ in case or leading zeros still get an order, so a sort is stable
// from one run to the next.
bool natural_less(const QString& a, const QString& b);

// Where a file sits in a series: "Show.S01E02", "show 1x02", "Show E02",
// "Show Episode 2". `show` is the text before the mark with case,
// separators and surrounding spaces folded, so the episodes of one show
// agree on it. A mark without a season has season 0.
struct EpisodeMark {
    QString show;
    int season = 0;
    int episode = 0;

    bool operator==(const EpisodeMark&) const = default;
};

std::optional<EpisodeMark> episode_mark(const QString& file_name);

// The episodes of `movie`'s show beside it (the folder only, not below it)
// that come after it, as absolute paths: by season and episode, and in the
// natural order of their names where those agree (the same episode twice).
// Empty when `movie` carries no episode mark.
QStringList later_episodes(const QString& movie);

// The readable movie files in `folder` (not below it), in natural order, as
// absolute paths.
QStringList movies_in_folder(const QString& folder);

}  // namespace reelhome
