#pragma once

#include <QString>

#include <array>
#include <optional>

namespace reelhome::sim {

// Why a media session went IDLE, as the media namespace's `idleReason`
// names it.
enum class IdleReason { finished, error, cancelled, interrupted };

inline constexpr std::array every_idle_reason{IdleReason::finished, IdleReason::error, IdleReason::cancelled,
                                              IdleReason::interrupted};

QString idle_reason_name(IdleReason reason);  // "FINISHED", ...
std::optional<IdleReason> parse_idle_reason(const QString& name);

}  // namespace reelhome::sim
