#pragma once

// Harborly's use of Foundation and ServiceManagement, in plain C++: the Objective-C stays in
// MacServices.mm, which only a Mac compiles.

#include <memory>
#include <string>

namespace MacServices {

// The app itself as a login item, as System Settings > General > Login Items lists it.
class AppLoginService {
public:
    // SMAppServiceStatus, in its order.
    enum class Status { notRegistered, enabled, requiresApproval, notFound };
    virtual ~AppLoginService() = default;
    virtual Status status() const = 0;
    // Empty on success, else the system's reason.
    virtual std::string registerApp() = 0;
    virtual std::string unregisterApp() = 0;
};

std::unique_ptr<AppLoginService> mainAppService();

// An activity that keeps App Nap away until it is ended: a napping process's timers fire minutes
// late. Returns a token for endActivity.
void *beginActivity(const char *reason);
void endActivity(void *token);

} // namespace MacServices
