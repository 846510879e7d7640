/*
 * Checks OwnedTempDirectory and remove_abandoned_temp_directories, the sweep that deletes folders
 * left behind by earlier runs and returns how many it removed. The fixture points TMPDIR at a new
 * directory for each test, so the sweep meets only what the test put there. Tests write their
 * files first and set the times back afterwards, because writing makes a folder recent again. A
 * folder is removed only if its name and content have the expected shape, its times are old, it
 * belongs to this user and no process holds its lock.
 */
#include "base/owned_temp_directory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace reelhome {
namespace {

void write_file(const QString& path)
{
    QFile file(path);
    // A failed ASSERT leaves just this helper: the test is marked as failed but goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("segment");
}

class TempFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_temp.isValid());
        // `_temp` was created with the fixture, before this change, so it lies in the usual
        // temporary directory. The old value is kept for TearDown to put back.
        _saved = qgetenv("TMPDIR");
        qputenv("TMPDIR", _temp.path().toUtf8());
    }
    void TearDown() override { qputenv("TMPDIR", _saved); }

    QString in_temp(const QString& name) const { return QDir(_temp.path()).filePath(name); }
    // Follows links, so a link whose target is gone counts as absent.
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
    // A nested folder with a file in it shows that remove() takes a whole tree, where a plain
    // rmdir would refuse.
    ASSERT_TRUE(QDir().mkpath(QDir(folder.path()).filePath(QStringLiteral("deep"))));
    write_file(QDir(folder.path()).filePath(QStringLiteral("deep/segment-000000.ts")));
    folder.remove();
    EXPECT_FALSE(exists(folder.path()));
}

// Sets the modification time of `path` (not of a link's target).
void set_age(const QString& path, std::chrono::seconds age)
{
    const auto when = std::chrono::system_clock::now() - age;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    // The two entries are the access and the modification time. Dropping the fraction of a second
    // makes the entry slightly older than asked, never younger.
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString();
}

// A folder and everything in it last changed `age` ago; the folder last,
// as writing in it changes it.
void age_folder(const QString& folder, std::chrono::seconds age)
{
    // Without System, Qt leaves out links whose target is missing; without Hidden, names that
    // start with a dot. Only direct entries are aged, not what lies in a nested folder.
    for (const QString& name :
         QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        set_age(QDir(folder).filePath(name), age);
    set_age(folder, age);
}

// Old enough for the sweep, while the one minute used in two rows below is not; the sweep's limit
// lies between the two.
constexpr std::chrono::seconds old_age = std::chrono::minutes(11);

TEST_F(TempFolders, TheSweepTakesOnlyQuietFoldersOfItsOwnShapeAndContent)
{
    const QStringList prefixes{QStringLiteral("reelhome-hls-"), QStringLiteral("reelhome-subtitles-")};
    // Names the sweep accepts in a conversion's folder: numbers padded to six digits, one that has
    // grown to seven, and unfinished files ending in .tmp. The rows below show that a single name
    // of another shape keeps the whole folder.
    const QStringList hls_files{"segment-000000.ts",     "segment-000001.ts", "segment-1000000.ts",
                                "segment-000002.ts.tmp", "index.m3u8",        "index.m3u8.tmp"};
    // Holds what the links in the table point to, so anything missing from here after the sweep
    // would mean that it followed a link.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    // Keeps the lock of the held row until the test ends; closing its descriptor would release the
    // lock and let the sweep take the folder.
    std::vector<UniqueFd> locks;
    const bool root = ::geteuid() == 0;

    // A row is set up in a fixed order: files, ageing, then `after`. An `after` that adds
    // something to the folder must age it again, or the new time alone would keep the folder and
    // hide the reason under test.
    struct Row {
        const char* why;
        QString name;
        QStringList files;
        std::function<void(const QString&)> after;  // runs once the folder is old
        bool removed;
        bool needs_root = false;
    };
    // The sweep wants six letters or digits after the prefix: `a1B2c3` fits, `notes` has five
    // characters, `abcdefg` seven, and `ab_c.1` has six but not all of the right kind.
    const Row rows[] = {
        {"a conversion's folder", "reelhome-hls-a1B2c3", hls_files, {}, true},
        {"a fragmented-MP4 conversion's folder",
         "reelhome-hls-fMp4aa",
         {"init.mp4", "segment-000000.m4s", "segment-000001.m4s.tmp", "index.m3u8"},
         {},
         true},
        {"a subtitle folder", "reelhome-subtitles-Zz9Yy8", {"0a1b2c3d.vtt", "ffee.vtt"}, {}, true},
        {"an empty folder", "reelhome-subtitles-000000", {}, {}, true},
        {"not mkdtemp's shape", "reelhome-hls-notes", {"segment-000000.ts"}, {}, false},
        {"seven characters", "reelhome-hls-abcdefg", {"segment-000000.ts"}, {}, false},
        {"not letters and digits", "reelhome-hls-ab_c.1", {"segment-000000.ts"}, {}, false},
        {"another prefix", "reelhome-other-abc123", {"segment-000000.ts"}, {}, false},
        {"a foreign file inside", "reelhome-hls-Foreig", {"segment-000000.ts", "notes.txt"}, {}, false},
        {"a segment name of another shape", "reelhome-hls-short0", {"segment-01.ts"}, {}, false},
        {"a header of another name", "reelhome-hls-init00", {"init.m4s", "segment-000000.m4s"}, {}, false},
        {"a folder inside",
         "reelhome-subtitles-inner0",
         {},
         [](const QString& folder) {
             ASSERT_TRUE(QDir(folder).mkdir("inner"));
             age_folder(folder, old_age);
         },
         false},
        {"a link inside",
         "reelhome-hls-Link00",
         {"segment-000000.ts"},
         [&](const QString& folder) {
             // The link bears an accepted name, so only its being a link can keep the folder.
             ASSERT_TRUE(QFile::link(elsewhere.path(), QDir(folder).filePath("index.m3u8")));
             age_folder(folder, old_age);
         },
         false},
        {"the folder changed a minute ago",
         "reelhome-hls-Recnt1",
         {"segment-000000.ts"},
         [](const QString& folder) { set_age(folder, std::chrono::minutes(1)); },
         false},
        {"a file changed a minute ago",
         "reelhome-hls-Recnt2",
         {"segment-000000.ts", "index.m3u8"},
         [](const QString& folder) {
             // The folder itself stays old here, so only a look at the times of its files can show
             // that it is in use.
             set_age(QDir(folder).filePath("index.m3u8"), std::chrono::minutes(1));
             set_age(folder, old_age);
         },
         false},
        {"held by a running instance",
         "reelhome-hls-Held00",
         {"segment-000000.ts"},
         [&](const QString& folder) {
             // An flock belongs to the open file description, so it also holds off the sweep's own
             // open of this folder within the same process.
             UniqueFd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
             ASSERT_TRUE(fd);
             ASSERT_EQ(::flock(fd.get(), LOCK_EX), 0);
             locks.push_back(std::move(fd));
         },
         false},
        {"another user's",
         "reelhome-hls-Other0",
         {"segment-000000.ts"},
         [&](const QString& folder) {
             // A change of owner leaves the modification time alone, so the folder still looks old
             // and only its owner keeps it.
             const passwd* nobody = ::getpwnam("nobody");
             ASSERT_NE(nobody, nullptr);
             for (const QString& path : {QDir(folder).filePath("segment-000000.ts"), folder})
                 ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid), 0);
         },
         false,
         true},
        {"a link to an abandoned folder",
         "reelhome-hls-Link01",
         {},
         [&](const QString& link) {
             const QString target = QDir(elsewhere.path()).filePath("reelhome-hls-Target");
             // The loop has already made a real folder of this name, which must give way to the
             // link. The target has the name, content and age of a removable folder, so a sweep
             // that followed the link would delete it.
             ASSERT_TRUE(QDir(link).removeRecursively());
             ASSERT_TRUE(QDir().mkpath(target));
             write_file(QDir(target).filePath("segment-000000.ts"));
             age_folder(target, old_age);
             ASSERT_TRUE(QFile::link(target, link));
             set_age(link, old_age);
         },
         false},
    };
    const auto runs = [&](const Row& row) { return root || !row.needs_root; };
    for (const Row& row : rows) {
        if (!runs(row))
            continue;
        SCOPED_TRACE(row.why);
        const QString folder = in_temp(row.name);
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const QString& file : row.files)
            write_file(QDir(folder).filePath(file));
        age_folder(folder, old_age);
        if (row.after)
            row.after(folder);
    }
    // A file of the right name is no folder.
    write_file(in_temp("reelhome-hls-File00"));
    // Aged as well, so that its type keeps it and not a recent time.
    set_age(in_temp("reelhome-hls-File00"), old_age);

    // Rows that are not run are counted too, which holds because the one that needs root expects
    // no removal.
    int expected = 0;
    for (const Row& row : rows)
        expected += row.removed ? 1 : 0;
    // One sweep covers all rows, so the count also reveals a removal that no row expects.
    EXPECT_EQ(remove_abandoned_temp_directories(prefixes), expected);
    for (const Row& row : rows) {
        if (!runs(row))
            continue;
        SCOPED_TRACE(row.why);
        const QString folder = in_temp(row.name);
        // A link counts as present even if its target is gone, hence the separate question before
        // exists.
        EXPECT_EQ(QFileInfo(folder).isSymLink() || QFileInfo::exists(folder), !row.removed);
        if (row.removed || QFileInfo(folder).isSymLink())
            continue;
        // A folder that stays must stay whole, so its files are looked for too.
        for (const QString& file : row.files)
            EXPECT_TRUE(exists(QDir(folder).filePath(file))) << file.toStdString();
    }
    EXPECT_TRUE(exists(in_temp("reelhome-hls-File00")));
    EXPECT_TRUE(exists(QDir(elsewhere.path()).filePath("reelhome-hls-Target/segment-000000.ts")));
    // Comes last because GTEST_SKIP returns from the test, and the checks above should have run by
    // then.
    if (!root)
        GTEST_SKIP() << "the row of another user's folder needs root (to hand it to 'nobody'); the others ran";
}

TEST_F(TempFolders, TheSweepLeavesAFolderOfARunThatIsStillConverting)
{
    // Released (as by a build that took no lock) but ffmpeg still writes.
    QString folder;
    {
        // Leaving the scope gives up the lock but keeps the folder on disk, which the writes below
        // need.
        OwnedTempDirectory made(QStringLiteral("reelhome-hls-"), "cannot");
        folder = made.path();
    }
    write_file(QDir(folder).filePath(QStringLiteral("segment-000000.ts")));
    age_folder(folder, old_age);
    // Creating this file makes the folder recent again as well, although the first segment stays
    // old.
    write_file(QDir(folder).filePath(QStringLiteral("segment-000001.ts.tmp")));
    EXPECT_EQ(remove_abandoned_temp_directories({QStringLiteral("reelhome-hls-")}), 0);
    EXPECT_TRUE(exists(QDir(folder).filePath(QStringLiteral("segment-000000.ts"))));

    // With the same content and only the times set back, the folder now goes, unfinished file
    // included.
    age_folder(folder, old_age);
    EXPECT_EQ(remove_abandoned_temp_directories({QStringLiteral("reelhome-hls-")}), 1);
    EXPECT_FALSE(exists(folder));
}

TEST_F(TempFolders, AnotherProcessesFolderStaysWhileItLivesAndGoesOnceItIsKilled)
{
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(report[0]);
        // Made after the fork so that the lock is the child's alone. Had the parent opened it
        // first, its copy of the descriptor would keep the lock beyond the child's death.
        OwnedTempDirectory folder(QStringLiteral("reelhome-subtitles-"), "cannot");
        const std::string path = QFile::encodeName(folder.path()).toStdString() + "\n";
        [[maybe_unused]] auto written = ::write(report[1], path.data(), path.size());
        ::pause();
        ::_exit(0);
    }
    ::close(report[1]);
    std::string path;
    char c;
    // Ends at the newline, or at end-of-file if the child dies early; the latter works only
    // because the parent has closed its own write end.
    while (::read(report[0], &c, 1) == 1 && c != '\n')
        path.push_back(c);
    ::close(report[0]);
    const QString folder = QFile::decodeName(QByteArray::fromStdString(path));
    ASSERT_TRUE(exists(folder));
    age_folder(folder, old_age);

    // The folder is old by its times, so the 0 is due to the lock of the living process.
    EXPECT_EQ(remove_abandoned_temp_directories({QStringLiteral("reelhome-subtitles-")}), 0);
    EXPECT_TRUE(exists(folder));

    ::kill(holder, SIGKILL);
    // SIGKILL runs no destructor, so the folder remains while the kernel closes the descriptor and
    // drops the lock. Waiting for the process makes sure that this has happened before the second
    // sweep.
    int status = 0;
    ::waitpid(holder, &status, 0);
    EXPECT_EQ(remove_abandoned_temp_directories({QStringLiteral("reelhome-subtitles-")}), 1);
    EXPECT_FALSE(exists(folder));
}

}  // namespace
}  // namespace reelhome
