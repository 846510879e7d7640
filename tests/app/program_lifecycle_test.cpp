// The program as a whole process: how it ends when asked by a signal, and
// what it does at start-up with the folders of runs that were killed.
#include "fake_converter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Signal 0 delivers nothing and only asks whether the process exists. A zombie still exists by
// that test, so its state is read from /proc as well.
bool gone(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return true;
    // Orphans come to this process (a subreaper); its zombies count as ended.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // The process may vanish between the two checks, which also means it is gone.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The name in parentheses may itself hold spaces or parentheses, so the last one is searched
    // for. In "123 (ffmpeg) Z 1" the state letter stands two characters after it.
    const int close_paren = text.lastIndexOf(')');
    return close_paren > 0 && text.mid(close_paren + 2, 1) == "Z";
}

// The folder and everything in it as if last changed 11 minutes ago.
void make_old(const QString& folder)
{
    const QDateTime then = QDateTime::currentDateTime().addSecs(-11 * 60);
    // Covers the files directly inside, hidden ones included; subfolders are not entered.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.setFileTime(then, QFileDevice::FileModificationTime));
    }
    // QFile sets times through an open file, which a folder cannot be, so utimes sets its access
    // and modification times, in whole seconds.
    const struct timeval times[2] = {{then.toSecsSinceEpoch(), 0}, {then.toSecsSinceEpoch(), 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(folder).constData(), times), 0);
}

// Tries `done` at least once, even with a limit of zero, then every 20 ms. It is not called again
// after returning true, so it may have a side effect such as reaping a child.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// One run of the program with its own temporary location and fake ffmpeg.
class Program {
public:
    // `ignored`: signals the program starts with ignored, as under `nohup`.
    Program(const QString& temp, const QString& tools, const QString& pids, const QString& movie = {},
            const std::vector<int>& ignored = {})
    {
        // Close-on-exec keeps both pipe ends out of the program and out of anything else started
        // meanwhile. The copy that dup2 puts on standard output does not carry the flag and
        // survives.
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        std::vector<std::string> env_text{
            "TMPDIR=" + temp.toStdString(),
            "PATH=" + tools.toStdString() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
            "FAKE_PID_DIR=" + pids.toStdString(),
            "QT_QPA_PLATFORM=offscreen",
        };
        // The inherited values of TMPDIR, PATH and QT_QPA_PLATFORM are dropped, since with a name
        // listed twice it would be unclear which value the program sees.
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (entry.rfind("TMPDIR=", 0) != 0 && entry.rfind("PATH=", 0) != 0 &&
                entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
                env_text.push_back(entry);
        }
        // These pointers lead into the strings of env_text, so they are gathered only once that
        // vector has stopped growing; a reallocation would leave them dangling.
        std::vector<char*> env;
        for (std::string& entry : env_text)
            env.push_back(entry.data());
        env.push_back(nullptr);
        std::string program = PROGRAM_HELPER;
        // A named variable, because argv points into it until the program has been spawned.
        std::string movie_arg = movie.toStdString();
        std::vector<char*> argv{program.data()};
        if (!movie.isEmpty())
            argv.push_back(movie_arg.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // A process group of its own, as a shell gives a job, and the
        // polite signals at their defaults whatever this test was started
        // with, but for those asked to be ignored.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        // A signal set to default here would lose the ignored state it is meant to inherit, so the
        // ignored ones are left out.
        for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
            if (std::find(ignored.begin(), ignored.end(), signal_number) == ignored.end())
                sigaddset(&defaults, signal_number);
        }
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
        // Group 0 stands for a new group whose id is the program's own pid. Calling killpg with
        // that pid relies on this.
        posix_spawnattr_setpgroup(&attributes, 0);
        // An ignored signal stays ignored across exec; nothing else runs
        // in this process meanwhile.
        std::vector<struct sigaction> saved(ignored.size());
        for (std::size_t i = 0; i < ignored.size(); ++i) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(ignored[i], &ignore, &saved[i]);
        }
        const int spawned = ::posix_spawn(&_pid, program.c_str(), &actions, &attributes, argv.data(), env.data());
        // Restored right after the spawn, so that the test process does not go on ignoring these
        // signals itself.
        for (std::size_t i = 0; i < ignored.size(); ++i)
            ::sigaction(ignored[i], &saved[i], nullptr);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // Only the read end is kept. With the write end closed here, a read reports end of file
        // once every process holding the program's output has gone.
        _output = out[0];
        if (spawned != 0)
            throw std::runtime_error("cannot start the program");
    }

    ~Program()
    {
        // After wait() has reaped the program its pid may belong to another process, so it must
        // not be signalled again.
        if (_pid > 0 && !_exited) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
        }
        ::close(_output);
    }

    pid_t pid() const { return _pid; }

    // The rest of the first line of output that begins with `word`.
    std::optional<QString> line(const std::string& word, std::chrono::seconds limit = 30s)
    {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            std::size_t end;
            // Lines that do not match are dropped for good, so words must be asked for in the
            // order they are printed: "subtitles" before "converting".
            while ((end = _buffer.find('\n')) != std::string::npos) {
                const std::string text = _buffer.substr(0, end);
                _buffer.erase(0, end + 1);
                // The space makes the word match as a whole. Asked for "converting", the line
                // "converting /tmp/x" gives "/tmp/x"; a line that is just the word, such as
                // "ready", gives an empty string, which still counts as found.
                if (text.rfind(word + " ", 0) == 0)
                    return QString::fromStdString(text.substr(word.size() + 1));
                if (text == word)
                    return QString();
            }
            // Worked out anew each round, so that output trickling in cannot stretch the limit.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left <= 0ms)
                return std::nullopt;
            pollfd readable{_output, POLLIN, 0};
            if (::poll(&readable, 1, int(left.count())) <= 0)
                return std::nullopt;
            char chunk[512];
            const ssize_t n = ::read(_output, chunk, sizeof chunk);
            // Zero is end of file: the program ended without printing the word.
            if (n <= 0)
                return std::nullopt;
            // A chunk may end in the middle of a line; the rest waits in the buffer, across calls
            // too.
            _buffer.append(chunk, std::size_t(n));
        }
    }

    // Exit status, 128 + signal when killed, or none when still running.
    std::optional<int> wait(std::chrono::milliseconds limit)
    {
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the program runs, so only its own pid means it has
        // ended. Running out of time changes nothing, and wait() may be called again.
        if (!eventually([&] { return ::waitpid(_pid, &status, WNOHANG) == _pid; }, limit))
            return std::nullopt;
        _exited = true;
        // A program killed by SIGKILL, signal 9, gives 137, which cannot be mistaken for a tidy
        // exit with 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t _pid = -1;
    int _output = -1;
    // Set once wait() has collected the status; the destructor then leaves the pid alone.
    bool _exited = false;
    std::string _buffer;
};

class ProgramLifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ffmpeg that outlives the program becomes a child of this process instead of init, so
        // the test can see it end and reap it.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        ASSERT_TRUE(_temp.isValid() && _tools.isValid() && _pids.isValid());
        ASSERT_TRUE(reelhome::testing::write_fake_ffmpeg(_tools.path()));
    }

    // Without a movie the helper starts no conversion and never prints "converting"; wait for
    // "ready" then. The path only serves as an argument and need not exist.
    std::unique_ptr<Program> start(bool converting = true, const std::vector<int>& ignored = {})
    {
        return std::make_unique<Program>(_temp.path(), _tools.path(), _pids.path(),
                                         converting ? QStringLiteral("/movies/A film.mkv") : QString(), ignored);
    }

    // Each file in the pid folder is named after the process id of an ffmpeg. Files stay after the
    // process ends, until a test removes them.
    std::vector<pid_t> converters() const
    {
        std::vector<pid_t> pids;
        for (const QString& name : QDir(_pids.path()).entryList(QDir::Files))
            pids.push_back(name.toInt());
        return pids;
    }

    // The temporary location belongs to this test alone, so whatever matches was left by its own
    // runs.
    QStringList leftovers() const
    {
        return QDir(_temp.path()).entryList({QStringLiteral("reelhome-*")}, QDir::AllEntries | QDir::Hidden);
    }

    // Reaps any child that has ended, a Program included. Call it only after wait() has taken that
    // program's status, or the status is lost and wait() runs into its limit. Children still
    // running are not touched.
    void reap_orphans()
    {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }

    QTemporaryDir _temp;
    QTemporaryDir _tools;
    QTemporaryDir _pids;
};

TEST_F(ProgramLifecycle, EachPoliteSignalClosesTheWindowAndLeavesNothingBehind)
{
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal_number));
        auto program = start();
        const auto folder = program->line("converting");
        ASSERT_TRUE(folder) << "the conversion never became ready";
        ASSERT_TRUE(QFileInfo::exists(*folder));
        ASSERT_EQ(converters().size(), 1u);
        const pid_t converter = converters().front();

        ::kill(program->pid(), signal_number);
        // Zero shows that the signal was handled and the program returned from main; dying of
        // SIGTERM would give 143.
        EXPECT_EQ(program->wait(20s), std::optional<int>(0));
        reap_orphans();
        EXPECT_TRUE(eventually([&] { return gone(converter); }, 5s)) << "ffmpeg outlived the program";
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
        reap_orphans();
        // The rounds share one pid folder, and the next one expects to find exactly one converter.
        QFile::remove(QDir(_pids.path()).filePath(QString::number(converter)));
    }
}

// One of the signal masks /proc shows for `pid` ("SigIgn", "SigCgt").
std::uint64_t signal_mask(pid_t pid, const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().toULongLong(nullptr, 16);
    }
    return 0;
}

bool in_mask(std::uint64_t mask, int signal_number)
{
    // Signal n is bit n - 1: SIGHUP, 1, is the lowest bit and SIGINT, 2, the next, so a mask of 2
    // holds SIGINT alone.
    return (mask >> (signal_number - 1)) & 1u;
}

TEST_F(ProgramLifecycle, ASignalItWasStartedWithIgnoredStaysIgnored)
{
    // SIGTERM is not among them because each round needs it to end the program.
    for (const int signal_number : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(::strsignal(signal_number));
        auto program = start(true, {signal_number});
        const auto folder = program->line("converting");
        ASSERT_TRUE(folder) << "the conversion never became ready";
        ASSERT_EQ(converters().size(), 1u);
        const pid_t converter = converters().front();
        EXPECT_TRUE(in_mask(signal_mask(program->pid(), "SigIgn"), signal_number));
        EXPECT_FALSE(in_mask(signal_mask(program->pid(), "SigCgt"), signal_number)) << "the program took it over";
        EXPECT_TRUE(in_mask(signal_mask(program->pid(), "SigCgt"), SIGTERM));
        // Ignored signals are inherited across fork and exec, so ffmpeg has to show the same state
        // unless something on the way reset it.
        EXPECT_TRUE(in_mask(signal_mask(converter, "SigIgn"), signal_number)) << "ffmpeg was not started to ignore it";

        // As a closing terminal's shell does: to the whole job.
        ::killpg(program->pid(), signal_number);
        // Running out of time is the expected result here: the program must still be alive after a
        // second.
        EXPECT_EQ(program->wait(1s), std::nullopt) << "the program ended on a signal it was started to ignore";
        EXPECT_FALSE(gone(converter)) << "ffmpeg ended on a signal the program was started to ignore";

        // Asked politely, it still ends the usual way and tidies up.
        ::kill(program->pid(), SIGTERM);
        EXPECT_EQ(program->wait(20s), std::optional<int>(0));
        reap_orphans();
        // Reads the pid files again and removes them all, so the next round counts from an empty
        // folder.
        for (const pid_t converter : converters()) {
            EXPECT_TRUE(eventually([&] { return gone(converter); }, 5s)) << "ffmpeg outlived the program";
            QFile::remove(QDir(_pids.path()).filePath(QString::number(converter)));
        }
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
        reap_orphans();
    }
}

TEST_F(ProgramLifecycle, AnFfmpegThatCannotBeWaitedForDoesNotKeepTheProgramFromEnding)
{
    // The stand-in's tracer is named in its pid file; it lets go once the
    // program has gone, or when killed here.
    const QString ffmpeg = QDir(_tools.path()).filePath(QStringLiteral("ffmpeg"));
    ASSERT_TRUE(QFile::remove(ffmpeg) && QFile::copy(QStringLiteral(UNWAITABLE_FFMPEG), ffmpeg));
    ASSERT_TRUE(QFile::setPermissions(ffmpeg, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    if (::system((ffmpeg + QStringLiteral(" --probe")).toLocal8Bit().constData()) != 0)
        GTEST_SKIP() << "this system does not let a process be traced by its child (ptrace)";
    auto program = start();
    ASSERT_TRUE(program->line("converting")) << "the conversion never became ready";
    ASSERT_EQ(converters().size(), 1u);

    ::kill(program->pid(), SIGTERM);
    EXPECT_EQ(program->wait(10s), std::optional<int>(0)) << "the exit waited for an ffmpeg nobody can wait for";
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();

    for (const pid_t converter : converters()) {
        QFile named(QDir(_pids.path()).filePath(QString::number(converter)));
        // Stays 0 when the file cannot be read or holds no number. The check below matters because
        // kill with pid 0 would signal the test's own process group.
        const pid_t tracer = named.open(QIODevice::ReadOnly) ? named.readAll().trimmed().toInt() : 0;
        if (tracer > 0)
            ::kill(tracer, SIGKILL);
        // Killing the tracer lets go of the ffmpeg, which can then be reaped as an orphan; reaping
        // is therefore part of each try.
        EXPECT_TRUE(eventually(
            [&] {
                reap_orphans();
                return gone(converter);
            },
            5s));
    }
    reap_orphans();
}

TEST_F(ProgramLifecycle, StartUpRemovesTheFoldersOfAKilledRunAndNoneOfARunningOne)
{
    auto first = start();
    auto second = start();
    auto killed = start();
    std::vector<QString> live_folders, dead_folders;
    for (auto* program : {first.get(), second.get(), killed.get()}) {
        const auto subtitles = program->line("subtitles");
        const auto converting = program->line("converting");
        ASSERT_TRUE(subtitles && converting);
        // Every run adds its subtitle folder and then its stream folder, so in live_folders the
        // stream folders are at 1 and 3.
        auto& into = program == killed.get() ? dead_folders : live_folders;
        into.push_back(*subtitles);
        into.push_back(*converting);
    }
    ::kill(killed->pid(), SIGKILL);
    // SIGKILL cannot be handled, so the folders stay behind as after a crash. Waiting first makes
    // sure their owner has really ended before the next start.
    ASSERT_TRUE(killed->wait(10s));
    reap_orphans();
    for (const QString& folder : dead_folders) {
        ASSERT_TRUE(QFileInfo::exists(folder)) << "a killed run cannot tidy up";
        // Only folders left quiet for a while count as abandoned.
        make_old(folder);
    }

    // Started without a movie, so it adds no converter and only its start-up clean-up matters.
    auto next = start(false);
    ASSERT_TRUE(next->line("ready"));
    EXPECT_TRUE(
        eventually([&] { return !QFileInfo::exists(dead_folders[0]) && !QFileInfo::exists(dead_folders[1]); }, 10s))
        << "the killed run's folders are still there";
    // Checked after the dead folders have vanished, when the clean-up is known to have been at
    // work.
    for (const QString& folder : live_folders)
        EXPECT_TRUE(QFileInfo::exists(folder)) << folder.toStdString();
    for (const QString& folder : {live_folders[1], live_folders[3]})
        EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("segment-000000.ts"))));

    for (auto* program : {first.get(), second.get(), next.get()}) {
        ::kill(program->pid(), SIGTERM);
        EXPECT_EQ(program->wait(20s), std::optional<int>(0));
    }
    reap_orphans();
    // No pid file was removed in this test, so the killed run's ffmpeg is checked here too.
    for (const pid_t converter : converters())
        EXPECT_TRUE(eventually([&] { return gone(converter); }, 5s));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

}  // namespace
