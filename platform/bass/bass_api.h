/* The application side of the host library (libbass): what a program calls to
 * load plug-ins, open decode-only streams from files, memory, its own file
 * procedures or URLs, pull their samples and ask about them. Plug-ins use the
 * other side, the table `_` of host_interface.h. Every call sets the calling
 * thread's error code (BASS_ErrorGetCode): 0 on success, a HOST_ERROR_* code
 * otherwise. Handles are 32-bit values; 0 means none or failure. A stream
 * made with BASS_STREAM_DECODE is read with BASS_ChannelGetData; any other
 * stream may also be played on the output device (BASS_Init, output/). */
#ifndef VARDEK_BASS_API_H
#define VARDEK_BASS_API_H

#include <stdint.h>

#include "host_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t HostPlugin; /* a loaded plug-in, 0 = none */

/* Stream creation flags the host itself interprets. */
#define BASS_SAMPLE_8BITS 0x1u       /* 8-bit unsigned output */
#define BASS_SAMPLE_FLOAT 0x100u     /* 32-bit float output */
#define BASS_STREAM_BLOCK 0x100000u  /* the file is read front to back only (no seeking) */
#define BASS_STREAM_DECODE 0x200000u /* a decoding channel: read with GetData, never played */
#define BASS_STREAM_AUTOFREE 0x40000u /* freed by the host once it has been played to the end */

/* BASS_ChannelGetData: flag ORed into the length to ask for 32-bit floats. */
#define BASS_DATA_FLOAT 0x40000000u

/* Position and length modes. */
#define BASS_POS_BYTE 0u

/* BASS_StreamGetFilePosition modes: bytes of the stream's file. */
#define BASS_FILEPOS_CURRENT 0u   /* the file layer's read position */
#define BASS_FILEPOS_DOWNLOAD 1u  /* downloaded so far (URL), else the length */
#define BASS_FILEPOS_END 2u       /* the file's length (UINT64_MAX while unknown) */
#define BASS_FILEPOS_CONNECTED 4u /* URL: 1 while the transfer can still deliver, else 0 */
#define BASS_FILEPOS_BUFFER 5u    /* URL: bytes buffered ahead of the read position */

/* The host's own configuration options. Other option numbers go to the
 * configuration handlers that plug-ins register. */
#define BASS_CONFIG_NET_TIMEOUT 11u  /* network connect/read timeout in ms (default 5000) */
#define BASS_CONFIG_NET_WINDOW 12u   /* bytes of a URL file kept in memory at most (0 = default) */
#define BASS_CONFIG_BUFFER 0u         /* playback buffer length in ms (default 500) */
#define BASS_CONFIG_UPDATEPERIOD 1u   /* ms between the update thread's runs (default 100) */

/* Channel type of a stream whose plug-in does not say otherwise. */
#define BASS_CTYPE_STREAM 0x10000u

#define BASS_PLUGIN_VERSION_MASK 0xFFFF0000u

/* ---- errors, version, configuration ---- */
VARDEK_HOST_EXPORT int32_t VARDEK_CALL BASS_ErrorGetCode(void);
/* A short English text for an error code ("not a file format that can be played"). */
VARDEK_HOST_EXPORT const char *VARDEK_CALL BASS_ErrorGetText(int32_t code);
/* The system's or the server's reason that came with the calling thread's
 * last error ("Permission denied", "HTTP 404 Not Found"), or "" when there is
 * none. Valid until the thread's next host call. */
VARDEK_HOST_EXPORT const char *VARDEK_CALL BASS_ErrorGetReason(void);
VARDEK_HOST_EXPORT HostBool VARDEK_CALL BASS_SetConfig(uint32_t option, uint32_t value);
/* The option's value, or 0xFFFFFFFF with HOST_ERROR_ILLPARAM when nobody serves it. */
VARDEK_HOST_EXPORT uint32_t VARDEK_CALL BASS_GetConfig(uint32_t option);

/* ---- plug-ins ---- */
/* Loads a plug-in library (its BASSplugin entry). Loading the same library
 * again gives the handle it already has. */
VARDEK_HOST_EXPORT HostPlugin VARDEK_CALL BASS_PluginLoad(const char *file, uint32_t flags);
/* Frees the plug-in and every stream it made; 0 frees all plug-ins. */
VARDEK_HOST_EXPORT HostBool VARDEK_CALL BASS_PluginFree(HostPlugin plugin);
/* The plug-in's PluginInfo (face 0), valid while it is loaded. */
VARDEK_HOST_EXPORT const PluginInfo *VARDEK_CALL BASS_PluginGetInfo(HostPlugin plugin);

/* ---- streams: each offers the opened file to the loaded plug-ins in load
 * order; when none accepts it, 0 with HOST_ERROR_FILEFORM and the file closed ---- */
/* A file name (mem = 0) or a memory block (mem != 0). The region read starts
 * at `offset` and is `length` bytes long (0 = to the end of the file; a memory
 * block needs its length). */
VARDEK_HOST_EXPORT HostStream VARDEK_CALL BASS_StreamCreateFile(HostBool mem, const void *file,
                                                                uint64_t offset, uint64_t length,
                                                                uint32_t flags);
VARDEK_HOST_EXPORT HostStream VARDEK_CALL BASS_StreamCreateURL(const char *url, uint32_t offset,
                                                               uint32_t flags,
                                                               HostDownloadProc proc, void *user);
/* Only system HOST_FILE_SYSTEM_NOBUFFER is available. */
VARDEK_HOST_EXPORT HostStream VARDEK_CALL BASS_StreamCreateFileUser(uint32_t system,
                                                                    uint32_t flags,
                                                                    const HostFileProcs *procs,
                                                                    void *user);
/* Calls the plug-in's release, then closes the stream's file. */
VARDEK_HOST_EXPORT HostBool VARDEK_CALL BASS_StreamFree(HostStream stream);
/* A BASS_FILEPOS_* figure of the stream's file, or UINT64_MAX with
 * HOST_ERROR_NOTAVAIL when the mode does not apply to that kind of file. A
 * download that ended before the file's length (DOWNLOAD < END with
 * CONNECTED 0) has failed for good. */
VARDEK_HOST_EXPORT uint64_t VARDEK_CALL BASS_StreamGetFilePosition(HostStream stream,
                                                                   uint32_t mode);

/* ---- channels ---- */
/* Fills `buffer` with up to `length` bytes (whole output frames; OR in
 * BASS_DATA_FLOAT for floats). Returns the bytes written, or 0xFFFFFFFF with
 * HOST_ERROR_ENDED once the stream has ended — or, when it ended because its
 * file's source failed for good, with that failure's code and reason
 * (BASS_ErrorGetReason). */
VARDEK_HOST_EXPORT uint32_t VARDEK_CALL BASS_ChannelGetData(HostStream stream, void *buffer,
                                                            uint32_t length);
/* Bytes of output, or UINT64_MAX with the reason. */
VARDEK_HOST_EXPORT uint64_t VARDEK_CALL BASS_ChannelGetLength(HostStream stream, uint32_t mode);
VARDEK_HOST_EXPORT uint64_t VARDEK_CALL BASS_ChannelGetPosition(HostStream stream, uint32_t mode);
VARDEK_HOST_EXPORT HostBool VARDEK_CALL BASS_ChannelSetPosition(HostStream stream, uint64_t pos,
                                                                uint32_t mode);
/* The host fills every field (filename: the path or URL, null for memory and
 * user files, valid while the stream lives), then the plug-in completes it. */
VARDEK_HOST_EXPORT HostBool VARDEK_CALL BASS_ChannelGetInfo(HostStream stream,
                                                            HostChannelInfo *info);
/* The plug-in's tag block of `tags` type, or null with HOST_ERROR_NOTAVAIL. */
VARDEK_HOST_EXPORT const char *VARDEK_CALL BASS_ChannelGetTags(HostStream stream, uint32_t tags);
/* Seconds of output that `pos` bytes make, or a negative value for a bad handle. */
VARDEK_HOST_EXPORT double VARDEK_CALL BASS_ChannelBytes2Seconds(HostStream stream, uint64_t pos);

/* ---- diagnostics ---- */
/* Host files open right now (bound to a stream or not). */
VARDEK_HOST_EXPORT uint32_t VARDEK_CALL BASS_GetOpenFileCount(void);
/* Frames the update thread has handed to the output device since BASS_Init. */
VARDEK_HOST_EXPORT uint64_t VARDEK_CALL BASS_GetOutputFramesWritten(void);

/* ---- output: one device, mixed by one update thread (see output/) ---- */
/* Errors of the output calls, beside the HOST_ERROR_* codes. */
#define BASS_ERROR_DRIVER 3   /* the device could not be opened */
#define BASS_ERROR_FORMAT 6   /* the device refused the sample format */
#define BASS_ERROR_INIT 8     /* BASS_Init has not been called */
#define BASS_ERROR_ALREADY 14 /* already initialized, paused or playing */
#define BASS_ERROR_DEVICE 23  /* no such device */
#define BASS_ERROR_NOPLAY 24  /* the channel is not playing */

/* String option (BASS_SetConfigPtr): the ALSA PCM name that BASS_Init opens
 * for device -1, e.g. "default", "hw:0,0" or "file:FILE=out.raw,FORMAT=raw".
 * Null or empty = "default". Copied; read when BASS_Init runs. */
#define BASS_CONFIG_ALSA_DEVICE 0x10F00u

/* BASS_Init flags. Output is 16-bit stereo unless these say otherwise. */
#define BASS_DEVICE_MONO 0x2u        /* one output channel */
#define BASS_DEVICE_FLOAT 0x1000000u /* 32-bit float output */

typedef struct {
  const char *name;   /* a description ("Default ALSA device", the hint's text) */
  const char *driver; /* the ALSA PCM name it opens */
  uint32_t flags;     /* BASS_DEVICE_ENABLED | BASS_DEVICE_DEFAULT | BASS_DEVICE_INIT */
} BASS_DEVICEINFO;
#define BASS_DEVICE_ENABLED 1u
#define BASS_DEVICE_DEFAULT 2u
#define BASS_DEVICE_INIT 4u

/* Channel states (BASS_ChannelIsActive). */
#define BASS_ACTIVE_STOPPED 0u
#define BASS_ACTIVE_PLAYING 1u
#define BASS_ACTIVE_STALLED 2u /* playing, but the stream has no data yet (a slow URL) */
#define BASS_ACTIVE_PAUSED 3u

#define BASS_ATTRIB_VOL 2u /* volume, 0 = silent, 1 = as decoded (up to 10) */

/* Sync types; OR in BASS_SYNC_MIXTIME to be called when the update thread
 * mixes the event instead of when it is heard, and BASS_SYNC_ONETIME to be
 * removed after the first call. */
#define BASS_SYNC_POS 0u /* param: the byte position */
#define BASS_SYNC_END 2u /* the stream has ended */
#define BASS_SYNC_ONETIME 0x80000000u
#define BASS_SYNC_MIXTIME 0x40000000u
typedef uint32_t HostSync;
/* Called on the update thread. A mixtime END sync may start other channels:
 * they begin in the same update, right where this one ended (gapless). */
typedef void(VARDEK_CALL *SYNCPROC)(HostSync sync, uint32_t channel, uint32_t data, void *user);

/* Device -1 = the default (BASS_CONFIG_ALSA_DEVICE), 0 = no sound (the clock
 * runs, nothing is written), 1... = BASS_GetDeviceInfo's list. freq is the
 * output rate (0 = 44100); win and clsid are ignored. */
VARDEK_HOST_EXPORT HostBool VARDEK_CALL BASS_Init(int32_t device, uint32_t freq, uint32_t flags,
                                                  void *win, const void *clsid);
/* Stops every channel, closes the device and ends the update thread. */
VARDEK_HOST_EXPORT HostBool VARDEK_CALL BASS_Free(void);
/* The device BASS_Init opened, or 0xFFFFFFFF with BASS_ERROR_INIT. */
VARDEK_HOST_EXPORT uint32_t VARDEK_CALL BASS_GetDevice(void);
VARDEK_HOST_EXPORT HostBool VARDEK_CALL BASS_GetDeviceInfo(uint32_t device, BASS_DEVICEINFO *info);
VARDEK_HOST_EXPORT HostBool VARDEK_CALL BASS_SetConfigPtr(uint32_t option, const void *value);
VARDEK_HOST_EXPORT const void *VARDEK_CALL BASS_GetConfigPtr(uint32_t option);

/* restart != 0 plays from the start. A decode-only stream gives HOST_ERROR_DECODE. */
VARDEK_HOST_EXPORT HostBool VARDEK_CALL BASS_ChannelPlay(uint32_t handle, HostBool restart);
VARDEK_HOST_EXPORT HostBool VARDEK_CALL BASS_ChannelPause(uint32_t handle);
VARDEK_HOST_EXPORT HostBool VARDEK_CALL BASS_ChannelStop(uint32_t handle);
/* A decode-only stream reads as playing until GetData has reached its end. */
VARDEK_HOST_EXPORT uint32_t VARDEK_CALL BASS_ChannelIsActive(uint32_t handle);
VARDEK_HOST_EXPORT HostBool VARDEK_CALL BASS_ChannelSetAttribute(uint32_t handle, uint32_t attrib,
                                                                 float value);
VARDEK_HOST_EXPORT HostBool VARDEK_CALL BASS_ChannelGetAttribute(uint32_t handle, uint32_t attrib,
                                                                 float *value);
VARDEK_HOST_EXPORT HostSync VARDEK_CALL BASS_ChannelSetSync(uint32_t handle, uint32_t type,
                                                            uint64_t param, SYNCPROC proc,
                                                            void *user);
VARDEK_HOST_EXPORT HostBool VARDEK_CALL BASS_ChannelRemoveSync(uint32_t handle, HostSync sync);

#ifdef __cplusplus
}
#endif

#endif
