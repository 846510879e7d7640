#pragma once

#include "cast/cast_device.h"
#include "media/tv_kind.h"

#include <QString>

#include <optional>

namespace reelhome {

// What kind each TV turned out to be, kept across runs under its device
// id, so the next first cast to it is decided for its decoders at once.
// Only a kind that was told apart is kept; safe from any thread.
std::optional<TvKind> remembered_tv_kind(const QString& device_id);
void remember_tv_kind(const QString& device_id, TvKind kind);

// The kind `device` is as far as it is known: from the User-Agent it
// named (kept for later when it tells the kind), else as remembered, else
// by its model name alone.
TvKind known_tv_kind(const CastDevice& device, const std::optional<QString>& heard_user_agent);

}  // namespace reelhome
