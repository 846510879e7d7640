#include "transcoder/hls_transcoder.h"

#include "media/decimal_text.h"
#include "media/hls_layout.h"

#include <QDir>
#include <QFileInfo>

namespace reelhome {

QString HLSTranscoder::format_offset(Seconds offset)
{
    // Rounded from the exact binary value, ties to even, and whatever the
    // locale; printf would write "754,250" once Qt has set a German locale.
    return QString::fromStdString(format_fixed(offset.count(), 3));
}

std::vector<QString> HLSTranscoder::command_line(const QString& ffmpeg, const QString& source, Seconds source_offset,
                                                 const QString& encoder, const QString& output_directory,
                                                 const ConversionPlan& plan)
{
    // A relative name could read as an option or as one of FFmpeg's protocol
    // URLs ("pipe:", "http:"); an absolute path is always a plain file.
    const QString input = QDir::isAbsolutePath(source) ? source : QFileInfo(source).absoluteFilePath();
    const QDir output(output_directory);

    const bool fmp4 = plan.segments == SegmentFormat::fmp4;
    std::vector<QString> args{ffmpeg, "-hide_banner", "-loglevel", "warning", "-nostdin"};
    const bool vaapi = !plan.copy_video && encoder.startsWith(vaapi_encoder_prefix);
    if (vaapi)
        args.insert(args.end(), {"-vaapi_device", encoder.mid(vaapi_encoder_prefix.size())});
    // Decided on the value: 0.0004 s still seeks, as "0.000".
    if (source_offset != Seconds(0)) {
        // A copied picture begins on the keyframe before the offset; the
        // sound must begin there too, not be cut at the offset itself.
        if (plan.copy_video)
            args.push_back("-noaccurate_seek");
        args.insert(args.end(), {"-ss", format_offset(source_offset)});
    }
    args.insert(args.end(), {"-i", input, "-map", "0:v:0", "-map", QStringLiteral("0:a:%1?").arg(plan.audio_stream)});
    if (plan.copy_video) {
        // The film's own picture: segments then start on its keyframes, so
        // their lengths follow its keyframe spacing and "-hls_time" is only
        // the shortest a segment may be.
        args.insert(args.end(), {"-c:v", "copy"});
        // Cast receivers, like Apple's players, take HEVC in MP4 only as
        // "hvc1" (parameter sets in the header), not ffmpeg's default
        // "hev1". The MP4 muxer keeps a tag only for the codec it names, so
        // a copied H.264 picture stays "avc1".
        if (fmp4)
            args.insert(args.end(), {"-tag:v", "hvc1"});
    } else {
        if (vaapi) {
            // The same picture as below, handed to the GPU as 8-bit 4:2:0.
            args.insert(args.end(),
                        {"-vf", "scale='min(1920,iw)':-2:flags=lanczos,format=nv12,hwupload", "-c:v", "h264_vaapi"});
        } else {
            args.insert(args.end(), {"-vf", "scale='min(1920,iw)':-2:flags=lanczos,format=yuv420p", "-c:v", encoder});
        }
        if (encoder == "libx264")
            args.insert(args.end(), {"-preset", "veryfast", "-crf", "20"});
        else
            args.insert(args.end(), {"-b:v", "8000k", "-maxrate", "10000k", "-bufsize", "16000k"});
    }
    if (plan.copy_audio)
        args.insert(args.end(), {"-c:a", "copy"});
    else
        args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k", "-ac", "2"});
    args.insert(args.end(), {"-f", "hls", "-hls_time", "4", "-hls_list_size", "0", "-hls_playlist_type", "event"});
    if (fmp4)
        args.insert(args.end(), {"-hls_segment_type", "fmp4", "-hls_fmp4_init_filename", hls_init_segment_name});
    args.insert(args.end(), {
                                "-hls_flags",
                                "independent_segments+temp_file",
                                "-hls_segment_filename",
                                output.filePath(fmp4 ? "segment-%06d.m4s" : "segment-%06d.ts"),
                                output.filePath(hls_playlist_name),
                            });
    return args;
}

}  // namespace reelhome
