// Stand-in for the macOS SDK's AppKit, for checking Mac sources on other systems: only the
// declarations Harborly uses, as the SDK declares them.
#pragma once

#import <Foundation/Foundation.h>

@interface NSApplication : NSObject
- (void)activateIgnoringOtherApps:(BOOL)ignoreOtherApps;
@end

extern "C" __kindof NSApplication *_Null_unspecified NSApp;

@interface NSWorkspace : NSObject
@property (class, readonly, strong) NSWorkspace *_Nonnull sharedWorkspace;
- (nullable NSURL *)URLForApplicationWithBundleIdentifier:(NSString *_Nonnull)bundleIdentifier;
@end
