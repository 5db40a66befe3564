/* Checking a local TAK file straight through the decoder library, without
 * the host or the plug-in: every frame decoded (the library checks each
 * frame's data CRC and reports damage through its callback), the PCM's MD5
 * compared with the stored one, the stated length compared with the data,
 * and metadata blocks that fail their CRC. `vardek test` prints the result;
 * `vardek info` asks only whether an MD5 is stored. Owns the decoder handle
 * and the file while a check runs. */
#ifndef VARDEK_FILE_CHECK_H
#define VARDEK_FILE_CHECK_H

#include <cstdint>
#include <string>
#include <vector>

struct DamagedFrame {
  int32_t reason;     /* TAK_DAMAGE_* */
  int64_t firstFrame; /* first sample frame (sample per channel) */
  int32_t frameCount;
};

struct FileCheck {
  bool opened = false;    /* the library could decode the file */
  int32_t rate = 0, channels = 0, bits = 0;
  int64_t frames = 0;       /* samples per channel the data holds */
  int64_t statedFrames = -1; /* as the stream information states, -1 unknown */
  bool hasMd5 = false;
  bool md5Matches = false;  /* valid after a full check */
  int32_t damagedBlocks = 0;
  uint32_t damagedTypes = 0;
  bool infoFromFrame = false;
  std::vector<DamagedFrame> damage;
};

/* Opens `path` with the decoder library and reads its report; with `decode`
 * also decodes every frame. False with the system's reason in `error` when
 * the file cannot be read; a file the library cannot decode gives true with
 * opened = false. */
bool CheckTakFile(const std::string &path, bool decode, FileCheck &check, std::string &error);

#endif
