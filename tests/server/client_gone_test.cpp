#include "server/file_sender.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace reelhome {
namespace {

// The errors a send may end with when the client has gone, on Linux and on
// macOS (EPROTOTYPE while its socket is torn down), against real faults.
TEST(IsClientGone, CountsOnlyTheClientsLeaving)
{
    const struct {
        int error;
        bool gone;
    } cases[] = {
        {EPIPE, true},  {ECONNRESET, true}, {ENOTCONN, true}, {ETIMEDOUT, true}, {EPROTOTYPE, true},
        {EBADF, false}, {EFAULT, false},    {ENOBUFS, false}, {EAGAIN, false},   {EINVAL, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_client_gone(c.error), c.gone) << c.error;
}

}  // namespace
}  // namespace reelhome
