#include "platform/MacHelper.h"

#import <Foundation/Foundation.h>
#import <SystemConfiguration/SystemConfiguration.h>

QString MacHelper::getCurrentLoginUser()
{
    CFStringRef name = SCDynamicStoreCopyConsoleUser(nullptr, nullptr, nullptr);
    if (!name)
        return QString();
    const QString user = QString::fromCFString(name);
    CFRelease(name);
    return user;
}
