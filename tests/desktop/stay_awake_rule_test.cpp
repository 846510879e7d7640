/*
 * Checks the rule that decides from a player state and the length of a pause whether the computer
 * should stay awake. The pause is passed in as a value, so the half-hour limit is tested without
 * waiting or a clock.
 */
#include "desktop/stay_awake_rule.h"

#include <gtest/gtest.h>

namespace reelhome {
namespace {

using namespace std::chrono_literals;

// Builds a state from the two fields the table varies. Leaving out restart_at makes preparing mean
// a new cast, giving it means a restart.
PlayerState in(PlayerPhase phase, std::optional<double> restart_at = std::nullopt)
{
    PlayerState state;
    state.phase = phase;
    state.restart_at = restart_at ? std::optional<Seconds>(*restart_at) : std::nullopt;
    return state;
}

TEST(StayAwakeRule, FromPlayingUntilPlayingEnds)
{
    // The limit itself no longer counts as awake: a pause of 29min + 59s, or 1799 s, still does,
    // while exactly 30min does not.
    const struct {
        PlayerState state;
        std::chrono::steady_clock::duration paused_for;
        bool awake;
    } cases[] = {
        {in(PlayerPhase::idle), 0s, false},
        {in(PlayerPhase::preparing), 0s, false},  // a new cast: nothing plays yet
        {in(PlayerPhase::playing), 0s, true},
        {in(PlayerPhase::playing), 2h, true},          // only a pause counts
        {in(PlayerPhase::preparing, 40.0), 0s, true},  // a jump restarts what plays
        {in(PlayerPhase::paused), 0s, true},
        {in(PlayerPhase::paused), 29min + 59s, true},
        {in(PlayerPhase::paused), 30min, false},
        {in(PlayerPhase::stopped), 0s, false},
        {in(PlayerPhase::ended), 0s, false},
        {in(PlayerPhase::failed), 0s, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(should_stay_awake(c.state, c.paused_for), c.awake)
            << static_cast<int>(c.state.phase) << " after " << std::chrono::duration<double>(c.paused_for).count();
}

}  // namespace
}  // namespace reelhome
