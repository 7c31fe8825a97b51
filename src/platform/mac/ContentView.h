#pragma once

#import <AppKit/AppKit.h>

/**
 * The strip that MacHelper::setSysButtonsTopPadding adds under a window's title bar.
 * A press or release in it is also sent to the title bar view last registered, so that
 * the taller strip drags the window as the title bar does.
 */
// Hidden like the rest of the module: only the window-chrome functions are exported.
__attribute__((visibility("hidden")))
@interface ContentView : NSView

/// The title bar view that presses are forwarded to; held weakly, nil sends nothing.
+ (void)setTitlebarView:(NSView *)view;

@end
