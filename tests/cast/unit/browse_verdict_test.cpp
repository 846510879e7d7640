#include "cast/browse_verdict.h"
#include "cast/cast_service.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>

namespace reelhome {
namespace {

// Passing errors keep the search going; only Bonjour's refused permission
// ends it, with the Local Network words, however many others came first.
TEST(BrowseVerdict, OnlyARefusedPermissionEndsTheSearch)
{
    const struct {
        std::initializer_list<int> errors;
        bool ends;
    } cases[] = {
        {{}, false},
        {{-65537 /* unknown */, -65563 /* service not running */}, false},
        {{dnssd_policy_denied}, true},
        {{-65537, dnssd_policy_denied, -65563}, true},
    };
    for (const auto& c : cases) {
        BrowseVerdict verdict;
        for (const int error : c.errors)
            verdict.note(error);
        EXPECT_EQ(verdict.failure().has_value(), c.ends) << c.errors.size();
    }
}

TEST(BrowseVerdict, TheMessageSaysWhereToAllowIt)
{
    const std::string message = local_network_denied_message();
    for (const char* part : {"System Settings", "Privacy & Security", "Local Network", "Refresh"})
        EXPECT_NE(message.find(part), std::string::npos) << part;
    EXPECT_EQ(message.find("65570"), std::string::npos);
    EXPECT_EQ(message.find("error"), std::string::npos);
}

// The platform's discovery as the Bonjour one ends when its callback was
// refused: the message reaches the service's caller (the core, which passes
// what() on as discovery_failed) unchanged.
class RefusedPlatform : public CastPlatform {
public:
    DiscoveryResult discover(std::chrono::steady_clock::duration) override
    {
        BrowseVerdict verdict;
        verdict.note(dnssd_policy_denied);
        if (const std::optional<std::string> failure = verdict.failure())
            throw std::runtime_error(*failure);
        return {};
    }
};

TEST(BrowseVerdict, ReachesTheServicesCallerUnchanged)
{
    CastService service(std::make_shared<RefusedPlatform>());
    try {
        service.discover(std::chrono::seconds(1));
        ADD_FAILURE() << "the discovery did not fail";
    } catch (const std::runtime_error& failure) {
        EXPECT_EQ(failure.what(), local_network_denied_message());
    }
}

}  // namespace
}  // namespace reelhome
