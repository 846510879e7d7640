/*
 * Checks the Cast wire format in both directions: a frame is a four-byte big-endian length
 * followed by a serialized CastMessage whose payload is JSON text. Well-formed input comes from
 * sample() and encode_frame(). Input the encoder refuses to produce is put together by hand from
 * length_prefix() and a chosen body. A FrameDecoder carries state from one feed() to the next,
 * including its failure, so the cases that must not influence each other use separate decoders.
 */
#include "cast/cast_frame.h"
#include "cast/cast_json.h"
#include "cast/cast_namespaces.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace reelhome;

namespace {

CastMessage sample(const QString& type = QStringLiteral("PING"))
{
    return make_json_message(cast_ns::default_sender_id, cast_ns::platform_receiver_id, cast_ns::heartbeat,
                             QJsonObject{{"type", type}});
}

// Each cast keeps the low eight bits of its shift, so 0x00000102 becomes the bytes 00 00 01 02.
std::string length_prefix(std::uint32_t n)
{
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

}  // namespace

TEST(CastFrame, EncodesBigEndianLengthThenMessage)
{
    const CastMessage message = sample();
    const std::string frame = encode_frame(message);
    ASSERT_GT(frame.size(), 4u);
    EXPECT_EQ(frame.substr(0, 4), length_prefix(static_cast<std::uint32_t>(frame.size() - 4)));
    CastMessage parsed;
    ASSERT_TRUE(parsed.ParseFromString(frame.substr(4)));
    EXPECT_EQ(message_namespace(parsed), cast_ns::heartbeat);
    EXPECT_EQ(read_json_payload(parsed), QJsonObject({{"type", "PING"}}));
}

TEST(CastFrame, DecodesMessagesSplitAtEveryByteAndBatched)
{
    const std::string stream = encode_frame(sample("PING")) + encode_frame(sample("PONG")) +
                               encode_frame(sample(QStringLiteral("ÜNICODE \u2014")));
    // One byte at a time: every split point inside headers and bodies.
    FrameDecoder trickle;
    std::vector<QString> types;
    // The view points at the loop's own copy of the byte, which is gone on the next pass, so the
    // decoder has to copy what it buffers.
    for (char c : stream)
        for (const CastMessage& m : trickle.feed(std::string_view(&c, 1)))
            types.push_back(read_json_payload(m)["type"].toString());
    EXPECT_EQ(types, (std::vector<QString>{"PING", "PONG", QStringLiteral("ÜNICODE \u2014")}));
    EXPECT_EQ(trickle.buffered(), 0u);

    FrameDecoder batch;
    EXPECT_EQ(batch.feed(stream).size(), 3u);
}

TEST(CastFrame, RefusesOversizeLengthBeforeItsBodyArrives)
{
    FrameDecoder decoder;
    EXPECT_TRUE(decoder.feed(length_prefix(max_cast_message_size)).empty());  // the limit itself is allowed
    FrameDecoder huge;
    EXPECT_THROW(huge.feed(length_prefix(max_cast_message_size + 1)), FrameError);
    EXPECT_TRUE(huge.failed());
    EXPECT_THROW(huge.feed(encode_frame(sample())), FrameError);  // stays failed
    FrameDecoder max;
    // Adding the four header bytes to this length in 32 bits would wrap to 3, so a limit checked
    // after such a sum would let it through.
    EXPECT_THROW(max.feed(length_prefix(0xffffffffu)), FrameError);
}

TEST(CastFrame, RefusesBodiesThatAreNotCastMessages)
{
    const std::vector<std::string> bodies = {
        std::string(),                               // empty: required fields missing
        std::string("\xff\xff\xff\xff", 4),          // not protobuf
        sample().SerializeAsString().substr(0, 10),  // truncated message
    };
    for (const std::string& body : bodies) {
        FrameDecoder decoder;
        EXPECT_THROW(decoder.feed(length_prefix(static_cast<std::uint32_t>(body.size())) + body), FrameError)
            << body.size();
    }
}

TEST(CastFrame, EncodeRefusesIncompleteOrOversizeMessages)
{
    EXPECT_THROW(encode_frame(CastMessage{}), FrameError);
    CastMessage big = sample();
    // The payload alone fills the limit, so the ids and namespace around it push the message over.
    big.set_payload_utf8(std::string(max_cast_message_size, 'x'));
    EXPECT_THROW(encode_frame(big), FrameError);
}

TEST(CastJson, PayloadReadingRejectsWhatIsNotAJsonObject)
{
    CastMessage message = sample();
    for (const char* text : {"", "{", "[1,2]", "\"text\"", "{\"a\":1} trailing"}) {
        message.set_payload_utf8(text);
        EXPECT_THROW(read_json_payload(message), FrameError) << text;
    }
    message.set_payload_type(CastMessage::BINARY);
    // The text is a valid object here, which leaves the BINARY type as the sole reason to refuse
    // it.
    message.set_payload_utf8("{}");
    EXPECT_THROW(read_json_payload(message), FrameError);
    message.set_payload_type(CastMessage::STRING);
    message.clear_payload_utf8();
    EXPECT_THROW(read_json_payload(message), FrameError);
}
