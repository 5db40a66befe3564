/* The convention host double (see convention_host.h): this suite's bass.dll.
 * Owns its file and stream lists and the slot counters; file bytes are
 * borrowed from the test program. Every function the plug-in reaches through
 * `_` is declared here with an explicit __stdcall, never through the
 * plug-in's headers. Also carries the stack check (stack_check.cpp). */
#define VARDEK_BUILDING_CONVENTION_HOST
#include "convention_host.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "stack_check.h"

namespace {

// Either borrowed memory (data, size) or the application's procedures (procs, user); a non-null
// procs selects the procedures in FileRead, FileSeek and CloseFile, and position moves on every
// read either way.
struct File {
  const uint8_t *data = nullptr;
  uint64_t size = 0, position = 0;
  const stdabi::FileProcs *procs = nullptr;
  void *user = nullptr;
};

// What CreateStream was given; file stays 0 until FileBindStream, and ConventionHost_Free closes
// whatever file is bound then.
struct Stream {
  stdabi::StreamProc proc;
  void *instance;
  const stdabi::StreamFunctions *functions;
  stdabi::FileHandle file = 0;
};

// Files and streams draw handles from the one counter `next`, starting at 0x100, so no handle is 0
// (the failure value) and no file handle equals a stream handle. calls is indexed by slot number;
// lastError stays -1000 until the plug-in reports something.
struct State {
  std::map<std::string, std::pair<const uint8_t *, uint32_t>> names;
  std::map<stdabi::FileHandle, File> files;
  std::map<stdabi::StreamHandle, Stream> streams;
  uint32_t calls[27] = {};
  int32_t lastError = -1000;
  stdabi::ConfigHandler handler = nullptr;
  uint32_t next = 0x100;
};

State &S() {
  static State state;
  return state;
}

File *Find(stdabi::FileHandle file) {
  auto it = S().files.find(file);
  return it == S().files.end() ? nullptr : &it->second;
}

Stream *FindStream(stdabi::StreamHandle stream) {
  auto it = S().streams.find(stream);
  return it == S().streams.end() ? nullptr : &it->second;
}

// Stores the file under the current counter value, then advances the counter.
stdabi::FileHandle Open(const File &file) {
  S().files[S().next] = file;
  return S().next++;
}

void __stdcall ReportError(int32_t code) {
  ++S().calls[stdabi::kReportError];
  S().lastError = code;
}

// Only mode 0 keeps the handler; any other mode clears it.
void __stdcall RegisterConfigHandler(stdabi::ConfigHandler handler, uint32_t mode) {
  ++S().calls[stdabi::kRegisterConfigHandler];
  S().handler = mode == 0 ? handler : nullptr;
}

stdabi::StreamHandle __stdcall CreateStream(uint32_t, uint32_t, uint32_t, stdabi::StreamProc proc,
                                         void *instance, const stdabi::StreamFunctions *functions) {
  ++S().calls[stdabi::kCreateStream];
  S().streams[S().next] = {proc, instance, functions, 0};
  return S().next++;
}

/* A named file (mem 0) or a block of memory, from `offset` for `length`
 * bytes (0 = to the end). */
stdabi::FileHandle OpenSource(stdabi::Bool mem, const void *file, uint64_t offset, uint64_t length) {
  // For memory, size is offset plus length, so opened.size comes out as length; for a name the
  // registered size is used, e.g. 2400 bytes from offset 100 with length 0 gives a 2300-byte file.
  const uint8_t *data = static_cast<const uint8_t *>(file);
  uint64_t size = offset + length;
  if (!mem) {
    auto it = S().names.find(static_cast<const char *>(file));
    if (it == S().names.end()) return 0;
    data = it->second.first, size = it->second.second;
  }
  // An offset past the end fails with handle 0; an offset equal to the size opens an empty file.
  if (offset > size) return 0;
  File opened;
  opened.data = data + offset;
  opened.size = length ? std::min(length, size - offset) : size - offset;
  return Open(opened);
}

stdabi::FileHandle __stdcall FileOpen(stdabi::Bool mem, const void *file, uint64_t offset, uint64_t length,
                                   uint32_t, uint32_t) {
  ++S().calls[stdabi::kFileOpen];
  return OpenSource(mem, file, offset, length);
}

// The URL is looked up as a registered name; the download procedure is never called.
stdabi::FileHandle __stdcall FileOpenURL(const char *url, uint32_t offset, uint32_t, stdabi::DownloadProc,
                                      void *, uint32_t) {
  ++S().calls[stdabi::kFileOpenURL];
  return OpenSource(0, url, offset, 0);
}

// The length procedure is asked once, here; FileSeek bounds every later seek by that answer.
stdabi::FileHandle __stdcall FileOpenUser(uint32_t, uint32_t, const stdabi::FileProcs *procs, void *user,
                                       uint32_t) {
  ++S().calls[stdabi::kFileOpenUser];
  File opened;
  opened.procs = procs;
  opened.user = user;
  opened.size = CheckedCall("FileProcs.length", procs->length, user);
  return Open(opened);
}

/* Closes a file, through the caller's close procedure for FileOpenUser. */
void CloseFile(stdabi::FileHandle file) {
  File *open = Find(file);
  if (!open) return;
  if (open->procs) CheckedCall("FileProcs.close", open->procs->close, open->user);
  S().files.erase(file);
}

void __stdcall FileClose(stdabi::FileHandle file) {
  ++S().calls[stdabi::kFileClose];
  CloseFile(file);
}

// Fails unless both handles exist; binding again replaces the earlier file.
stdabi::Bool __stdcall FileBindStream(stdabi::FileHandle file, stdabi::StreamHandle stream) {
  ++S().calls[stdabi::kFileBindStream];
  Stream *bound = FindStream(stream);
  if (!Find(file) || !bound) return 0;
  bound->file = file;
  return 1;
}

uint32_t __stdcall FileGetFlags(stdabi::FileHandle) {
  ++S().calls[stdabi::kFileGetFlags];
  return 0;
}

// Memory reads are clamped to what is left: size 2400, position 2396, count 8 copies 4 bytes and
// leaves position at 2400.
uint32_t __stdcall FileRead(stdabi::FileHandle file, void *buffer, uint32_t count) {
  ++S().calls[stdabi::kFileRead];
  File *open = Find(file);
  if (!open) return 0;
  uint32_t got;
  if (open->procs) {
    got = CheckedCall("FileProcs.read", open->procs->read, buffer, count, open->user);
  } else {
    got = uint32_t(std::min<uint64_t>(open->position < open->size ? open->size - open->position : 0, count));
    if (got) std::memcpy(buffer, open->data + open->position, got);
  }
  open->position += got;
  return got;
}

// Seeking to exactly the size is allowed; when the application's seek procedure refuses, the
// position stays where it was.
stdabi::Bool __stdcall FileSeek(stdabi::FileHandle file, uint64_t offset) {
  ++S().calls[stdabi::kFileSeek];
  File *open = Find(file);
  if (!open || offset > open->size) return 0;
  if (open->procs && !CheckedCall("FileProcs.seek", open->procs->seek, offset, open->user)) return 0;
  open->position = offset;
  return 1;
}

// Mode 0 gives the position, any other mode the size; an unknown handle gives all ones.
uint64_t __stdcall FilePosition(stdabi::FileHandle file, uint32_t mode) {
  ++S().calls[stdabi::kFilePosition];
  File *open = Find(file);
  if (!open) return ~uint64_t(0);
  return mode == 0 ? open->position : open->size;
}

// Each sample is `bytes` wide and little-endian; the left then right shift sign-extends it, and
// the division scales by half its range, e.g. two bytes 00 80 give -32768 and so -1.0.
void __stdcall IntToFloat(const void *samples, float *out, uint32_t count, uint32_t bytes) {
  ++S().calls[stdabi::kIntToFloat];
  const uint8_t *in = static_cast<const uint8_t *>(samples);
  for (uint32_t i = 0; i < count; ++i, in += bytes) {
    int32_t value = 0;
    std::memcpy(&value, in, bytes);
    const uint32_t shift = 32 - 8 * bytes;
    out[i] = float(int32_t(uint32_t(value) << shift) >> shift) / float(1u << (8 * bytes - 1));
  }
}

/* The used slots, by number; the others stay null. */
stdabi::HostTable MakeTable() {
  // Zero-initialised so unused slots stay null; put stores each function, cast to void pointer, at
  // its slot number.
  stdabi::HostTable table{};
  const auto put = [&table](stdabi::HostSlot slot, auto function) {
    table.slot[slot] = reinterpret_cast<void *>(function);
  };
  put(stdabi::kReportError, &ReportError);
  put(stdabi::kRegisterConfigHandler, &RegisterConfigHandler);
  put(stdabi::kCreateStream, &CreateStream);
  put(stdabi::kFileOpen, &FileOpen);
  put(stdabi::kFileOpenURL, &FileOpenURL);
  put(stdabi::kFileOpenUser, &FileOpenUser);
  put(stdabi::kFileClose, &FileClose);
  put(stdabi::kFileBindStream, &FileBindStream);
  put(stdabi::kFileGetFlags, &FileGetFlags);
  put(stdabi::kFileRead, &FileRead);
  put(stdabi::kFileSeek, &FileSeek);
  put(stdabi::kFilePosition, &FilePosition);
  put(stdabi::kIntToFloat, &IntToFloat);
  return table;
}

}  // namespace

extern "C" {

// Exported as data under the name `_`, filled by dynamic initialisation when the DLL loads.
__declspec(dllexport) extern const stdabi::HostTable _ = MakeTable();

__declspec(dllexport) uint32_t __stdcall BASS_GetVersion(void) { return 0x02040000u; }

// Also forgets every name given to AddFile and restarts the handle counter, so SetUp registers the
// file again after each reset.
void ConventionHost_Reset(void) {
  S() = State{};
  StackCheck_Clear();
}
// Unlike FileOpen, this is not counted among the slot calls.
stdabi::FileHandle ConventionHost_OpenFile(const char *name) { return OpenSource(0, name, 0, 0); }
void ConventionHost_AddFile(const char *name, const void *data, uint32_t size) {
  S().names[name] = {static_cast<const uint8_t *>(data), size};
}
// A slot number of 27 or more counts as never called.
uint32_t ConventionHost_SlotCalls(uint32_t slot) { return slot < 27 ? S().calls[slot] : 0; }
int32_t ConventionHost_LastError(void) { return S().lastError; }
stdabi::ConfigHandler ConventionHost_ConfigHandler(void) { return S().handler; }
uint32_t ConventionHost_OpenFiles(void) { return uint32_t(S().files.size()); }

uint32_t ConventionHost_Pull(stdabi::StreamHandle stream, void *buffer, uint32_t length) {
  Stream *s = FindStream(stream);
  return s ? CheckedCall("StreamProc", s->proc, stream, buffer, length, s->instance) : 0;
}
uint64_t ConventionHost_Length(stdabi::StreamHandle stream) {
  Stream *s = FindStream(stream);
  return s ? CheckedCall("StreamFunctions.length", s->functions->length, s->instance, 0u) : 0;
}
const void *ConventionHost_Tags(stdabi::StreamHandle stream, uint32_t type) {
  Stream *s = FindStream(stream);
  return s ? CheckedCall("StreamFunctions.tags", s->functions->tags, s->instance, type) : nullptr;
}
int ConventionHost_Info(stdabi::StreamHandle stream, stdabi::ChannelInfo *info) {
  Stream *s = FindStream(stream);
  if (!s) return 0;
  CheckedCall("StreamFunctions.info", s->functions->info, s->instance, info);
  return 1;
}
uint64_t ConventionHost_Seek(stdabi::StreamHandle stream, uint64_t position) {
  Stream *s = FindStream(stream);
  // applyPosition runs only when checkPosition accepts; otherwise, as for an unknown stream, the
  // result is all ones.
  if (!s || !CheckedCall("StreamFunctions.checkPosition", s->functions->checkPosition, s->instance,
                         position, 0u))
    return ~uint64_t(0);
  return CheckedCall("StreamFunctions.applyPosition", s->functions->applyPosition, s->instance,
                     position, 0u);
}
// The record is copied and erased before release runs, then the bound file is closed, through its
// close procedure for a file opened on procedures.
int ConventionHost_Free(stdabi::StreamHandle stream) {
  Stream *s = FindStream(stream);
  if (!s) return 0;
  const Stream freed = *s;
  S().streams.erase(stream);
  if (freed.functions->release) CheckedCall("StreamFunctions.release", freed.functions->release, freed.instance);
  if (freed.file) CloseFile(freed.file);
  return 1;
}

}  // extern "C"
