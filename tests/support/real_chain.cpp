/* Loading the plug-in and draining a stream (see real_chain.h). */
#include "real_chain.h"

HostPlugin LoadRealPlugin() { return BASS_PluginLoad(VARDEK_PLUGIN_PATH, 0); }

Bytes ReadAll(HostStream stream, uint32_t chunk, uint64_t limit) {
  Bytes all, buffer(chunk);
  uint32_t got;
  while (all.size() < limit && (got = BASS_ChannelGetData(stream, buffer.data(), chunk)) != 0xFFFFFFFFu && got > 0)
    all.insert(all.end(), buffer.begin(), buffer.begin() + got);
  return all;
}
