#pragma once

#include <optional>
#include <string>

namespace reelhome {

// Bonjour's error when macOS's Local Network permission is off for this
// program. Avahi's compatibility header predates it, hence the number.
inline constexpr int dnssd_policy_denied = -65570;

// What the errors handed to the browse callback mean for a search. Most
// are passing (an interface going away) and the browse carries on; a
// refused permission ends the search with words the person can act on,
// where dropping it would leave an empty list and no reason.
class BrowseVerdict {
public:
    void note(int dnssd_error);

    // The message the search ends with; none while it may go on.
    std::optional<std::string> failure() const;

private:
    bool _denied = false;
};

std::string local_network_denied_message();

}  // namespace reelhome
