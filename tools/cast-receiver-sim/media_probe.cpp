#include "cast-receiver-sim/media_probe.h"

#include "base/child_process.h"

#include <QFile>
#include <QStandardPaths>

#include <chrono>
#include <exception>
#include <string>
#include <vector>

namespace reelhome::sim {

std::optional<QString> find_ffprobe()
{
    const QString path = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

ProbeOutcome probe_media(const QString& ffprobe, const QString& input, const QString& user_agent)
{
    // A path is named as a file: URL, so no part of it reads as a protocol.
    const bool url = input.startsWith(QLatin1String("http://")) || input.startsWith(QLatin1String("https://"));
    const std::string target = url ? input.toStdString() : "file:" + QFile::encodeName(input).toStdString();
    std::vector<std::string> argv{
        QFile::encodeName(ffprobe).toStdString(), "-v", "error",
        // Microseconds; a server that stops answering must not hold the load.
        "-rw_timeout", "10000000", "-of", "json", "-show_entries",
        "stream=codec_type,codec_name,profile,level,pix_fmt,width,height,channels:stream_disposition=attached_pic"};
    // The server hears the device as it is, not as FFmpeg.
    if (url)
        argv.insert(argv.end(), {"-user_agent", user_agent.toStdString()});
    argv.insert(argv.end(), {"-i", target});
    ProbeOutcome outcome;
    try {
        const ProcessResult result = run_process(argv, std::chrono::seconds(30));
        outcome.facts = media_facts_from_ffprobe_json(QByteArray::fromStdString(result.standard_output));
        if (outcome.facts.empty()) {
            const QString said = QString::fromStdString(result.standard_error).trimmed();
            outcome.error = said.isEmpty() ? QStringLiteral("ffprobe found no audio or video stream") : said.right(300);
        }
    } catch (const std::exception& error) {
        outcome.error = QStringLiteral("ffprobe did not run: %1").arg(QString::fromLocal8Bit(error.what()));
    }
    return outcome;
}

}  // namespace reelhome::sim
