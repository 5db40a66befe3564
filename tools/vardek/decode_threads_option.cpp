/* `--threads` (see decode_threads_option.h). */
#include "decode_threads_option.h"

#include "tak_deco_lib.h"

// Hands the already-checked count, 0 included, to the decoder library; any other result becomes
// the error.
bool ApplyDecodeThreads(const CliOptions &o, std::string &error) {
  if (tak_SetDecodeThreads(o.threads) == TAK_RES_OK) return true;
  error = "the decoder library refused --threads " + std::to_string(o.threads);
  return false;
}
