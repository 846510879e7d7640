#include "support/rig_movies.h"

#include "support/movie_maker.h"

#include <QDir>
#include <QFile>

#include <memory>

namespace reelhome::testing {

namespace {

// A subtitle file whose one cue says `text`, from 0 s on.
void write_cue(const QString& path, const QString& text)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("1\n00:00:00,500 --> 00:09:00,000\n" + text.toUtf8() + "\n");
}

}  // namespace

const RigMovies& rig_movies()
{
    // Owned until the program ends, so the folder and its movies are removed
    // with it rather than left in the temporary location after every run.
    static const std::unique_ptr<const RigMovies> made = [] {
        auto m = std::make_unique<RigMovies>();
        m->direct = m->folder.filePath(QStringLiteral("Direct.mp4"));
        m->live = m->folder.filePath(QStringLiteral("Live.mkv"));
        m->direct_with_ac3 = m->folder.filePath(QStringLiteral("Surround.mp4"));
        MovieMaker maker;
        MovieRecipe recipe;
        recipe.seconds = 120;
        maker.start(m->direct, recipe);
        recipe.audio_codec = QStringLiteral("ac3");
        maker.start(m->live, recipe);
        maker.start(m->direct_with_ac3, recipe);
        maker.wait_all();
        QDir().mkpath(m->folder.filePath(QStringLiteral("season")));
        for (int episode = 1; episode <= 3; ++episode) {
            const QString base =
                m->folder.filePath(QStringLiteral("season/The.Show.S01E%1").arg(episode, 2, 10, QLatin1Char('0')));
            QFile::copy(m->direct, base + QStringLiteral(".mp4"));
            write_cue(base + QStringLiteral(".srt"), QStringLiteral("Episode %1").arg(episode));
            m->episodes << base + QStringLiteral(".mp4");
        }
        return m;
    }();
    return *made;
}

}  // namespace reelhome::testing
