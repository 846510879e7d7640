// "Open with Reelhome": the program started with movies opens them, a
// second start hands its movies to the window already open and ends, two
// starts at the same moment end with one window, and the command line's
// options end as a command-line program's do. What the window is handed is
// read from the helper's "open_movies" and "queue_movies" lines, apart from
// what the window makes of it.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>

namespace {

using namespace std::chrono_literals;

class OpenWith : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        ASSERT_TRUE(QDir().mkpath(scratch.filePath(QStringLiteral("runtime"))));
        QFile::setPermissions(scratch.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(QDir().mkpath(scratch.filePath(QStringLiteral("tmp"))));
        ASSERT_TRUE(QDir().mkpath(scratch.filePath(QStringLiteral("Season"))));
        ASSERT_TRUE(QDir().mkpath(scratch.filePath(QStringLiteral("Empty"))));
        // Only the window's choice is looked at, so any bytes will do.
        for (const char* name :
             {"First.mp4", "First.srt", "Second.mkv", "Season/Show.S01E10.mkv", "Season/show.s01e02.mp4",
              "Season/Show.S01E01.mkv", "Season/Show.S01E01.srt", "Empty/notes.txt"}) {
            QFile file(scratch.filePath(QLatin1String(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("not really a movie\n");
        }
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("TMPDIR"), scratch.filePath(QStringLiteral("tmp")));
        // No bus at all: the program runs without its media controls, and
        // the machine's own buses stay untouched.
        const QString nowhere = QStringLiteral("unix:path=") + scratch.filePath(QStringLiteral("no-bus"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), nowhere);
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), nowhere);
    }

    void start(QProcess& process, const QString& program, const QStringList& arguments)
    {
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForStarted());
    }

    // Reads the helper's output until a line equals `line`.
    bool says(QProcess& process, const QString& line, std::chrono::milliseconds limit = 30s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            while (process.canReadLine()) {
                const QString read = QString::fromLocal8Bit(process.readLine()).trimmed();
                heard << read;
                if (read == line || (line.endsWith(u'*') && read.startsWith(line.chopped(1))))
                    return true;
            }
            if (!process.waitForReadyRead(100) && process.state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }

    struct Ended {
        int status = -1;
        QString output;
        QString errors;
    };
    Ended run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        start(process, program, arguments);
        Ended ended;
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            return ended;
        }
        ended.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        ended.output = QString::fromLocal8Bit(process.readAllStandardOutput());
        ended.errors = QString::fromLocal8Bit(process.readAllStandardError());
        return ended;
    }

    QString path(const char* name) const { return scratch.filePath(QLatin1String(name)); }
    // A line of the helper's: what it names, then the movies, tab apart.
    QString handed(const char* call, std::initializer_list<const char*> movies) const
    {
        QString line = QLatin1String(call);
        for (const char* movie : movies)
            line += u'\t' + path(movie);
        return line;
    }

    QTemporaryDir scratch;
    QProcessEnvironment environment;
    QStringList heard;
};

TEST_F(OpenWith, TheMovieGivenIsChosenAndALaterStartHandsItsMovieToTheOpenWindow)
{
    QProcess first;
    start(first, QStringLiteral(OPEN_WITH_HELPER), {path("First.mp4")});
    EXPECT_TRUE(says(first, handed("open_movies", {"First.mp4"}))) << heard.join(u'\n').toStdString();
    EXPECT_TRUE(says(first, QStringLiteral("chose ") + path("First.mp4") + u'|' + path("First.srt")))
        << heard.join(u'\n').toStdString();

    // Relative to the folder it was started in, as a shell passes it; added
    // after what the window holds.
    QProcess second;
    second.setWorkingDirectory(scratch.path());
    start(second, QStringLiteral(OPEN_WITH_HELPER), {QStringLiteral("Second.mkv")});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(says(first, handed("queue_movies", {"Second.mkv"}))) << heard.join(u'\n').toStdString();

    // A file that cannot be read is handed over all the same: the window
    // says why when it comes to it.
    const Ended third = run(QStringLiteral(OPEN_WITH_HELPER), {path("Missing.mp4")});
    EXPECT_EQ(third.status, 0);
    EXPECT_TRUE(says(first, handed("queue_movies", {"Missing.mp4"}))) << heard.join(u'\n').toStdString();

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 0);
    // The movie chosen stays while others are added.
    EXPECT_FALSE(heard.join(u'\n').contains(QStringLiteral("chose ") + path("Second.mkv")));
    EXPECT_FALSE(heard.join(u'\n').contains(QStringLiteral("chose ") + path("Missing.mp4")));

    // With the first gone, the next start is a window of its own, which
    // says why it cannot choose a file it cannot read.
    QProcess fourth;
    start(fourth, QStringLiteral(OPEN_WITH_HELPER), {path("Missing.mp4")});
    EXPECT_TRUE(says(fourth, handed("open_movies", {"Missing.mp4"}))) << heard.join(u'\n').toStdString();
    EXPECT_TRUE(says(fourth, QStringLiteral("message *"))) << heard.join(u'\n').toStdString();
    EXPECT_TRUE(heard.last().contains(QStringLiteral("Missing.mp4"))) << heard.last().toStdString();
    fourth.terminate();
    EXPECT_TRUE(fourth.waitForFinished(30000));
}

TEST_F(OpenWith, SeveralMoviesAndFoldersGoOverInOrderAndALaterStartsAreAdded)
{
    // A folder stands for its movies in the order of their names, episode
    // 2 before episode 10, subtitles and the folder's other files left out.
    QProcess first;
    first.setWorkingDirectory(scratch.path());
    start(first, QStringLiteral(OPEN_WITH_HELPER),
          {path("Second.mkv"), QStringLiteral("Season"), QStringLiteral("First.mp4")});
    EXPECT_TRUE(says(first, handed("open_movies", {"Second.mkv", "Season/Show.S01E01.mkv", "Season/show.s01e02.mp4",
                                                   "Season/Show.S01E10.mkv", "First.mp4"})))
        << heard.join(u'\n').toStdString();
    EXPECT_TRUE(says(first, QStringLiteral("chose ") + path("Second.mkv") + u'|')) << heard.join(u'\n').toStdString();

    const Ended second = run(QStringLiteral(OPEN_WITH_HELPER), {path("First.mp4"), path("Season")});
    EXPECT_EQ(second.status, 0) << second.errors.toStdString();
    EXPECT_TRUE(says(first, handed("queue_movies", {"First.mp4", "Season/Show.S01E01.mkv", "Season/show.s01e02.mp4",
                                                    "Season/Show.S01E10.mkv"})))
        << heard.join(u'\n').toStdString();

    // Nothing to open: the window is only shown.
    const Ended third = run(QStringLiteral(OPEN_WITH_HELPER), {});
    EXPECT_EQ(third.status, 0) << third.errors.toStdString();
    EXPECT_TRUE(says(first, QStringLiteral("raise"))) << heard.join(u'\n').toStdString();

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 0);
}

TEST_F(OpenWith, TwoStartsAtTheSameMomentEndWithOneWindowHoldingBoth)
{
    const QString ones = handed("", {"First.mp4"});
    const QString others =
        handed("", {"Second.mkv", "Season/Show.S01E01.mkv", "Season/show.s01e02.mp4", "Season/Show.S01E10.mkv"});
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        QProcess one;
        QProcess other;
        start(one, QStringLiteral(OPEN_WITH_HELPER), {path("First.mp4")});
        start(other, QStringLiteral(OPEN_WITH_HELPER), {path("Second.mkv"), path("Season")});

        // One of them hands over and ends; the other keeps its window.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (one.state() != QProcess::NotRunning && other.state() != QProcess::NotRunning &&
               std::chrono::steady_clock::now() < deadline) {
            one.waitForFinished(20);
            other.waitForFinished(20);
        }
        const bool one_ended = one.state() == QProcess::NotRunning;
        ASSERT_NE(one_ended, other.state() == QProcess::NotRunning) << "both windows stayed, or neither";
        QProcess& ended = one_ended ? one : other;
        QProcess& window = one_ended ? other : one;
        EXPECT_EQ(ended.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(ended.exitCode(), 0);
        EXPECT_FALSE(ended.readAllStandardOutput().contains("open_movies"));

        heard.clear();
        EXPECT_TRUE(says(window, QStringLiteral("open_movies") + (one_ended ? others : ones)))
            << heard.join(u'\n').toStdString();
        EXPECT_TRUE(says(window, QStringLiteral("queue_movies") + (one_ended ? ones : others)))
            << heard.join(u'\n').toStdString();
        EXPECT_EQ(window.state(), QProcess::Running);
        window.terminate();
        ASSERT_TRUE(window.waitForFinished(30000));
        EXPECT_EQ(window.exitCode(), 0);
    }
}

TEST_F(OpenWith, OptionsEndTheProgramWithTheUsualStatus)
{
    const struct {
        QStringList arguments;
        int status;
        const char* says;  // the start of its output, or of its one line of errors
    } cases[] = {
        {{QStringLiteral("--help")}, 0, "Usage: reelhome"},
        {{QStringLiteral("-h")}, 0, "Usage: reelhome"},
        {{QStringLiteral("--version")}, 0, "reelhome " REELHOME_VERSION},
        {{QStringLiteral("--bogus")}, 2, "reelhome: Unknown option 'bogus'."},
        {{path("First.mp4"), path("Empty")}, 2, "reelhome: no movies in /"},
        {{path("Season"), path("Empty")}, 2, "reelhome: no movies in /"},
        // Qt's own options are Qt's.
        {{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--version")}, 0, "reelhome "},
    };
    for (const auto& c : cases) {
        const Ended ended = run(QStringLiteral(REELHOME_PROGRAM), c.arguments);
        EXPECT_EQ(ended.status, c.status) << c.arguments.join(u' ').toStdString();
        const QString& text = c.status == 0 ? ended.output : ended.errors;
        EXPECT_TRUE(text.startsWith(QLatin1String(c.says))) << text.toStdString();
        if (c.status != 0) {
            EXPECT_EQ(text.count(u'\n'), 1) << text.toStdString();
        }
    }
    // The folder is named as it was given.
    EXPECT_EQ(run(QStringLiteral(REELHOME_PROGRAM), {path("Empty")}).errors,
              QStringLiteral("reelhome: no movies in %1 (see reelhome --help)\n").arg(path("Empty")));
}

}  // namespace
