#include "mac/MacDesktop.h"

#import <AppKit/AppKit.h>

namespace MacDesktop {

void activateApplication()
{
    @autoreleasepool {
        [NSApp activateIgnoringOtherApps:YES];
    }
}

bool isApplicationInstalled(const std::string &bundleId)
{
    @autoreleasepool {
        NSString *identifier = [NSString stringWithUTF8String:bundleId.c_str()];
        return identifier &&
            [NSWorkspace.sharedWorkspace URLForApplicationWithBundleIdentifier:identifier] != nil;
    }
}

} // namespace MacDesktop
