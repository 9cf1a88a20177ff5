#include "platform/mac/MacServices.h"

#import <Foundation/Foundation.h>
#import <ServiceManagement/ServiceManagement.h>

namespace MacServices {

namespace {

std::string why(NSError *error)
{
    if (!error)
        return "The system gave no reason.";
    const char *text = error.localizedDescription.UTF8String;
    return text ? std::string(text) : std::string("The system gave no reason.");
}

class MainAppService final : public AppLoginService {
public:
    Status status() const override
    {
        @autoreleasepool {
            switch (SMAppService.mainAppService.status) {
            case SMAppServiceStatusNotRegistered:
                return Status::notRegistered;
            case SMAppServiceStatusEnabled:
                return Status::enabled;
            case SMAppServiceStatusRequiresApproval:
                return Status::requiresApproval;
            case SMAppServiceStatusNotFound:
                break;
            }
            return Status::notFound;
        }
    }

    std::string registerApp() override
    {
        @autoreleasepool {
            NSError *error = nil;
            if ([SMAppService.mainAppService registerAndReturnError:&error])
                return {};
            return why(error);
        }
    }

    std::string unregisterApp() override
    {
        @autoreleasepool {
            NSError *error = nil;
            if ([SMAppService.mainAppService unregisterAndReturnError:&error])
                return {};
            return why(error);
        }
    }
};

} // namespace

std::unique_ptr<AppLoginService> mainAppService() { return std::make_unique<MainAppService>(); }

void *beginActivity(const char *reason)
{
    @autoreleasepool {
        // User-initiated, so that App Nap and timer coalescing leave the poll alone, yet allowing
        // idle sleep: a Mac asleep has no DNS to watch, and keeping it awake would drain a laptop.
        id<NSObject> activity = [NSProcessInfo.processInfo
            beginActivityWithOptions:NSActivityUserInitiatedAllowingIdleSystemSleep
                              reason:[NSString stringWithUTF8String:reason]];
        return (__bridge_retained void *)activity;
    }
}

void endActivity(void *token)
{
    if (!token)
        return;
    @autoreleasepool {
        id<NSObject> activity = (__bridge_transfer id<NSObject>)token;
        [NSProcessInfo.processInfo endActivity:activity];
    }
}

} // namespace MacServices
