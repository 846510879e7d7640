#pragma once

#include "server/http_response.h"
#include "server/send_pace.h"

namespace reelhome {

// client_stalled: on a non-blocking socket, its send timeout (SO_SNDTIMEO)
// passed without room for a single byte, as when the client stopped reading
// but keeps its connection open; or the client took less than its pace
// demands.
enum class SendOutcome { complete, file_ended, client_gone, client_stalled };

// Sends all of `data` on a connected socket. Throws std::system_error for
// failures other than the client going away.
// With more_follows, Linux holds a short write back to join it with what is
// sent next (the head of a response with its first bytes of file).
// With a pace, the bytes sent count towards it, and a client too slow for it
// has stalled.
SendOutcome send_all(int socket, const char* data, std::size_t size, bool more_follows = false,
                     SendPace* pace = nullptr);

// Copies the span from its file to the socket in pieces of at most 1 MiB,
// each written completely before the next is read. A file that has become
// shorter ends the copy early; never more than the span's length is sent.
SendOutcome send_file_span(int socket, FileSpan& span, SendPace* pace = nullptr);

// Whether send()'s errno means the client went away (an ordinary end of a
// connection, not a fault of this program).
bool is_client_gone(int error);

inline constexpr std::size_t max_piece_bytes = 1024 * 1024;

}  // namespace reelhome
