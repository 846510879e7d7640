/*
 * Checks which playback positions are worth keeping, and that they last in a JSON file from one
 * run to the next. The fixture gives each test its own temporary folder with three small movies,
 * and building another ResumeStore on the same path stands in for a new run. What one store
 * remembered thus reaches the next through the file alone. The later tests alter the movies, the
 * capacity, the JSON or the paths and look at what is left.
 */
#include "player/resume_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>

namespace reelhome {
namespace {

// Both bounds are included: 60 seconds passes, and so does 0.95 * 7200 = 6840, while 6841 does
// not. A duration of 0 or -1 leaves just the lower bound, so 5000 of -1 is kept. For 60 of 60 the
// upper bound is 57, which turns it down.
TEST(WorthRemembering, NotTheFirstMinuteNorTheCredits)
{
    const struct {
        double position, duration;
        bool worth;
    } cases[] = {
        {59.9, 7200, false}, {60, 7200, true},    {3000, 7200, true}, {6840, 7200, true},  // 95 %
        {6841, 7200, false}, {7200, 7200, false}, {60, 0, true},      {59, 0, false},
        {5000, -1, true},    {60, 60, false},     {-5, 7200, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(worth_remembering(Seconds(c.position), Seconds(c.duration)), c.worth)
            << c.position << " of " << c.duration;
}

class Resume : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_dir.isValid());
        // Neither folder exists yet, so the first write has to create both.
        _file = _dir.filePath(QStringLiteral("state/reelhome/positions.json"));
        for (const char* name : {"a.mkv", "b.mkv", "c.mkv"})
            write_movie(QLatin1String(name), "some bytes");
    }

    // WriteOnly by itself empties an existing file, so a caller that wants the old bytes kept
    // passes Append. A failed ASSERT_TRUE leaves this helper but not the test that called it.
    void write_movie(const QString& name, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
    {
        QFile file(movie(name));
        ASSERT_TRUE(file.open(mode));
        file.write(bytes);
    }

    QString movie(const QString& name) const { return _dir.filePath(name); }
    QString movie(const char* name) const { return movie(QLatin1String(name)); }

    QTemporaryDir _dir;
    QString _file;
};

TEST_F(Resume, RemembersAcrossRunsUntilForgotten)
{
    {
        ResumeStore store(_file);
        EXPECT_EQ(store.position(movie("a.mkv")), std::nullopt);
        store.remember(movie("a.mkv"), Seconds(1234.5));
        store.remember(movie("b.mkv"), Seconds(600));
        store.remember(movie("b.mkv"), Seconds(700));
        EXPECT_EQ(store.position(movie("a.mkv")), Seconds(1234.5));
    }
    {
        ResumeStore store(_file);
        // The same movie by another way to it.
        EXPECT_EQ(store.position(_dir.filePath(QStringLiteral("state/../a.mkv"))), Seconds(1234.5));
        EXPECT_EQ(store.position(movie("b.mkv")), Seconds(700));
        EXPECT_EQ(store.position(movie("c.mkv")), std::nullopt);
        store.forget(movie("a.mkv"));
        EXPECT_EQ(store.position(movie("a.mkv")), std::nullopt);
    }
    // A third store shows that forget() reached the file too, and left b.mkv alone.
    ResumeStore store(_file);
    EXPECT_EQ(store.position(movie("a.mkv")), std::nullopt);
    EXPECT_EQ(store.position(movie("b.mkv")), Seconds(700));
}

TEST_F(Resume, AMovieChangedSinceIsForgotten)
{
    {
        ResumeStore store(_file);
        for (const char* name : {"a.mkv", "b.mkv", "c.mkv"})
            store.remember(movie(name), Seconds(300));
    }
    write_movie(QStringLiteral("a.mkv"), "more", QIODevice::Append);
    {
        QFile b(movie("b.mkv"));
        // ReadWrite keeps the 10 bytes, so b.mkv differs by its modification time alone, where
        // a.mkv has grown to 14 bytes.
        ASSERT_TRUE(b.open(QIODevice::ReadWrite));
        ASSERT_TRUE(b.setFileTime(b.fileTime(QFileDevice::FileModificationTime).addSecs(3600),
                                  QFileDevice::FileModificationTime));
    }
    ResumeStore store(_file);
    EXPECT_EQ(store.position(movie("a.mkv")), std::nullopt);
    EXPECT_EQ(store.position(movie("b.mkv")), std::nullopt);
    EXPECT_EQ(store.position(movie("c.mkv")), Seconds(300));
    // Gone for good, not only while the file differs.
    write_movie(QStringLiteral("a.mkv"), "some bytes");
    EXPECT_EQ(ResumeStore(_file).position(movie("a.mkv")), std::nullopt);
}

TEST_F(Resume, TheOneRememberedLongestAgoGoesFirst)
{
    {
        ResumeStore store(_file, 2);
        store.remember(movie("a.mkv"), Seconds(100));
        store.remember(movie("b.mkv"), Seconds(200));
        store.remember(movie("a.mkv"), Seconds(150));  // now the newer
        // From oldest to newest the order is now b, a, so the third movie pushes out b.mkv
        // although a.mkv was added first.
        store.remember(movie("c.mkv"), Seconds(300));
        EXPECT_EQ(store.position(movie("b.mkv")), std::nullopt);
    }
    ResumeStore store(_file, 2);
    EXPECT_EQ(store.position(movie("a.mkv")), Seconds(150));
    EXPECT_EQ(store.position(movie("b.mkv")), std::nullopt);
    EXPECT_EQ(store.position(movie("c.mkv")), Seconds(300));
    // A smaller capacity than the file holds keeps the newest.
    EXPECT_EQ(ResumeStore(_file, 1).position(movie("a.mkv")), std::nullopt);
}

TEST_F(Resume, ADamagedFileCountsAsEmptyAndIsReplaced)
{
    ResumeStore(_file).remember(movie("a.mkv"), Seconds(500));
    QFile written(_file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray good = written.readAll();
    written.close();
    ASSERT_TRUE(good.contains("\"movies\""));

    // Several of these are still valid JSON with a wrong version or type. The replacements count
    // on the store's compact spacing: one that matched nothing would leave the good text, and 500
    // would be found. The last puts 8 MiB of spaces first, which JSON allows, so it has to be
    // refused for its size.
    const QByteArray damaged[] = {
        QByteArray("\x00\xff\xfe{{\x01", 6),
        good.left(good.size() / 2),
        "[]",
        "{}",
        QByteArray(good).replace("\"movies\":{", "\"movies\":[{").replace("}}", "}]}"),
        QByteArray(good).replace("\"version\":1", "\"version\":2"),
        QByteArray(good).replace("\"size\":", "\"size\":\"big\",\"x\":"),
        QByteArray(good).replace("\"position\":500", "\"position\":null"),
        QByteArray(64 * 1024 * 1024 / 8, ' ') + good,
    };
    for (const QByteArray& bytes : damaged) {
        QFile file(_file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        ResumeStore store(_file);
        EXPECT_EQ(store.position(movie("a.mkv")), std::nullopt) << bytes.left(80).toStdString();
        store.remember(movie("b.mkv"), Seconds(900));
        // The first store is still alive here, so its destructor cannot be what wrote the file.
        EXPECT_EQ(ResumeStore(_file).position(movie("b.mkv")), Seconds(900)) << bytes.left(80).toStdString();
    }
}

TEST_F(Resume, OnlyItsOwnerCanReadItAndAFailedWriteIsNoError)
{
    ResumeStore(_file).remember(movie("a.mkv"), Seconds(500));
    struct stat file {};
    ASSERT_EQ(::stat(QFile::encodeName(_file).constData(), &file), 0);
    // The mask drops the file type bits but keeps setuid, setgid and sticky beside the
    // permissions.
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    for (const char* folder : {"state", "state/reelhome"}) {
        struct stat made {};
        ASSERT_EQ(::stat(QFile::encodeName(_dir.filePath(QLatin1String(folder))).constData(), &made), 0);
        EXPECT_EQ(made.st_mode & 07777, 0700u) << folder;
    }

    // A folder where its file should be, and a file where its folder should
    // be: nothing to read, and nothing that can be written.
    ASSERT_TRUE(QDir().mkpath(movie("taken.json")));
    ResumeStore(movie("taken.json")).remember(movie("a.mkv"), Seconds(500));
    ResumeStore(movie("c.mkv") + QStringLiteral("/positions.json")).remember(movie("a.mkv"), Seconds(500));
    EXPECT_TRUE(QFileInfo(movie("taken.json")).isDir());
}

}  // namespace
}  // namespace reelhome
