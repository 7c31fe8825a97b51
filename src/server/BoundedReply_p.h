#pragma once

#include "server/BoundedReply.h"

/**
 * Test access to the limits of each reply kind, so that a test can reach a bound in
 * milliseconds. An override holds for every reply started after it, on any thread,
 * until Reset().
 */
class BoundedReplyLimits
{
public:
    BoundedReplyLimits() = delete;

    static void Override(BoundedReply::Kind kind, const BoundedReply::Limits &limits);
    static void Reset();
};
