/* What the TAK decoder library itself says about the input, beside what the
 * host reports: the source's real bit depth, rate and channels, its length in
 * samples, whether the file stores an MD5 of its audio, and the file's size.
 * info_command calls ReadSourceFacts after the host has opened the stream;
 * the decoder is opened on its own over the same bytes (the file again, or
 * the StreamSource's memory copy) and destroyed before returning. URLs are
 * not read a second time: their facts stay unknown. */
#ifndef VARDEK_SOURCE_FACTS_H
#define VARDEK_SOURCE_FACTS_H

#include <cstdint>
#include <string>

#include "decoder_interface.h"
#include "stream_source.h"

struct SourceFacts {
  bool known = false;     /* false for URLs, or when the library refused the bytes */
  TakStreamInfo info{};   /* from tak_SSD_GetStreamInfo */
  bool md5Stored = false; /* the container holds an MD5 metadata block */
  uint64_t fileBytes = 0; /* 0 when unknown */
};

/* Fills `facts` for `input` as `source` opened it. False only when a local
 * file cannot be read; a stream the library does not take leaves known false. */
bool ReadSourceFacts(const std::string &input, const StreamSource &source, SourceFacts &facts,
                     std::string &error);

#endif
