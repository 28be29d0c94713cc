/*
 * Keeps the process-wide device service in a function-local atomic pointer, starting null, that
 * the setter and getter share.
 */
#include "ui/DeviceService.h"

#include <atomic>

namespace stickmend {

namespace {
std::atomic<DeviceService*>& Current() {
    static std::atomic<DeviceService*> S{nullptr};
    return S;
}
} // namespace

void SetDeviceService(DeviceService* Service) { Current() = Service; }
DeviceService* GetDeviceService() { return Current(); }

} // namespace stickmend
