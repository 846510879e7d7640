#include "media/locate_binary.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace reelhome {
namespace {

class LocateBinary : public testing::Test {
protected:
    // Makes root/relative (a regular file with the given mode) and returns
    // its path.
    QString make_file(const QString& relative, mode_t mode)
    {
        const QString path = _root.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        ::chmod(QFile::encodeName(path).constData(), mode);
        return path;
    }
    QString dir(const QString& relative)
    {
        QDir().mkpath(_root.filePath(relative));
        return _root.filePath(relative);
    }

    QTemporaryDir _root;
};

TEST_F(LocateBinary, StepsInOrderPackagedThenPathThenHomebrew)
{
    const QString resources = dir("Resources");
    const QString on_path = make_file("path1/ffprobe", 0755);
    const QString brew = make_file("brew/ffprobe", 0644);
    const QString local = make_file("local/ffprobe", 0755);
    BinarySearchPlaces places{resources, dir("path1"), {dir("brew"), dir("local")}};

    EXPECT_EQ(locate_binary_in("ffprobe", places), on_path);
    // Packaged copies count without execute permission; the top level comes
    // before its bin subdirectory.
    const QString packaged_bin = make_file("Resources/bin/ffprobe", 0644);
    EXPECT_EQ(locate_binary_in("ffprobe", places), packaged_bin);
    const QString packaged = make_file("Resources/ffprobe", 0600);
    EXPECT_EQ(locate_binary_in("ffprobe", places), packaged);

    places.resource_directory.clear();  // not packaged: the step is skipped
    EXPECT_EQ(locate_binary_in("ffprobe", places), on_path);
    places.search_path = dir("empty");
    EXPECT_EQ(locate_binary_in("ffprobe", places), brew);  // first Homebrew place, not executable
    QFile::remove(brew);
    EXPECT_EQ(locate_binary_in("ffprobe", places), local);
    QFile::remove(local);
    EXPECT_EQ(locate_binary_in("ffprobe", places), std::nullopt);
}

TEST_F(LocateBinary, SearchPathNeedsExecutableNonDirectory)
{
    make_file("a/ffprobe", 0644);  // not executable: skipped
    dir("b/ffprobe");              // a directory: skipped
    const QString found = make_file("c/ffprobe", 0700);
    make_file("d/ffprobe", 0755);
    const QString path = dir("a") + ":" + dir("b") + ":" + dir("c") + ":" + dir("d");
    EXPECT_EQ(locate_binary_in("ffprobe", {{}, path, {}}), found);
    // Fixed directories count regular files only, never a directory.
    EXPECT_EQ(locate_binary_in("ffprobe", {{}, QString(""), {dir("b"), dir("a")}}), _root.filePath("a/ffprobe"));
}

TEST_F(LocateBinary, PathVariants)
{
    const QString directory = dir("bin");
    const QString program = make_file("bin/tool", 0755);
    // Listed twice, tried once; a trailing slash gives no double slash.
    EXPECT_EQ(locate_binary_in("tool", {{}, dir("none") + ":" + directory + ":" + directory, {}}), program);
    EXPECT_EQ(locate_binary_in("tool", {{}, directory + "/", {}}), program);
    // Set but empty: nothing on the path; the fixed places still count.
    EXPECT_EQ(locate_binary_in("tool", {{}, QString(""), {}}), std::nullopt);
    EXPECT_EQ(locate_binary_in("tool", {{}, QString(""), {directory}}), program);
    // Unset: the system's default command path.
    EXPECT_EQ(locate_binary_in("sh", {{}, std::nullopt, {}}), QStringLiteral("/bin/sh"));
    // A relative directory gives a relative path.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(_root.path()));
    EXPECT_EQ(locate_binary_in("tool", {{}, QString("bin"), {}}), QStringLiteral("bin/tool"));
    QDir::setCurrent(previous);
}

TEST_F(LocateBinary, PackagedOnlyWhenInstalledOrBundled)
{
    dir("prefix/share/reelhome");
    dir("Reelhome.app/Contents/Resources");
    dir("build/src/app");
    dir("bare/bin");
    EXPECT_EQ(resource_directory_for(dir("prefix/bin")), _root.filePath("prefix/share/reelhome"));
    EXPECT_EQ(resource_directory_for(dir("Reelhome.app/Contents/MacOS")),
              _root.filePath("Reelhome.app/Contents/Resources"));
    EXPECT_EQ(resource_directory_for(dir("build/src/app")), QString());
    EXPECT_EQ(resource_directory_for(dir("bare/bin")), QString());
    // This test runs from a build tree.
    EXPECT_EQ(packaged_resource_directory(), QString());
}

}  // namespace
}  // namespace reelhome
