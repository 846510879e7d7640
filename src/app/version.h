#pragma once

namespace reelhome {

inline constexpr char kVersion[] = "0.1.0";

}  // namespace reelhome
