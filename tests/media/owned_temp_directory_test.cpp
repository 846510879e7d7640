/*
 * Checks that a temporary folder is private, that it can be removed whole, and that a sweep
 * deletes leftovers without touching folders still in use. The fixture points TMPDIR at a folder
 * of its own, so each sweep sees just what the test put there. A folder counts as in use while its
 * OwnedTempDirectory lives, whether in this process or another. The last test forks a child to
 * show that a killed holder loses its claim.
 */
#include "owned_temp_directory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace reelhome {
namespace {

void write_file(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("segment");
}

class TempFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_temp.isValid());
        _saved = qgetenv("TMPDIR");
        // Qt takes its temporary path from TMPDIR on Unix, so this must be set before a test makes
        // its first folder. A forked child inherits it.
        qputenv("TMPDIR", _temp.path().toUtf8());
    }
    void TearDown() override { qputenv("TMPDIR", _saved); }

    QString in_temp(const QString& name) const { return QDir(_temp.path()).filePath(name); }
    bool exists(const QString& path) const { return QFileInfo::exists(path); }

    QTemporaryDir _temp;
    QByteArray _saved;
};

TEST_F(TempFolders, AFolderIsPrivateAndRemovedWhole)
{
    OwnedTempDirectory folder(QStringLiteral("reelhome-hls-"), "cannot");
    EXPECT_TRUE(QFileInfo(folder.path()).fileName().startsWith(QStringLiteral("reelhome-hls-")));
    EXPECT_EQ(QFileInfo(folder.path()).absolutePath(), _temp.path());
    EXPECT_EQ(QFileInfo(folder.path()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
    // A file inside a subfolder makes remove() work recursively; a plain rmdir would fail here.
    ASSERT_TRUE(QDir().mkpath(QDir(folder.path()).filePath(QStringLiteral("deep"))));
    write_file(QDir(folder.path()).filePath(QStringLiteral("deep/segment-000000.ts")));
    folder.remove();
    EXPECT_FALSE(exists(folder.path()));
}

TEST_F(TempFolders, TheSweepTakesOnlyAbandonedFoldersOfItsPrefixes)
{
    // Both objects stay alive until the test ends, so the sweep has to spare folders held by its
    // own process, empty or not.
    OwnedTempDirectory held_hls(QStringLiteral("reelhome-hls-"), "cannot");
    OwnedTempDirectory held_subtitles(QStringLiteral("reelhome-subtitles-"), "cannot");
    write_file(QDir(held_hls.path()).filePath(QStringLiteral("segment-000000.ts")));

    // Left by a run that ended without removing them: released, not removed.
    QString released;
    {
        OwnedTempDirectory folder(QStringLiteral("reelhome-hls-"), "cannot");
        released = folder.path();
        write_file(QDir(released).filePath(QStringLiteral("segment-000000.ts")));
    }
    // Made by hand or by a build that did not lock its folders.
    ASSERT_TRUE(QDir().mkpath(in_temp(QStringLiteral("reelhome-subtitles-abc123/inner"))));
    // Neither ours nor a folder: both stay.
    ASSERT_TRUE(QDir().mkpath(in_temp(QStringLiteral("reelhome-other-abc123"))));
    // A folder named exactly like the prefix, with nothing after it, is not taken either.
    ASSERT_TRUE(QDir().mkpath(in_temp(QStringLiteral("reelhome-hls-"))));
    write_file(in_temp(QStringLiteral("reelhome-hls-file")));
    // A link must not lead the sweep into someone else's folder.
    QTemporaryDir elsewhere;
    write_file(QDir(elsewhere.path()).filePath(QStringLiteral("keep")));
    ASSERT_TRUE(QFile::link(elsewhere.path(), in_temp(QStringLiteral("reelhome-hls-link"))));

    // The two are the released folder and "reelhome-subtitles-abc123", which goes although it
    // still has a subfolder.
    EXPECT_EQ(
        remove_abandoned_temp_directories({QStringLiteral("reelhome-hls-"), QStringLiteral("reelhome-subtitles-")}), 2);
    EXPECT_FALSE(exists(released));
    EXPECT_FALSE(exists(in_temp(QStringLiteral("reelhome-subtitles-abc123"))));
    EXPECT_TRUE(exists(QDir(held_hls.path()).filePath(QStringLiteral("segment-000000.ts"))));
    EXPECT_TRUE(exists(held_subtitles.path()));
    EXPECT_TRUE(exists(in_temp(QStringLiteral("reelhome-other-abc123"))));
    EXPECT_TRUE(exists(in_temp(QStringLiteral("reelhome-hls-"))));
    EXPECT_TRUE(exists(in_temp(QStringLiteral("reelhome-hls-file"))));
    EXPECT_TRUE(exists(QDir(elsewhere.path()).filePath(QStringLiteral("keep"))));
}

TEST_F(TempFolders, AnotherProcessesFolderStaysWhileItLivesAndGoesOnceItIsKilled)
{
    // The child picks the folder's name, so the parent learns it through this pipe. The same line
    // also tells the parent that the folder is ready.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(report[0]);
        // Created after the fork, so the child alone holds it. SIGKILL later ends the child inside
        // pause(), and no destructor runs.
        OwnedTempDirectory folder(QStringLiteral("reelhome-subtitles-"), "cannot");
        // The newline ends the message; the child keeps its end of the pipe open, so the parent
        // cannot wait for end of file.
        const std::string path = QFile::encodeName(folder.path()).toStdString() + "\n";
        [[maybe_unused]] auto written = ::write(report[1], path.data(), path.size());
        ::pause();
        ::_exit(0);
    }
    ::close(report[1]);
    std::string path;
    char c;
    // If the child dies early, read() returns 0 and the loop ends, because the parent has closed
    // its own write end.
    while (::read(report[0], &c, 1) == 1 && c != '\n')
        path.push_back(c);
    ::close(report[0]);
    const QString folder = QFile::decodeName(QByteArray::fromStdString(path));
    ASSERT_TRUE(exists(folder));

    EXPECT_EQ(remove_abandoned_temp_directories({QStringLiteral("reelhome-subtitles-")}), 0);
    EXPECT_TRUE(exists(folder));

    ::kill(holder, SIGKILL);
    // kill() only sends the signal. After waitpid() the child is gone and the kernel has closed
    // its descriptors, so the next sweep cannot meet a holder that is still dying.
    int status = 0;
    ::waitpid(holder, &status, 0);
    EXPECT_EQ(remove_abandoned_temp_directories({QStringLiteral("reelhome-subtitles-")}), 1);
    EXPECT_FALSE(exists(folder));
}

}  // namespace
}  // namespace reelhome
