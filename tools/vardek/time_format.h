/* Durations as people read them next to seconds: h:mm:ss.mmm, as ffprobe's
 * -sexagesimal and most players show them. Pure; info_command and
 * decode_command call it. */
#ifndef VARDEK_TIME_FORMAT_H
#define VARDEK_TIME_FORMAT_H

#include <string>

/* "1:02:03.457" for 3723.4567 seconds; rounded to the millisecond. */
std::string ClockTime(double seconds);

#endif
