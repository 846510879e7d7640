// Everything a Cast device can make the sender parse: the frame stream, fed
// in pieces, and the JSON payloads of each namespace.
#include "cast/cast_frame.h"
#include "cast/cast_json.h"
#include "cast/cast_messages.h"
#include "cast/cast_namespaces.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace reelhome;

namespace {

void parse_payload(const QString& name_space, const QJsonObject& payload)
{
    const QString type = message_type(payload);
    reply_request_id(payload);
    if (name_space == cast_ns::receiver && type == QLatin1String("RECEIVER_STATUS"))
        parse_receiver_status(payload, cast_ns::default_media_receiver_app_id);
    else if (name_space == cast_ns::media && type == QLatin1String("MEDIA_STATUS"))
        parse_media_status(payload);
}

void parse_stream(std::string_view bytes, std::size_t piece)
{
    FrameDecoder decoder;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        for (const CastMessage& message : decoder.feed(bytes.substr(at, piece))) {
            try {
                parse_payload(message_namespace(message), read_json_payload(message));
            } catch (const std::runtime_error&) {
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t mode = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        if (mode & 0x80) {
            // The rest is a JSON payload, so the fuzzer need not first build
            // a valid frame to reach the status parsers.
            const QString name_space = (mode & 1) ? cast_ns::media : cast_ns::receiver;
            CastMessage message = make_json_message("receiver-0", "sender-0", name_space, {});
            message.set_payload_utf8(std::string(rest));
            parse_payload(name_space, read_json_payload(message));
        } else {
            parse_stream(rest, static_cast<std::size_t>(mode % 64) + 1);
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
