// Stands in for the framework header on Linux; the members we use are in MacSdkGaps.h.
#pragma once
#include "../../MacSdkGaps.h"
