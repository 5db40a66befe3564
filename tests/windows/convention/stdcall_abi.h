/* The library boundary of a 32-bit x86 BASS plug-in, written out a second
 * time for the convention suite: every procedure type and every record slot
 * spelled with an explicit __stdcall instead of VARDEK_CALL, and none of the
 * plug-in's headers included. The convention doubles (bass.dll and
 * tak_deco_lib.dll of this suite) and the suite's program use only these
 * declarations, as a host or decoder library compiled on its own would, so
 * that a slot the plug-in's headers declare with another convention meets a
 * caller or callee that disagrees with it at run time. Record layouts (slot
 * order and sizes) are the plug-in's; the suite's program checks them against
 * host_interface.h and decoder_interface.h at compile time. i686 only. */
#ifndef VARDEK_STDCALL_ABI_H
#define VARDEK_STDCALL_ABI_H

#include <stdint.h>

namespace stdabi {

using Bool = int32_t;
using FileHandle = uint32_t;
using StreamHandle = uint32_t;

/* ---- procedures the host or an application hands over ---- */
using StreamProc = uint32_t(__stdcall *)(StreamHandle handle, void *buffer, uint32_t length,
                                         void *instance);
using ConfigHandler = Bool(__stdcall *)(uint32_t option, uint32_t flags, void *value);
using DownloadProc = void(__stdcall *)(const void *buffer, uint32_t length, void *user);

struct FileProcs {
  void(__stdcall *close)(void *user);
  uint64_t(__stdcall *length)(void *user);
  uint32_t(__stdcall *read)(void *buffer, uint32_t length, void *user);
  Bool(__stdcall *seek)(uint64_t offset, void *user);
};

struct ChannelInfo {
  uint32_t freq, chans, flags, ctype, origres, plugin, sample;
  const char *filename;
};

/* The plug-in's record of stream operations. */
struct StreamFunctions {
  uint32_t flags;
  void(__stdcall *release)(void *instance);
  uint64_t(__stdcall *length)(void *instance, uint32_t mode);
  const void *(__stdcall *tags)(void *instance, uint32_t type);
  void *slot4;
  void(__stdcall *info)(void *instance, ChannelInfo *info);
  Bool(__stdcall *checkPosition)(void *instance, uint64_t position, uint32_t mode);
  uint64_t(__stdcall *applyPosition)(void *instance, uint64_t position, uint32_t mode);
  void *slot8, *slot9, *slot10, *slot11, *slot12, *slot13;
};

/* The host's table `_`: 27 pointers; the double fills the used slots with
 * the addresses of its own __stdcall functions. */
struct HostTable {
  void *slot[27];
};
enum HostSlot {
  kReportError = 0, kRegisterConfigHandler = 1, kCreateStream = 2, kFileOpen = 10,
  kFileOpenURL = 11, kFileOpenUser = 12, kFileClose = 13, kFileBindStream = 15,
  kFileGetFlags = 16, kFileRead = 18, kFileSeek = 19, kFilePosition = 20, kIntToFloat = 26
};

/* ---- the plug-in's exports ---- */
using PluginEntry = const void *(__stdcall *)(uint32_t face);
using PluginCreate = StreamHandle(__stdcall *)(FileHandle file, uint32_t flags);
using CreateFile = StreamHandle(__stdcall *)(Bool mem, const void *file, uint32_t offset,
                                             uint32_t length, uint32_t flags);
using CreateURL = StreamHandle(__stdcall *)(const char *url, uint32_t offset, uint32_t flags,
                                            DownloadProc proc, void *user);
using CreateFileUser = StreamHandle(__stdcall *)(uint32_t system, uint32_t flags,
                                                 const FileProcs *procs, void *user);

/* ---- the decoder library's side ---- */
struct DecoderIo {
  Bool(__stdcall *canRead)(void *user);
  Bool(__stdcall *canWrite)(void *user);
  Bool(__stdcall *canSeek)(void *user);
  Bool(__stdcall *read)(void *user, void *buffer, int32_t count, int32_t *bytesRead);
  Bool(__stdcall *write)(void *user, const void *buffer, int32_t count, int32_t *bytesWritten);
  Bool(__stdcall *flush)(void *user);
  Bool(__stdcall *truncate)(void *user);
  Bool(__stdcall *seek)(void *user, int64_t offset);
  Bool(__stdcall *getLength)(void *user, int64_t *length);
};
using DamageCallback = void(__stdcall *)(void *user, int32_t reason, int64_t firstFrame,
                                         int32_t frameCount);
struct DecoderOptions {
  int32_t cpu, flags;
};
struct StreamInfo {
  int32_t sampleRate, bitsPerSample, channels, frameSamples;
  int64_t frames;
};

}  // namespace stdabi

#endif
