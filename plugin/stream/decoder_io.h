/* The decoder's view of the host file: the DecoderIo record that
 * CreateTakStream hands to tak_SSD_Create_FromStream, with the TakStream as
 * its user value. Reads, seeks and the length go to the host's file layer
 * through the record's `file`; the decoder never writes. */
#ifndef VARDEK_DECODER_IO_H
#define VARDEK_DECODER_IO_H

#include "decoder_interface.h"

/* Shared by every stream and never changes; each decoder borrows it for its
 * whole life. */
extern const DecoderIo kDecoderIo;

#endif
