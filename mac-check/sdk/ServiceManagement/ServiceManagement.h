// Stand-in for the macOS SDK's ServiceManagement, for checking Mac sources on other systems:
// only the declarations Harborly uses, as the SDK declares them.
#pragma once

#import <Foundation/Foundation.h>

typedef NS_ENUM(NSInteger, SMAppServiceStatus) {
    SMAppServiceStatusNotRegistered,
    SMAppServiceStatusEnabled,
    SMAppServiceStatusRequiresApproval,
    SMAppServiceStatusNotFound,
};

@interface SMAppService : NSObject
@property (class, readonly) SMAppService *_Nonnull mainAppService;
- (BOOL)registerAndReturnError:(NSError *_Nullable __autoreleasing *_Nullable)error;
- (BOOL)unregisterAndReturnError:(NSError *_Nullable __autoreleasing *_Nullable)error;
@property (readonly) SMAppServiceStatus status;
@end
