#include "platform/MacHelper.h"

// The helper's button operations are the free functions of the platform's window chrome.

void MacHelper::enableCloseBtn(unsigned long long winId, bool enable)
{
    ::enableCloseBtn(winId, enable);
}

void MacHelper::enableZoomButton(unsigned long long winId, bool enable)
{
    ::enableZoomButton(winId, enable);
}

void MacHelper::enableMiniaturizeButton(unsigned long long winId, bool enable)
{
    ::enableMiniaturizeButton(winId, enable);
}
