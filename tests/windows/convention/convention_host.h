/* Control of the convention host double (this suite's bass.dll): the table
 * `_` filled with explicitly __stdcall functions, calling every procedure the
 * plug-in or the application hands it (stream procedures, the record of
 * stream operations, file procedures) through CheckedCall. Counts the calls
 * of each table slot so that the suite can show every slot was crossed.
 * Single threaded; ConventionHost_Reset starts afresh. */
#ifndef VARDEK_CONVENTION_HOST_H
#define VARDEK_CONVENTION_HOST_H

#include <stdint.h>

#include "stdcall_abi.h"

#ifdef VARDEK_BUILDING_CONVENTION_HOST
#define CONVENTION_HOST_API __declspec(dllexport)
#else
#define CONVENTION_HOST_API __declspec(dllimport)
#endif

extern "C" {
CONVENTION_HOST_API void ConventionHost_Reset(void);
/* Makes `name` openable by FileOpen and FileOpenURL; bytes are borrowed. */
CONVENTION_HOST_API void ConventionHost_AddFile(const char *name, const void *data, uint32_t size);
/* Opens a name given to AddFile, as the host does before it offers the file
 * to a plug-in's creation procedure. */
CONVENTION_HOST_API stdabi::FileHandle ConventionHost_OpenFile(const char *name);
CONVENTION_HOST_API uint32_t ConventionHost_SlotCalls(uint32_t slot);
CONVENTION_HOST_API int32_t ConventionHost_LastError(void);
CONVENTION_HOST_API stdabi::ConfigHandler ConventionHost_ConfigHandler(void); /* null if none */
CONVENTION_HOST_API uint32_t ConventionHost_OpenFiles(void);

/* The host's side of a stream: pull `length` bytes through its procedure,
 * ask each query slot, move the position, and free it (release slot, then
 * the bound file is closed). */
CONVENTION_HOST_API uint32_t ConventionHost_Pull(stdabi::StreamHandle stream, void *buffer, uint32_t length);
CONVENTION_HOST_API uint64_t ConventionHost_Length(stdabi::StreamHandle stream);
CONVENTION_HOST_API const void *ConventionHost_Tags(stdabi::StreamHandle stream, uint32_t type);
CONVENTION_HOST_API int ConventionHost_Info(stdabi::StreamHandle stream, stdabi::ChannelInfo *info);
CONVENTION_HOST_API uint64_t ConventionHost_Seek(stdabi::StreamHandle stream, uint64_t position);
CONVENTION_HOST_API int ConventionHost_Free(stdabi::StreamHandle stream);
}

#endif
