/*
 * Checks two kinds of text meant for the user: how a cast ended, and why a movie file is refused.
 * The first test feeds a table of statuses to cast_ending_text. The second creates real files in a
 * temporary folder and compares the message check_movie_file throws for each.
 */
#include "app/cast_ending.h"
#include "player/movie_file_check.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace reelhome {
namespace {

// The common starting point: connected and playing, so a case differs from it only in the fields
// it sets.
CastStatus playing_status()
{
    CastStatus status;
    status.connected = true;
    status.playback = Playback::playing;
    return status;
}

TEST(CastEndingText, SaysHowTheMovieEndedOnTheTv)
{
    const struct {
        const char* name;
        std::optional<IdleReason> idle_reason;
        bool app_closed;
        bool lost;
        std::optional<QString> expected;
    } cases[] = {
        {"still playing", std::nullopt, false, false, std::nullopt},
        {"finished", IdleReason::finished, false, false, QStringLiteral("Finished")},
        {"error", IdleReason::error, false, false, QStringLiteral("The TV could not play the movie")},
        {"cancelled", IdleReason::cancelled, false, false, QStringLiteral("Stopped on the TV")},
        {"interrupted", IdleReason::interrupted, false, false, QStringLiteral("Stopped on the TV")},
        {"app closed", std::nullopt, true, false, QStringLiteral("Another app took over the TV")},
        {"lost, whatever came before", IdleReason::finished, true, true, QStringLiteral("Lost the connection to Den")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CastStatus status = playing_status();
        status.idle_reason = c.idle_reason;
        status.media_app_closed = c.app_closed;
        status.connection_lost = c.lost;
        EXPECT_EQ(cast_ending_text(status, QStringLiteral("Den")), c.expected);
    }
    // With no device name to put in, the text falls back to "the TV".
    CastStatus lost = playing_status();
    lost.connection_lost = true;
    EXPECT_EQ(cast_ending_text(lost, QString()), QStringLiteral("Lost the connection to the TV"));
    EXPECT_EQ(cast_ending_text(CastStatus{}, QStringLiteral("Den")), std::nullopt);
}

TEST(MovieFileCheck, RefusesWhatTheServerCouldNotSendNamingFileAndReason)
{
    QTemporaryDir folder;
    const QString good = folder.filePath(QStringLiteral("good.mp4"));
    const QString empty = folder.filePath(QStringLiteral("empty.mp4"));
    const QString locked = folder.filePath(QStringLiteral("locked.mp4"));
    const QString directory = folder.filePath(QStringLiteral("folder.mp4"));
    // Both files get contents, so the locked one can be refused only for its permissions and not
    // for being empty.
    for (const QString& path : {good, locked}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("movie");
    }
    // Opening for writing creates the file, and the temporary closes it at once, leaving 0 bytes.
    QFile(empty).open(QIODevice::WriteOnly);
    // A directory with a movie's extension shows that the kind of entry counts, not the name.
    ASSERT_TRUE(QDir().mkpath(directory));
    // Set last, since the file had to be written first. The owner keeps write permission but loses
    // read permission.
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::WriteOwner));

    EXPECT_NO_THROW(check_movie_file(good));
    const struct {
        QString path;
        QString reason;
    } refused[] = {
        {folder.filePath(QStringLiteral("gone.mp4")), QStringLiteral("the file no longer exists")},
        {empty, QStringLiteral("the file is empty")},
        {directory, QStringLiteral("it is not a regular file")},
        {locked, QStringLiteral("the file cannot be read (Permission denied)")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path.toStdString());
        // root reads whatever the permissions say.
        if (c.path == locked && ::geteuid() == 0)
            continue;
        try {
            check_movie_file(c.path);
            // Reached only if nothing was thrown. It records a failure without leaving the loop,
            // so the remaining paths are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            // The message is decoded as UTF-8 so that its curly quotes and the path compare as
            // characters.
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      QStringLiteral("Cannot cast \u201c%1\u201d: %2.").arg(c.path, c.reason));
        }
    }
}

}  // namespace
}  // namespace reelhome
