/*
 * Converts Cast messages to and from length-prefixed frames, with one size limit for both
 * directions. The decoder appends the bytes it is fed, cuts off the complete frames and keeps the
 * remainder for the next feed.
 */
#include "cast/cast_frame.h"

namespace reelhome {

namespace {

constexpr std::size_t header_size = 4;

std::uint32_t read_be32(const char* p)
{
    // Goes through unsigned char because char may be signed: 0x80 would widen to 0xffffff80 and
    // spoil the higher bytes.
    auto byte = [p](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])); };
    return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

}  // namespace

std::string encode_frame(const CastMessage& message)
{
    if (!message.IsInitialized())
        throw FrameError("The Cast message is missing required fields");
    const std::size_t size = message.ByteSizeLong();
    if (size > max_cast_message_size)
        throw FrameError("The Cast message is too large to send");
    std::string frame(header_size + size, '\0');
    // A size of 300 is written as 00 00 01 2c.
    frame[0] = static_cast<char>((size >> 24) & 0xff);
    frame[1] = static_cast<char>((size >> 16) & 0xff);
    frame[2] = static_cast<char>((size >> 8) & 0xff);
    frame[3] = static_cast<char>(size & 0xff);
    if (!message.SerializeToArray(frame.data() + header_size, static_cast<int>(size)))
        throw FrameError("The Cast message could not be encoded");
    return frame;
}

void FrameDecoder::fail(const char* message)
{
    // Set before the throw, so later feeds are refused. The buffered bytes are dropped, since no
    // frame boundary after the bad one can be relied on.
    _failed = true;
    _buffer.clear();
    _buffer.shrink_to_fit();
    throw FrameError(message);
}

std::vector<CastMessage> FrameDecoder::feed(std::string_view bytes)
{
    if (_failed)
        throw FrameError("The Cast connection already sent invalid data");
    std::vector<CastMessage> messages;
    _buffer.append(bytes.data(), bytes.size());
    std::size_t pos = 0;
    // pos never passes the buffer's end, so the unsigned subtraction cannot wrap.
    while (_buffer.size() - pos >= header_size) {
        const std::uint32_t length = read_be32(_buffer.data() + pos);
        // Checked before waiting for the body, so a huge announced length is
        // refused at once instead of being buffered towards.
        if (length > max_cast_message_size)
            fail("The Cast device sent a message larger than 64 KiB");
        if (_buffer.size() - pos - header_size < length)
            break;
        CastMessage message;
        // The partial parse plus our own check keeps protobuf from logging
        // the missing fields to standard error.
        if (!message.ParsePartialFromArray(_buffer.data() + pos + header_size, static_cast<int>(length)) ||
            !message.IsInitialized())
            fail("The Cast device sent a message that is not a valid Cast message");
        messages.push_back(std::move(message));
        pos += header_size + length;
    }
    // Consumed frames go in one erase. Two frames with 10-byte bodies followed by 3 bytes give pos
    // 28, and 3 bytes stay.
    _buffer.erase(0, pos);
    return messages;
}

}  // namespace reelhome
