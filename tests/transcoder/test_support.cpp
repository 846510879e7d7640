#include "test_support.h"

#include "base/child_process.h"
#include "media/locate_binary.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextStream>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace reelhome::testing {

namespace {

using namespace std::chrono_literals;

std::string current_path()
{
    // The result is a copy because a later setenv may invalidate the pointer. A PATH that was
    // unset gets the fallback, and that is also what the destructors restore.
    const char* path = std::getenv("PATH");
    return path ? path : "/usr/bin:/bin";
}

// Throws when the program is missing, so the test fails with the name of what it needs.
std::string tool(const char* name)
{
    const auto found = locate_binary(QString::fromLatin1(name));
    if (!found)
        throw std::runtime_error(std::string(name) + " is needed for this test");
    return QFile::encodeName(*found).toStdString();
}

// Several test processes may want the same movie at once: the first one
// makes it under an exclusive lock, the others wait and reuse it.
QString generated_movie(const QString& name, const std::vector<std::string>& ffmpeg_args)
{
    const QString directory = QStringLiteral(TRANSCODER_TEST_MEDIA_DIR);
    QDir().mkpath(directory);
    const QString target = QDir(directory).filePath(name);
    // The lock is a file of its own because the existence of the target already means a finished
    // movie.
    const std::string lock_path = QFile::encodeName(target + ".lock").toStdString();
    // O_CLOEXEC keeps the ffmpeg child from inheriting the descriptor; a flock lasts as long as
    // any copy of it is open.
    const int lock = ::open(lock_path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0)
        throw std::runtime_error("cannot lock " + lock_path);
    // Looked at only under the lock, so a process that had to wait finds the movie the first one
    // made. The name alone decides on reuse: after a change to the arguments, an old file of the
    // same name is still returned.
    if (!QFile::exists(target)) {
        // The prefix goes in front so that the extension survives, from which ffmpeg picks the
        // container. The -y below overwrites a partial file left by an interrupted run.
        const QString partial = QDir(directory).filePath("partial-" + name);
        std::vector<std::string> argv{tool("ffmpeg"), "-v", "error", "-y", "-nostdin"};
        argv.insert(argv.end(), ffmpeg_args.begin(), ffmpeg_args.end());
        argv.push_back(QFile::encodeName(partial).toStdString());
        const ProcessResult made = run_process(argv, 300s);
        // Renaming within one directory makes the movie appear under its final name only when
        // complete.
        if (made.exit_status != 0 || !QFile::rename(partial, target)) {
            ::close(lock);
            throw std::runtime_error("could not generate " + name.toStdString() + ": " + made.standard_error);
        }
    }
    ::close(lock);
    return target;
}

// Inverting the picture makes the encoder start a new GOP there, which is
// where the HLS muxer may cut; real movies get the same from scene changes.
std::string alternating_picture(int seconds)
{
    // With seconds = 4 the period is 8 and the filter reads lt(mod(t,8),4): inverted from 0 to 4
    // s, plain from 4 to 8, inverted again from 8. The inner quotes keep the commas from being
    // taken as separators between filters.
    const std::string period = std::to_string(2 * seconds);
    return "negate=enable='lt(mod(t," + period + ")," + std::to_string(seconds) + ")'";
}

}  // namespace

// Copies the script into a private bin folder as "ffmpeg" and puts that folder ahead of the old
// PATH, which stays behind it so that the script still finds its own tools. Processes started from
// now on inherit this and the FAKE_ variables.
FakeFfmpeg::FakeFfmpeg(const QString& script) : _saved_path(current_path())
{
    const QString source = QDir(QStringLiteral(TRANSCODER_FAKE_FFMPEG_DIR)).filePath(script);
    QDir(_dir.path()).mkpath("bin");
    QDir(_dir.path()).mkpath("pids");
    const QString target = program();
    // This must fail before the first setenv: a constructor that throws gets no destructor call,
    // so nothing would restore the PATH.
    if (!QFile::copy(source, target))
        throw std::runtime_error("cannot copy " + source.toStdString());
    // A copy takes over the permissions of its source, which need not be executable.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ::setenv("PATH", (QFile::encodeName(_dir.path() + "/bin").toStdString() + ":" + _saved_path).c_str(), 1);
    ::setenv("FAKE_PID_DIR", QFile::encodeName(_dir.path() + "/pids").constData(), 1);
    ::setenv("FAKE_ARGS_FILE", QFile::encodeName(args_file()).constData(), 1);
    ::setenv("FAKE_STDERR_FILE", QFile::encodeName(_dir.path() + "/stderr").constData(), 1);
    // Creates the file, empty, before a fake can start.
    set_error_output("");
}

FakeFfmpeg::~FakeFfmpeg()
{
    ::setenv("PATH", _saved_path.c_str(), 1);
    // Leave nothing behind when a test failed halfway: a fake may name a
    // helper process of its own in its pid file.
    for (pid_t pid : reported_pids()) {
        QFile file(QStringLiteral("%1/pids/%2").arg(_dir.path()).arg(pid));
        // The file is named after the fake's pid and may hold the pid of its helper. An empty or
        // unreadable file gives 0, which must not reach kill: there it means the test's own
        // process group.
        const pid_t helper = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
        if (helper > 0)
            ::kill(helper, SIGKILL);
        // A file name that is no number also comes back as 0.
        if (pid > 0)
            ::kill(pid, SIGKILL);
    }
}

QString FakeFfmpeg::program() const
{
    return _dir.path() + "/bin/ffmpeg";
}
QString FakeFfmpeg::args_file() const
{
    return _dir.path() + "/args";
}

// Replaces what was set before. The temporary stream is closed at the end of the statement, so a
// fake started afterwards sees the full bytes.
void FakeFfmpeg::set_error_output(const std::string& bytes)
{
    std::ofstream(QFile::encodeName(_dir.path() + "/stderr").toStdString(), std::ios::binary) << bytes;
}

// Reads one argument per line, so an argument containing a line break would come back as two. No
// file yet gives an empty list, the same as a run without arguments.
std::vector<QString> FakeFfmpeg::recorded_args() const
{
    QFile file(args_file());
    std::vector<QString> args;
    if (!file.open(QIODevice::ReadOnly))
        return args;
    QTextStream in(&file);
    while (!in.atEnd())
        args.push_back(in.readLine());
    return args;
}

std::vector<pid_t> FakeFfmpeg::reported_pids() const
{
    std::vector<pid_t> pids;
    // The names are sorted as text, not by age or number: 1000 comes before 999.
    for (const QString& name : QDir(_dir.path() + "/pids").entryList(QDir::Files))
        pids.push_back(static_cast<pid_t>(name.toInt()));
    return pids;
}

// Lets wait_for_pid see the next start instead of an earlier one. Only the files go; a process
// still running is then unknown to the destructor, which will not kill it.
void FakeFfmpeg::forget_reported_pids()
{
    for (pid_t pid : reported_pids())
        QFile::remove(QStringLiteral("%1/pids/%2").arg(_dir.path()).arg(pid));
}

// Gives -1 when no pid file appears in time. Check for that before passing the result to kill,
// where -1 addresses every process the user may signal. With several fakes it returns the first in
// text order.
pid_t FakeFfmpeg::wait_for_pid(std::chrono::milliseconds limit) const
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto pids = reported_pids();
        if (!pids.empty())
            return pids.front();
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

// Replaces the whole PATH, where FakeFfmpeg only puts a folder in front.
PathOverride::PathOverride(const QString& value) : _saved(current_path())
{
    ::setenv("PATH", QFile::encodeName(value).constData(), 1);
}

PathOverride::~PathOverride()
{
    ::setenv("PATH", _saved.c_str(), 1);
}

namespace {

struct ProcessRow {
    pid_t pid;
    pid_t parent;
    char state;  // 'Z' for a zombie
};

#if defined(__linux__)
// Each process's parent and state letter, from /proc.
std::vector<ProcessRow> process_rows()
{
    std::vector<ProcessRow> rows;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        // /proc also holds folders that are no processes, such as "sys".
        if (!numeric)
            continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The command name stands in parentheses and may itself contain spaces or a ')'. In "42
        // (a) b) S 7" the last ')' leaves " S 7", so the state is S and the parent 7. A process
        // that ended since the listing leaves the line empty and is skipped here.
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        ProcessRow row{pid, 0, 0};
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &row.state, &row.parent) == 2)
            rows.push_back(row);
    }
    return rows;
}
#else
// Each process's parent and state letter, as ps(1) tells them.
std::vector<ProcessRow> process_rows()
{
    std::vector<ProcessRow> rows;
    // The '=' after each column name suppresses the header, which would otherwise stop the parsing
    // at the first line.
    FILE* ps = ::popen("ps -A -o pid= -o ppid= -o stat=", "r");
    if (!ps)
        return rows;
    ProcessRow row{0, 0, 0};
    // Room for the 15 characters fscanf may store and the closing null.
    char state[16] = {};
    while (std::fscanf(ps, " %d %d %15s", &row.pid, &row.parent, state) == 3) {
        // ps may add flags after the state, as in "Ss+"; only the first letter is the state.
        row.state = state[0];
        rows.push_back(row);
    }
    ::pclose(ps);
    return rows;
}
#endif

}  // namespace

bool process_gone(pid_t pid)
{
    // Signal 0 delivers nothing and only asks whether the pid exists. Errors other than ESRCH,
    // such as EPERM, mean that it does.
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    for (const ProcessRow& row : process_rows())
        if (row.pid == pid)
            return row.state == 'Z';
    // Not in the table, though kill found it: it may have ended in between, or the table could not
    // be read. The cautious answer is "not gone", and a polling caller asks again.
    return false;
}

bool wait_until_gone(pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Checked before the clock, so even a limit of zero looks once.
    while (!process_gone(pid)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Lists direct children only, not their descendants, and leaves out zombies that merely wait to be
// reaped.
std::vector<pid_t> child_processes()
{
    std::vector<pid_t> children;
    const pid_t self = ::getpid();
    for (const ProcessRow& row : process_rows())
        if (row.parent == self && row.state != 'Z')
            children.push_back(row.pid);
    return children;
}

QString movie_1080p_with_ac3()
{
    // The picture flips at 4 and 8 s of its 12. The mono tone is spread over six AC-3 channels,
    // which gives a source with surround sound.
    return generated_movie("movie-1080p-ac3.mkv", {
                                                      "-f",
                                                      "lavfi",
                                                      "-i",
                                                      "testsrc2=s=1920x1080:r=10:d=12," + alternating_picture(4),
                                                      "-f",
                                                      "lavfi",
                                                      "-i",
                                                      "sine=frequency=440:sample_rate=48000:duration=12",
                                                      "-c:v",
                                                      "libx264",
                                                      "-preset",
                                                      "ultrafast",
                                                      "-crf",
                                                      "32",
                                                      "-c:a",
                                                      "ac3",
                                                      "-ac",
                                                      "6",
                                                  });
}

QString movie_video_only_40s()
{
    // No audio stream at all; the picture flips every 2 s.
    return generated_movie("movie-video-only-40s.mkv", {
                                                           "-f",
                                                           "lavfi",
                                                           "-i",
                                                           "testsrc2=s=320x240:r=25:d=40," + alternating_picture(2),
                                                           "-c:v",
                                                           "libx264",
                                                           "-preset",
                                                           "ultrafast",
                                                       });
}

QString movie_keyframes_every_5s_with_ac3()
{
    // At 25 frames a second, 125 frames are 5 s. Equal upper and lower limits with scene cuts
    // turned off put keyframes at 0, 5, 10 and so on up to 55 s, and nowhere between.
    return generated_movie("movie-keyframes-5s-ac3.mkv", {"-f",
                                                          "lavfi",
                                                          "-i",
                                                          "testsrc2=s=640x360:r=25:d=60",
                                                          "-f",
                                                          "lavfi",
                                                          "-i",
                                                          "sine=frequency=440:sample_rate=48000:duration=60",
                                                          "-c:v",
                                                          "libx264",
                                                          "-preset",
                                                          "ultrafast",
                                                          "-profile:v",
                                                          "high",
                                                          "-level:v",
                                                          "4.0",
                                                          "-pix_fmt",
                                                          "yuv420p",
                                                          "-g",
                                                          "125",
                                                          "-keyint_min",
                                                          "125",
                                                          "-sc_threshold",
                                                          "0",
                                                          "-c:a",
                                                          "ac3",
                                                          "-ac",
                                                          "2"});
}

QString movie_h264_with_b_frames()
{
    // The preset matters: x264's medium uses B-frames, while ultrafast, as in the other H.264
    // movies, turns them off. A keyframe comes every 50 frames, or 2 s.
    return generated_movie("movie-h264-b-frames.mkv", {"-f",
                                                       "lavfi",
                                                       "-i",
                                                       "testsrc2=s=320x180:r=25:d=24",
                                                       "-f",
                                                       "lavfi",
                                                       "-i",
                                                       "sine=frequency=440:sample_rate=48000:duration=24",
                                                       "-c:v",
                                                       "libx264",
                                                       "-preset",
                                                       "medium",
                                                       "-pix_fmt",
                                                       "yuv420p",
                                                       "-g",
                                                       "50",
                                                       "-keyint_min",
                                                       "50",
                                                       "-sc_threshold",
                                                       "0",
                                                       "-c:a",
                                                       "ac3",
                                                       "-ac",
                                                       "2"});
}

QString movie_hevc_with_ac3_and_aac()
{
    // The one tone is mapped twice, giving a six-channel AC-3 track followed by a mono AAC track.
    // Keyframes come every 2 s with closed GOPs, so no picture refers back across one. Without
    // libx265 in ffmpeg this throws; has_encoder can tell beforehand.
    return generated_movie(
        "movie-hevc-ac3-aac.mkv",
        {"-f",       "lavfi",   "-i",           "testsrc2=s=320x180:r=25:d=12",
         "-f",       "lavfi",   "-i",           "sine=frequency=440:sample_rate=48000:duration=12",
         "-map",     "0:v",     "-map",         "1:a",
         "-map",     "1:a",     "-c:v",         "libx265",
         "-preset",  "medium",  "-x265-params", "keyint=50:min-keyint=50:scenecut=0:open-gop=0:log-level=error",
         "-pix_fmt", "yuv420p", "-c:a:0",       "ac3",
         "-ac:a:0",  "6",       "-c:a:1",       "aac",
         "-ac:a:1",  "1"});
}

bool has_encoder(const QString& name)
{
    // The name must stand between white space, so that "libx264" is not found in "libx264rgb". A
    // run that prints nothing counts as not having the encoder.
    const ProcessResult listing = run_process({tool("ffmpeg"), "-hide_banner", "-encoders"}, 30s);
    return QString::fromStdString(listing.standard_output)
        .contains(QRegularExpression(QStringLiteral("\\s%1\\s").arg(QRegularExpression::escape(name))));
}

// Checksums of decoded pictures, counted from 0: first = 50 and count = 3 give pictures 50, 51 and
// 52. The list is shorter when the file ends earlier, and empty when ffmpeg prints nothing, so
// compare its size too.
std::vector<QString> picture_checksums(const QString& file, int first, int count)
{
    const ProcessResult run = run_process(
        {tool("ffmpeg"), "-v", "error", "-nostdin", "-i", QFile::encodeName(file).toStdString(), "-map", "0:v:0", "-vf",
         "select=gte(n\\," + std::to_string(first) + ")", "-frames:v", std::to_string(count), "-f", "framemd5", "-"},
        60s);
    std::vector<QString> sums;
    for (const QString& line : QString::fromStdString(run.standard_output).split(u'\n')) {
        if (line.startsWith(u'#') || line.trimmed().isEmpty())
            continue;
        // The hash is the last field; the timestamps before it are dropped, so equal pictures at
        // different times still match.
        sums.push_back(line.section(u',', -1).trimmed());
    }
    return sums;
}

std::vector<double> stream_start_times(const QString& file)
{
    const ProcessResult run = run_process({tool("ffprobe"), "-v", "error", "-show_entries", "stream=start_time", "-of",
                                           "json", QFile::encodeName(file).toStdString()},
                                          30s);
    std::vector<double> starts;
    const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(run.standard_output)).object();
    // ffprobe writes start_time as a JSON string, hence the detour through toString. A stream
    // without one yields 0, just like a stream starting at zero.
    for (const QJsonValue& stream : root["streams"].toArray())
        starts.push_back(stream.toObject()["start_time"].toString().toDouble());
    return starts;
}

ProbeResult probe(const QString& file)
{
    const ProcessResult run = run_process({tool("ffprobe"), "-v", "error", "-print_format", "json", "-show_format",
                                           "-show_streams", QFile::encodeName(file).toStdString()},
                                          30s);
    // Output that is not JSON gives an empty object, and with it empty names and no codecs instead
    // of an error.
    const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(run.standard_output)).object();
    ProbeResult result;
    result.format = root["format"].toObject()["format_name"].toString();
    // Codecs are collected in stream order, but the size, tag and channel count are those of the
    // last stream of their kind. For movie_hevc_with_ac3_and_aac the channel count is therefore 1,
    // from the AAC track.
    for (const QJsonValue& value : root["streams"].toArray()) {
        const QJsonObject stream = value.toObject();
        result.codecs.push_back(stream["codec_name"].toString());
        if (stream["codec_type"].toString() == "video") {
            result.width = stream["width"].toInt();
            result.height = stream["height"].toInt();
            result.video_tag = stream["codec_tag_string"].toString();
        } else if (stream["codec_type"].toString() == "audio") {
            result.audio_channels = stream["channels"].toInt();
        }
    }
    return result;
}

}  // namespace reelhome::testing
