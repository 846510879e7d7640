// "Open with Reelhome": the program started with a movie chooses it, a
// second start hands its movie to the window already open and ends, and the
// command line's options end as a command-line program's do.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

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
        // Only the window's choice is looked at, so any bytes will do.
        for (const char* name : {"First.mp4", "First.srt", "Second.mkv"}) {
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

    QTemporaryDir scratch;
    QProcessEnvironment environment;
    QStringList heard;
};

TEST_F(OpenWith, TheMovieGivenIsChosenAndALaterStartHandsItsMovieToTheOpenWindow)
{
    QProcess first;
    start(first, QStringLiteral(OPEN_WITH_HELPER), {path("First.mp4")});
    EXPECT_TRUE(says(first, QStringLiteral("chose ") + path("First.mp4") + u'|' + path("First.srt")))
        << heard.join(u'\n').toStdString();

    // Relative to the folder it was started in, as a shell passes it.
    QProcess second;
    second.setWorkingDirectory(scratch.path());
    start(second, QStringLiteral(OPEN_WITH_HELPER), {QStringLiteral("Second.mkv")});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(says(first, QStringLiteral("chose ") + path("Second.mkv") + u'|')) << heard.join(u'\n').toStdString();

    // A file that cannot be read keeps the choice and says why.
    const Ended third = run(QStringLiteral(OPEN_WITH_HELPER), {path("Missing.mp4")});
    EXPECT_EQ(third.status, 0);
    EXPECT_TRUE(says(first, QStringLiteral("message *"))) << heard.join(u'\n').toStdString();
    EXPECT_TRUE(heard.last().contains(QStringLiteral("Missing.mp4"))) << heard.last().toStdString();

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_FALSE(heard.join(u'\n').contains(QStringLiteral("chose ") + path("Missing.mp4")));

    // With the first gone, the next start is a window of its own.
    QProcess fourth;
    start(fourth, QStringLiteral(OPEN_WITH_HELPER), {path("Second.mkv")});
    EXPECT_TRUE(says(fourth, QStringLiteral("chose ") + path("Second.mkv") + u'|'));
    fourth.terminate();
    EXPECT_TRUE(fourth.waitForFinished(30000));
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
        {{path("First.mp4"), path("Second.mkv")}, 2, "reelhome: one movie at a time"},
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
}

}  // namespace
