/* The LIST/INFO chunk `vardek decode` puts between the WAV format chunk and
 * the samples, carrying the file's APEv2 tag as ffmpeg writes and reads RIFF
 * INFO: Title INAM, Artist IART, Album IPRD, Year ICRD, Comment ICMT, Track
 * IPRT, Genre IGNR, and the writing program as ISFT. Pure; decode_command
 * calls it with tag_reader's items. */
#ifndef VARDEK_WAV_INFO_CHUNK_H
#define VARDEK_WAV_INFO_CHUNK_H

#include <cstdint>
#include <string>
#include <vector>

#include "tag_reader.h"

/* The whole chunk ("LIST", size, "INFO", sub-chunks), each value ended by a
 * zero and padded to an even size; empty when there is nothing to carry (no
 * item and no `software`).
 * APEv2 keys match whatever their case; binary items and empty values are
 * left out, as are all but the first item of a key. */
std::vector<uint8_t> WavInfoChunk(const std::vector<TagItem> &apeItems, const std::string &software);

#endif
