/* h:mm:ss.mmm (see time_format.h). */
#include "time_format.h"

#include <cmath>
#include <cstdio>

std::string ClockTime(double seconds) {
  // NaN and non-positive seconds give 0:00:00.000; rounding once to whole milliseconds lets
  // 59.9996 carry to 0:01:00.000.
  long long ms = seconds > 0 ? std::llround(seconds * 1000.0) : 0;
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60,
                ms / 1000 % 60, ms % 1000);
  return text;
}
