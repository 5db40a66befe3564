/* `--threads N` for the commands that decode whole streams (decode, test):
 * hands the count to the decoder library's process-wide setting
 * (tak_SetDecodeThreads) before the command opens its stream, so the
 * decoders the plug-in creates decode ahead on that many threads. A command
 * calls ApplyDecodeThreads once, first thing; nothing else in the program
 * touches the setting. */
#ifndef VARDEK_DECODE_THREADS_OPTION_H
#define VARDEK_DECODE_THREADS_OPTION_H

#include <string>

#include "cli_options.h"

/* Applies options.threads (0 = one per processor). False with the reason in
 * `error` when the library refuses it. */
bool ApplyDecodeThreads(const CliOptions &options, std::string &error);

#endif
