#include "platform/MacHelper.h"

#include <algorithm>
#include <cstdint>

#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>

#include <QGuiApplication>
#include <QLatin1String>

#import "platform/mac/ContentView.h"

// Built with ARC (see window.cmake). Every operation works on the window of the native
// view that QWidget::winId() returns; messages to a nil window or button do nothing.
// Only the cocoa platform plug-in hands out views: under offscreen or minimal a winId() is
// a plain counter, so there every operation is left with a nil window.

namespace {

// Heights of the title bar strip, in points, after fixTitleBar and after
// setSysButtonsTopPadding.
constexpr CGFloat kTitleStripHeight = 35.0;
constexpr CGFloat kTallTitleStripHeight = 45.0;
// Left edges of the close, miniaturize and zoom buttons in the title bar view.
constexpr CGFloat kCloseButtonLeft = 14.0;
constexpr CGFloat kMiniaturizeButtonLeft = 33.0;
constexpr CGFloat kZoomButtonLeft = 53.0;
// Flexible left margin and flexible height (17).
constexpr NSAutoresizingMaskOptions kTallStripAutoresizing = NSViewMinXMargin | NSViewHeightSizable;

bool isCocoaPlatform()
{
    return QGuiApplication::platformName() == QLatin1String("cocoa");
}

NSWindow *windowOf(unsigned long long winId)
{
    if (winId == 0 || !isCocoaPlatform())
        return nil;
    NSView *view = (__bridge NSView *)reinterpret_cast<void *>(static_cast<uintptr_t>(winId));
    return view.window;
}

struct StandardButtons
{
    NSButton *close = nil;
    NSButton *miniaturize = nil;
    NSButton *zoom = nil;

    bool complete() const { return close && miniaturize && zoom && close.superview; }
};

StandardButtons standardButtonsOf(NSWindow *window)
{
    StandardButtons buttons;
    buttons.close = [window standardWindowButton:NSWindowCloseButton];
    buttons.miniaturize = [window standardWindowButton:NSWindowMiniaturizeButton];
    buttons.zoom = [window standardWindowButton:NSWindowZoomButton];
    return buttons;
}

/// Gives the accessory strip a frame that makes the title bar strip stripHeight tall.
NSRect accessoryFrame(NSView *titlebarView, CGFloat stripHeight)
{
    const NSRect titlebarFrame = titlebarView ? titlebarView.frame : NSZeroRect;
    const CGFloat height = std::max<CGFloat>(0.0, stripHeight - titlebarFrame.size.height);
    return NSMakeRect(titlebarFrame.origin.x, titlebarFrame.origin.y, titlebarFrame.size.width, height);
}

void addAccessory(NSWindow *window, NSView *strip)
{
    NSTitlebarAccessoryViewController *controller = [[NSTitlebarAccessoryViewController alloc] init];
    controller.view = strip;
    [window addTitlebarAccessoryViewController:controller];
}

void pinButton(NSButton *button, CGFloat left, int topPadding)
{
    NSView *superview = button.superview;
    if (!superview)
        return;
    NSLayoutConstraint *leftConstraint = [NSLayoutConstraint constraintWithItem:button
                                                                      attribute:NSLayoutAttributeLeft
                                                                      relatedBy:NSLayoutRelationEqual
                                                                         toItem:superview
                                                                      attribute:NSLayoutAttributeLeft
                                                                     multiplier:1.0
                                                                       constant:left];
    NSLayoutConstraint *topConstraint = [NSLayoutConstraint constraintWithItem:button
                                                                     attribute:NSLayoutAttributeTop
                                                                     relatedBy:NSLayoutRelationEqual
                                                                        toItem:superview
                                                                     attribute:NSLayoutAttributeTop
                                                                    multiplier:1.0
                                                                      constant:static_cast<CGFloat>(topPadding)];
    [NSLayoutConstraint activateConstraints:@[leftConstraint, topConstraint]];
}

void pinButtons(const StandardButtons &buttons, int topPadding)
{
    [buttons.close setTranslatesAutoresizingMaskIntoConstraints:NO];
    [buttons.miniaturize setTranslatesAutoresizingMaskIntoConstraints:NO];
    [buttons.zoom setTranslatesAutoresizingMaskIntoConstraints:NO];
    pinButton(buttons.close, kCloseButtonLeft, topPadding);
    pinButton(buttons.miniaturize, kMiniaturizeButtonLeft, topPadding);
    pinButton(buttons.zoom, kZoomButtonLeft, topPadding);
}

void setResizableBit(NSWindow *window, bool enable)
{
    if (enable) {
        [window setStyleMask:window.styleMask | NSWindowStyleMaskResizable];
    } else if (window.styleMask & NSWindowStyleMaskResizable) {
        [window setStyleMask:window.styleMask & ~NSWindowStyleMaskResizable];
    }
}

} // namespace

void fixTitleBar(unsigned long long winId, int topPadding)
{
    NSWindow *window = windowOf(winId);
    [window setMovable:YES];
    MacHelper::hideTitlebar(winId);
    [window setStyleMask:window.styleMask & ~NSWindowStyleMaskResizable];

    // A window without its standard buttons has nothing to pin; it keeps its strip as is.
    const StandardButtons buttons = standardButtonsOf(window);
    if (!buttons.complete())
        return;
    NSView *strip = [[NSView alloc] initWithFrame:accessoryFrame(buttons.close.superview, kTitleStripHeight)];
    addAccessory(window, strip);
    pinButtons(buttons, topPadding);
}

void enableCloseBtn(unsigned long long winId, bool enable)
{
    [[windowOf(winId) standardWindowButton:NSWindowCloseButton] setEnabled:enable ? YES : NO];
}

void enableZoomButton(unsigned long long winId, bool enable)
{
    [[windowOf(winId) standardWindowButton:NSWindowZoomButton] setEnabled:enable ? YES : NO];
}

void enableMiniaturizeButton(unsigned long long winId, bool enable)
{
    [[windowOf(winId) standardWindowButton:NSWindowMiniaturizeButton] setEnabled:enable ? YES : NO];
}

void enableResize(unsigned long long winId, bool enable)
{
    setResizableBit(windowOf(winId), enable);
}

void MacHelper::hideTitlebar(unsigned long long winId)
{
    NSWindow *window = windowOf(winId);
    [window setTitleVisibility:NSWindowTitleHidden];
    [window setTitlebarAppearsTransparent:YES];
    if (window.toolbar)
        [window.toolbar setShowsBaselineSeparator:NO];
    [window setStyleMask:window.styleMask | NSWindowStyleMaskFullSizeContentView];
}

void MacHelper::setSysButtonsTopPadding(unsigned long long winId, int topPadding)
{
    NSWindow *window = windowOf(winId);
    const StandardButtons buttons = standardButtonsOf(window);
    if (!buttons.complete())
        return;
    NSView *titlebarView = buttons.close.superview;
    ContentView *strip = [[ContentView alloc] initWithFrame:accessoryFrame(titlebarView, kTallTitleStripHeight)];
    [strip setAutoresizingMask:kTallStripAutoresizing];
    [ContentView setTitlebarView:titlebarView];
    addAccessory(window, strip);
    pinButtons(buttons, topPadding);
}

void MacHelper::fixStyleMask(unsigned long long winId, bool resizable)
{
    NSWindow *window = windowOf(winId);
    [window setStyleMask:window.styleMask | NSWindowStyleMaskMiniaturizable];
    setResizableBit(window, resizable);
}

void MacHelper::enableResize(unsigned long long winId, bool enable)
{
    NSWindow *window = windowOf(winId);
    [window setStyleMask:window.styleMask | NSWindowStyleMaskTitled | NSWindowStyleMaskClosable
                         | NSWindowStyleMaskMiniaturizable];
    setResizableBit(window, enable);
}

void MacHelper::simulateMiniaturizeButtonClick(unsigned long long winId)
{
    NSWindow *window = windowOf(winId);
    [window miniaturize:window];
}

void MacHelper::simulateZoomButtonClick(unsigned long long winId)
{
    NSButton *zoom = [windowOf(winId) standardWindowButton:NSWindowZoomButton];
    [zoom performClick:zoom];
}

QString MacHelper::getSystemLanguage()
{
    NSLocale *current = [NSLocale currentLocale];
    NSString *countryCode = [current objectForKey:NSLocaleCountryCode];
    NSLocale *english = [[NSLocale alloc] initWithLocaleIdentifier:@"en_US"];
    NSString *country = countryCode ? [english displayNameForKey:NSLocaleCountryCode value:countryCode] : nil;
    NSLog(@"countryCode: %@, country: %@", countryCode, country);

    NSArray<NSString *> *languages = [NSLocale preferredLanguages];
    if (languages.count == 0)
        return QString();
    return QString::fromNSString(languages.firstObject);
}
