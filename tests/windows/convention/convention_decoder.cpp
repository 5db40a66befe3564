/* The convention decoder double (see convention_decoder.h): this suite's
 * tak_deco_lib.dll. Each decoder owns a copy of its source's bytes; the
 * counters are global. Every operation is declared here with an explicit
 * __stdcall and exported under its plain name, never through the plug-in's
 * headers; every call back into the plug-in goes through CheckedCall. */
#define VARDEK_BUILDING_CONVENTION_DECODER
#include "convention_decoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "stack_check.h"
#include "stdcall_abi.h"

namespace {

struct Decoder {
  std::vector<uint8_t> bytes;
  int64_t frame = 0;
  stdabi::DamageCallback onDamage;
  void *damageUser;
};
struct Tag {
  int unused;
};

constexpr int32_t kFrameBytes = 4; /* 16-bit stereo */
constexpr char kKey[] = "Title";
constexpr char kValue[] = "Stack";

struct State {
  uint32_t calls[kDecoderOps + 1] = {};
  int failCreate = 0;
  int32_t live = 0;
};

State &S() {
  static State state;
  return state;
}

Tag g_tag;

/* Reads the whole source through the plug-in's I/O record, asking every
 * slot once at least; false if the record refuses to read or seek. */
bool ReadSource(const stdabi::DecoderIo *io, void *user, std::vector<uint8_t> &bytes) {
  if (!CheckedCall("DecoderIo.canRead", io->canRead, user)) return false;
  if (!CheckedCall("DecoderIo.canSeek", io->canSeek, user)) return false;
  /* Writing is never offered to a decoder; the answers do not matter. */
  int32_t written = 0;
  CheckedCall("DecoderIo.canWrite", io->canWrite, user);
  CheckedCall("DecoderIo.write", io->write, user, static_cast<const void *>(nullptr), 0, &written);
  CheckedCall("DecoderIo.flush", io->flush, user);
  CheckedCall("DecoderIo.truncate", io->truncate, user);
  int64_t length = 0;
  if (!CheckedCall("DecoderIo.getLength", io->getLength, user, &length) || length < 0) return false;
  if (!CheckedCall("DecoderIo.seek", io->seek, user, int64_t(0))) return false;
  bytes.resize(size_t(length));
  int32_t got = 0;
  return CheckedCall("DecoderIo.read", io->read, user, static_cast<void *>(bytes.data()),
                     int32_t(length), &got) && got == int32_t(length);
}

}  // namespace

extern "C" {

__declspec(dllexport) Decoder *__stdcall tak_SSD_Create_FromStream(
    const stdabi::DecoderIo *io, void *ioUser, const stdabi::DecoderOptions *, stdabi::DamageCallback onDamage,
    void *damageUser) {
  ++S().calls[kCreate];
  if (S().failCreate) return nullptr;
  Decoder *decoder = new Decoder{{}, 0, onDamage, damageUser};
  if (!ReadSource(io, ioUser, decoder->bytes)) {
    delete decoder;
    return nullptr;
  }
  ++S().live;
  return decoder;
}

__declspec(dllexport) int32_t __stdcall tak_SSD_Valid(Decoder *) {
  ++S().calls[kValid];
  return 1;
}

__declspec(dllexport) int32_t __stdcall tak_SSD_GetStreamInfo(Decoder *decoder, stdabi::StreamInfo *info) {
  ++S().calls[kGetStreamInfo];
  *info = {44100, 16, 2, 4096, int64_t(decoder->bytes.size() / kFrameBytes)};
  return 0;
}

__declspec(dllexport) int32_t __stdcall tak_SSD_ReadAudio(Decoder *decoder, void *buffer,
                                                          int32_t framesWanted, int32_t *framesRead) {
  ++S().calls[kReadAudio];
  const int64_t frames = int64_t(decoder->bytes.size() / kFrameBytes);
  const int32_t got = int32_t(std::clamp<int64_t>(frames - decoder->frame, 0, framesWanted));
  if (got > 0) {
    ++S().calls[kDamageReports];
    CheckedCall("DamageCallback", decoder->onDamage, decoder->damageUser, int32_t(1), decoder->frame,
                int32_t(1));
    std::memcpy(buffer, decoder->bytes.data() + decoder->frame * kFrameBytes, size_t(got) * kFrameBytes);
  }
  decoder->frame += got;
  *framesRead = got;
  return 0;
}

__declspec(dllexport) int32_t __stdcall tak_SSD_Seek(Decoder *decoder, int64_t frame) {
  ++S().calls[kSeek];
  decoder->frame = frame;
  return 0;
}

__declspec(dllexport) void __stdcall tak_SSD_Destroy(Decoder *decoder) {
  ++S().calls[kDestroy];
  --S().live;
  delete decoder;
}

__declspec(dllexport) Tag *__stdcall tak_SSD_GetAPEv2Tag(Decoder *) {
  ++S().calls[kGetTag];
  return &g_tag;
}

__declspec(dllexport) int32_t __stdcall tak_APE_Valid(Tag *tag) {
  ++S().calls[kApeValid];
  return tag == &g_tag;
}

__declspec(dllexport) int32_t __stdcall tak_APE_GetItemNum(Tag *) {
  ++S().calls[kApeItemNum];
  return 1;
}

/* Writes `text` (with its zero) as far as capacity allows; 0 or -3 (short). */
int32_t CopyText(const char *text, char *buffer, int32_t capacity, int32_t *length) {
  const int32_t size = int32_t(std::strlen(text)) + 1;
  if (length) *length = size;
  if (!buffer || capacity <= 0) return capacity ? -3 : 0;
  std::memcpy(buffer, text, size_t(std::min(size, capacity)));
  buffer[std::min(size, capacity) - 1] = 0;
  return size <= capacity ? 0 : -3;
}

__declspec(dllexport) int32_t __stdcall tak_APE_GetItemKey(Tag *, int32_t index, char *key,
                                                           int32_t capacity, int32_t *keyLength) {
  ++S().calls[kApeItemKey];
  if (index != 0) return -1;
  const int32_t result = CopyText(kKey, key, capacity, keyLength);
  if (keyLength) *keyLength -= 1; /* the key length leaves out the zero */
  return result;
}

__declspec(dllexport) int32_t __stdcall tak_APE_GetItemValue(Tag *, int32_t index, void *buffer,
                                                             int32_t capacity, int32_t *size) {
  ++S().calls[kApeItemValue];
  if (index != 0) return -1;
  const int32_t bytes = int32_t(sizeof kValue) - 1;
  if (size) *size = bytes;
  if (buffer) std::memcpy(buffer, kValue, size_t(std::min(bytes, capacity)));
  return capacity >= bytes || !buffer ? 0 : -3;
}

__declspec(dllexport) int32_t __stdcall tak_APE_GetTextItemValueAsAnsi(
    Tag *, int32_t index, int32_t, char, char *buffer, int32_t capacity, int32_t *length) {
  ++S().calls[kApeText];
  if (index != 0) return -1;
  return CopyText(kValue, buffer, capacity, length);
}

void ConventionDecoder_Reset(void) { S() = State{}; }
void ConventionDecoder_FailCreate(int fail) { S().failCreate = fail; }
uint32_t ConventionDecoder_Calls(uint32_t op) { return op <= kDecoderOps ? S().calls[op] : 0; }
int32_t ConventionDecoder_LiveDecoders(void) { return S().live; }

}  // extern "C"
