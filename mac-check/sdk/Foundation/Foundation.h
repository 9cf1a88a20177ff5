// Stand-in for the macOS SDK's Foundation, for checking Mac sources on other systems: only the
// declarations Harborly uses, as the SDK declares them (arm64: BOOL is bool).
#pragma once

#include <stdint.h>

typedef bool BOOL;
#define YES __objc_yes
#define NO __objc_no
#ifndef nil
#define nil nullptr
#endif
typedef long NSInteger;

#define NS_ENUM(_type, _name)                                                                      \
    enum _name : _type _name;                                                                      \
    enum _name : _type
#define NS_OPTIONS(_type, _name)                                                                   \
    _type _name;                                                                                   \
    enum : _type

@protocol NSObject
@end

__attribute__((objc_root_class))
@interface NSObject<NSObject>
@end

@interface NSString : NSObject
+ (nullable instancetype)stringWithUTF8String:(const char *_Nonnull)nullTerminatedCString;
@property (nullable, readonly) const char *UTF8String __attribute__((objc_returns_inner_pointer));
@end

@interface NSURL : NSObject
@end

@interface NSError : NSObject
@property (readonly, copy) NSString *_Nonnull localizedDescription;
@end

typedef NS_OPTIONS(uint64_t, NSActivityOptions) {
    NSActivityIdleDisplaySleepDisabled = (1ULL << 40),
    NSActivityIdleSystemSleepDisabled = (1ULL << 20),
    NSActivitySuddenTerminationDisabled = (1ULL << 14),
    NSActivityAutomaticTerminationDisabled = (1ULL << 15),
    NSActivityUserInitiated = (0x00FFFFFFULL | NSActivityIdleSystemSleepDisabled),
    NSActivityUserInitiatedAllowingIdleSystemSleep = (NSActivityUserInitiated &
                                                      ~NSActivityIdleSystemSleepDisabled),
    NSActivityBackground = 0x000000FFULL,
    NSActivityLatencyCritical = 0xFF00000000ULL,
};

@interface NSProcessInfo : NSObject
@property (class, readonly, strong) NSProcessInfo *_Nonnull processInfo;
- (id<NSObject> _Nonnull)beginActivityWithOptions:(NSActivityOptions)options
                                           reason:(NSString *_Nonnull)reason;
- (void)endActivity:(id<NSObject> _Nonnull)activity;
@end
