/*
 * Remembers whether macOS refused a browse and turns that into the message the search ends with.
 */
#include "cast/browse_verdict.h"

namespace reelhome {

void BrowseVerdict::note(int dnssd_error)
{
    // A later error of another kind does not clear the refusal.
    if (dnssd_error == dnssd_policy_denied)
        _denied = true;
}

std::optional<std::string> BrowseVerdict::failure() const
{
    if (_denied)
        return local_network_denied_message();
    return std::nullopt;
}

std::string local_network_denied_message()
{
    return "macOS is not letting Reelhome look for TVs on your network. Open System Settings \u2192 Privacy & "
           "Security \u2192 Local Network, turn Reelhome on, then press Refresh.";
}

}  // namespace reelhome
