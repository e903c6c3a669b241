// The benchmark's clock and the statistics of its repetitions.
#pragma once
#include <vector>

double nowNs();                              // a monotonic time in nanoseconds
double median(std::vector<double> values);   // the middle value (mean of the two middles)
