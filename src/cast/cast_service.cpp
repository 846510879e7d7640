#include "cast_service.h"

#include <stdexcept>

// Placeholder until the Cast client lands; replaced wholesale.
namespace reelhome {
CastService::CastService() = default;
CastService::~CastService() = default;
std::vector<CastDevice> CastService::discover(double) { throw std::runtime_error("not built yet"); }
void CastService::connect(const CastDevice&) { throw std::runtime_error("This device is no longer available. Refresh the device list."); }
void CastService::play_media(const QString&, const QString&, const QString&, const std::optional<QString>&, int) { throw std::runtime_error("No Chromecast is connected"); }
void CastService::play() {}
void CastService::pause() {}
void CastService::stop() {}
void CastService::seek(double) {}
void CastService::set_volume(double) {}
CastStatus CastService::status() const { return {}; }
void CastService::close_browser() {}
void CastService::close() {}
QString local_ip_for(const QString&) { throw std::runtime_error("not built yet"); }
}  // namespace reelhome
