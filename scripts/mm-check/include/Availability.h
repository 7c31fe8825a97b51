// Qt's headers read the SDK's version macros on a Darwin build; these stand in for the SDK's.
#pragma once
#define __MAC_10_6 1060
#define __MAC_10_13 101300
#define __MAC_NA 9999
#define __IPHONE_NA 99999
#define __TVOS_NA 99999
#define __WATCHOS_NA 99999
#define __MAC_OS_X_VERSION_MIN_REQUIRED __MAC_10_13
