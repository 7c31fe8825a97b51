// Declarations of the macOS SDK members that our .mm files use and Debian's GNUstep headers
// lack, so that scripts/check-objc.sh can compile those files for syntax on Linux. Written
// from the members' documented signatures; a declaration here is only checked against our
// own use of it, so keep each one exactly as the SDK documents it.
#pragma once

#import <AppKit/AppKit.h>
#import <AppKit/NSLayoutConstraint.h>
#import <AppKit/NSTitlebarAccessoryViewController.h>
#import <Foundation/Foundation.h>

#include <stdint.h>
#include <sys/types.h>

// ---- AppKit ----
typedef NSUInteger NSAutoresizingMaskOptions;

typedef NS_ENUM(NSInteger, NSWindowTitleVisibility) {
    NSWindowTitleVisible = 0,
    NSWindowTitleHidden = 1,
};

@interface NSWindow (MacSdkGaps)
- (void)setStyleMask:(NSWindowStyleMask)styleMask;
- (void)setMovable:(BOOL)movable;
- (void)setTitleVisibility:(NSWindowTitleVisibility)visibility;
- (void)setTitlebarAppearsTransparent:(BOOL)transparent;
- (void)addTitlebarAccessoryViewController:(NSTitlebarAccessoryViewController *)controller;
@end

@interface NSView (MacSdkGaps)
- (void)setTranslatesAutoresizingMaskIntoConstraints:(BOOL)translates;
@end

// ---- CoreFoundation ----
#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t UInt8;
typedef int32_t OSStatus;
typedef unsigned char Boolean;
typedef long CFIndex;
typedef const void *CFTypeRef;
typedef const struct __CFAllocator *CFAllocatorRef;
typedef const struct __CFString *CFStringRef;
typedef const struct __CFURL *CFURLRef;
typedef const struct __CFError *CFErrorRef;

extern const CFAllocatorRef kCFAllocatorDefault;
void CFRelease(CFTypeRef cf);
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator, const UInt8 *buffer, CFIndex bufLen,
                                                 Boolean isDirectory);

// ---- Security ----
typedef uint32_t SecCSFlags;
typedef struct __SecCode const *SecStaticCodeRef;
typedef struct __SecRequirement *SecRequirementRef;

enum {
    errSecSuccess = 0,
};
enum {
    kSecCSDefaultFlags = 0,
    kSecCSCheckAllArchitectures = 1u << 0,
    kSecCSCheckNestedCode = 1u << 3,
    kSecCSStrictValidate = 1u << 4,
};

OSStatus SecStaticCodeCreateWithPath(CFURLRef path, SecCSFlags flags, SecStaticCodeRef *staticCode);
OSStatus SecStaticCodeCheckValidity(SecStaticCodeRef staticCode, SecCSFlags flags, SecRequirementRef requirement);
OSStatus SecCodeCopyDesignatedRequirement(SecStaticCodeRef code, SecCSFlags flags, SecRequirementRef *requirement);

// ---- SystemConfiguration ----
typedef const struct __SCDynamicStore *SCDynamicStoreRef;


CFStringRef SCDynamicStoreCopyConsoleUser(SCDynamicStoreRef store, uid_t *uid, gid_t *gid);

#ifdef __cplusplus
}
#endif
