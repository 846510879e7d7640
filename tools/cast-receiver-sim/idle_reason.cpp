/*
 * Translates idle reasons to their protocol words and back, with the switch as the only list of
 * the words.
 */
#include "cast-receiver-sim/idle_reason.h"

namespace reelhome::sim {

QString idle_reason_name(IdleReason reason)
{
    switch (reason) {
        case IdleReason::finished:
            return QStringLiteral("FINISHED");
        case IdleReason::error:
            return QStringLiteral("ERROR");
        case IdleReason::cancelled:
            return QStringLiteral("CANCELLED");
        case IdleReason::interrupted:
            return QStringLiteral("INTERRUPTED");
    }
    return {};
}

// Compares exactly, so "finished" gives none. A reason missing from every_idle_reason would have a
// name but could not be parsed.
std::optional<IdleReason> parse_idle_reason(const QString& name)
{
    for (const IdleReason reason : every_idle_reason)
        if (idle_reason_name(reason) == name)
            return reason;
    return std::nullopt;
}

}  // namespace reelhome::sim
