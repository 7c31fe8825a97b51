#import "platform/mac/ContentView.h"

// The title bar view of the window last passed to setSysButtonsTopPadding. Weak: once the
// view is gone it reads as nil and nothing is forwarded.
static __weak NSView *s_titlebarView = nil;

@implementation ContentView

+ (void)setTitlebarView:(NSView *)view
{
    s_titlebarView = view;
}

- (void)mouseDown:(NSEvent *)event
{
    NSView *titlebarView = s_titlebarView;
    [titlebarView mouseDown:event];
    [super mouseDown:event];
}

- (void)mouseUp:(NSEvent *)event
{
    NSView *titlebarView = s_titlebarView;
    [titlebarView mouseUp:event];
    [super mouseUp:event];
}

@end
