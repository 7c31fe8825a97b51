#pragma once

#include <vector>

/**
 * What every benchmark shares: the process set-up, the number of runs from the command line
 * and the median of its runs.
 */
namespace bench {

/// Offscreen unless the caller chose a platform.
void prepareProcess();
/// The plug-in's log goes nowhere, so that its lines do not weigh on the figures.
void discardMessages();
/// The first argument, when it is a positive count, else fallback.
int runsFrom(int argc, char *argv[], int fallback);
/// The middle value; 0 for no values.
double median(std::vector<double> values);

} // namespace bench
