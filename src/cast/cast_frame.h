#pragma once

#include "cast/cast_channel.pb.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace reelhome {

using cast_channel::CastMessage;

// A peer sent bytes that are not a valid Cast channel stream. The connection
// cannot be resynchronised after this, so it has to be closed.
class FrameError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Cast receivers refuse messages above 64 KiB, so no honest peer sends one;
// anything longer is treated as a broken or hostile stream rather than
// buffered.
inline constexpr std::uint32_t max_cast_message_size = 64 * 1024;

// One wire frame: the 4-byte big-endian length, then the serialized message.
// Throws FrameError when the message is incomplete or too large to send.
std::string encode_frame(const CastMessage& message);

// Turns a byte stream, fed in pieces of any size, into whole messages. Holds
// at most one partial frame (bounded by max_cast_message_size). After an
// error the decoder stays failed and every further feed throws.
class FrameDecoder {
public:
    // Returns the messages completed by `bytes`, in order.
    std::vector<CastMessage> feed(std::string_view bytes);

    std::size_t buffered() const { return _buffer.size(); }
    bool failed() const { return _failed; }

private:
    [[noreturn]] void fail(const char* message);

    std::string _buffer;
    bool _failed = false;
};

}  // namespace reelhome
