/* CreateTakStream, LoadStreamFormat and ReleaseStream: what reaches the host
 * and the decoder library, flag masking, the shared StreamFunctions record,
 * and who owns what on every failure. */
#include <functional>

#include "core_fixture.h"
#include "stream/sample_delivery.h"
#include "stream/stream_queries.h"

namespace {

using StreamCreation = CoreTest;

// The four StreamInfo values are all different (24 bits, 6 channels, 12345 frames, 96000 Hz), so a
// field swapped in the record or in the CreateStream arguments shows up as a mismatch.
TEST_F(StreamCreation, RegistersTheStreamWithTheFileFormat) {
  info_ = StreamInfo(24, 6, 12345, 96000);
  DecoderDouble_SetInfo(&info_, 0);
  const HostStream stream = Create(0);
  ASSERT_NE(stream, 0u);

  HostDoubleCall call{};
  // CreateStream is expected to receive the sample rate, the channel count and the masked caller
  // flags, in that order; Create(0) makes the flags argument 0.
  ASSERT_TRUE(HostDouble_LastCall(HD_CREATE_STREAM, &call));
  EXPECT_EQ(call.args[0], 96000u);
  EXPECT_EQ(call.args[1], 6u);
  EXPECT_EQ(call.args[2], 0u);
  HostDoubleStream created{};
  ASSERT_TRUE(HostDouble_GetStream(stream, &created));
  // The stream must use the plug-in's proc and the single shared kTakStreamFunctions record, and
  // it must already be bound to the fixture's file.
  EXPECT_EQ(created.proc, &TakStreamProc);
  EXPECT_EQ(created.functions, &kTakStreamFunctions);
  EXPECT_EQ(created.boundFile, file_);

  // The instance is the TakStream record the plug-in filled. Each field is checked against the
  // decoder info set above.
  const TakStream *record = static_cast<TakStream *>(created.instance);
  EXPECT_EQ(record->file, file_);
  EXPECT_EQ(record->stream, stream);
  EXPECT_EQ(record->channels, 6);
  EXPECT_EQ(record->bits, 24);
  EXPECT_EQ(record->sampleRate, 96000);
  EXPECT_EQ(record->frames, 12345u);
  EXPECT_EQ(HostDouble_LastError(), HOST_OK);
}

TEST_F(StreamCreation, CallsTheHostInOrderAndReportsSuccessLast) {
  SetFormat(16, 2, 10);
  // A nonzero code is reported first, so HOST_OK at the end shows that creation reported success
  // over it.
  _.ReportError(99);
  OpenFile();
  const HostStream stream = Create(0);
  ASSERT_NE(stream, 0u);

  std::vector<uint32_t> slots;
  // File read, seek and position calls are skipped because their number depends on how the decoder
  // double reads. Only the order of the other host calls is compared.
  for (uint32_t i = 0; i < HostDouble_CallTotal(); ++i) {
    HostDoubleCall call{};
    HostDouble_GetCall(i, &call);
    if (call.slot != HD_FILE_READ && call.slot != HD_FILE_SEEK && call.slot != HD_FILE_POSITION)
      slots.push_back(call.slot);
  }
  // The stream is bound to the file only after CreateStream succeeds, and the success report comes
  // last, so no later call can overwrite it.
  const std::vector<uint32_t> expected = {HD_REPORT_ERROR, HD_FILE_OPEN, HD_FILE_GET_FLAGS,
                                          HD_CREATE_STREAM, HD_FILE_BIND_STREAM, HD_REPORT_ERROR};
  EXPECT_EQ(slots, expected);
  HostDoubleCall bind{};
  HostDouble_LastCall(HD_FILE_BIND_STREAM, &bind);
  EXPECT_EQ(bind.args[0], file_);
  EXPECT_EQ(bind.args[1], stream);
  EXPECT_EQ(HostDouble_LastError(), HOST_OK);
}

TEST_F(StreamCreation, OpensTheDecoderOverTheRecordWithOptions7And0) {
  SetFormat(16, 2, 10);
  const HostStream stream = Create(0);
  ASSERT_NE(stream, 0u);
  DecoderDoubleCreation creation{};
  ASSERT_TRUE(DecoderDouble_LastCreation(&creation));
  // The same TakStream record is the user pointer for the decoder's I/O and for its damage
  // callback.
  EXPECT_EQ(creation.ioUser, Record(stream));
  EXPECT_EQ(creation.damageUser, Record(stream));
  EXPECT_EQ(creation.options.cpu, 7);
  EXPECT_EQ(creation.options.flags, 0);
  ASSERT_NE(creation.onDamage, nullptr);
  // Calling the damage callback with a CRC error must not reach the host at all.
  const uint32_t callsBefore = HostDouble_CallTotal();
  creation.onDamage(creation.damageUser, TAK_DAMAGE_CRC, 0, 100);
  EXPECT_EQ(HostDouble_CallTotal(), callsBefore) << "the damage callback does nothing";
}

TEST_F(StreamCreation, SharedStreamFunctionsRecordHasTheSlotsInOrder) {
  // The slots are checked by position, so any reordering of the StreamFunctions fields fails here.
  // slot4 and slot8 through slot13 must stay null.
  const StreamFunctions &f = kTakStreamFunctions;
  EXPECT_EQ(f.flags, 0u);
  EXPECT_EQ(f.release, &ReleaseStream);
  EXPECT_EQ(f.length, &QueryLength);
  EXPECT_EQ(f.tags, &QueryTags);
  EXPECT_EQ(f.slot4, nullptr);
  EXPECT_EQ(f.info, &QueryInfo);
  EXPECT_EQ(f.checkPosition, &CheckPosition);
  EXPECT_EQ(f.applyPosition, &ApplyPosition);
  for (void *empty : {f.slot8, f.slot9, f.slot10, f.slot11, f.slot12, f.slot13}) EXPECT_EQ(empty, nullptr);
}

struct FlagCase {
  uint32_t given, toHost;
  bool floatOutput;
};

// Each FlagCase gives the caller's flags, the value expected both at the host and in the record,
// and whether the output is float.
class FlagMasking : public CoreTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(FlagMasking, PassesOnlyTheMaskedBits) {
  SetFormat(16, 2, 10);
  const HostStream stream = Create(GetParam().given);
  ASSERT_NE(stream, 0u);
  HostDoubleCall call{};
  HostDouble_LastCall(HD_CREATE_STREAM, &call);
  EXPECT_EQ(call.args[2], GetParam().toHost);
  EXPECT_EQ(Record(stream)->flags, GetParam().toHost);
  // SetFormat makes the stream stereo, so a float output frame is 2 × 4 = 8 bytes and a 16-bit one
  // is 2 × 2 = 4. For example, the 0x100 case expects 8.
  EXPECT_EQ(OutputFrameSize(Record(stream)), GetParam().floatOutput ? 8u : 4u);
}

// 0x3 and the top bit are removed entirely. All ones reduces to 0x3F24019C, which still contains
// 0x100, so that output is float. The fifth case lists bits that pass unchanged without 0x100, and
// the sixth lists bits that are all removed.
INSTANTIATE_TEST_SUITE_P(
    Flags, FlagMasking,
    ::testing::Values(FlagCase{0x3, 0, false}, FlagCase{0x100, 0x100, true},
                      FlagCase{0x80000000u, 0, false}, FlagCase{0xFFFFFFFFu, 0x3F24019Cu, true},
                      FlagCase{0x4 | 0x8 | 0x10 | 0x80 | 0x40000 | 0x200000 | 0x1000000 | 0x20000000,
                               0x4 | 0x8 | 0x10 | 0x80 | 0x40000 | 0x200000 | 0x1000000 | 0x20000000,
                               false},
                      FlagCase{0x1 | 0x2 | 0x20 | 0x40 | 0x200 | 0x80000 | 0x100000 | 0x800000 |
                                   0x40000000 | 0x80000000u,
                               0, false}));

// Each pass frees its stream and clears file_, so the next width does not reuse the file of a
// freed stream.
TEST_F(StreamCreation, AcceptsEveryConvertibleWidth) {
  for (int32_t bits : {8, 16, 24, 32}) {
    SetFormat(bits, 1, 10);
    const HostStream stream = Create(0);
    EXPECT_NE(stream, 0u) << bits << " bits";
    HostDouble_FreeStream(stream);
    file_ = 0;
  }
}

/* A failure before the stream is live: what is reported and who still owns
 * the file. */
struct FailureCase {
  const char *name;
  // Runs after SetFormat and before OpenFile to set up the failure under test.
  std::function<void()> arrange;
  int32_t error;           /* expected last error; kNoReport = none reported */
  bool decoderCreated;     /* tak_SSD_Create_FromStream was reached */
  bool createStreamCalled; /* the host was asked for a stream */
};
constexpr int32_t kNoReport = -1000;
// The code the host double's CreateStream fails with. It must reach the application unchanged.
constexpr int32_t kHostRefusal = 46;

class CreationFailure : public CoreTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CreationFailure, ReturnsZeroFreesEverythingAndLeavesTheFileOpen) {
  SetFormat(16, 2, 10);
  GetParam().arrange();
  OpenFile();
  // Reports are counted only after OpenFile, so the comparison sees only reports made inside
  // Create.
  const uint32_t reportsBefore = HostDouble_CallCount(HD_REPORT_ERROR);

  EXPECT_EQ(Create(0x100), 0u);
  EXPECT_EQ(HostDouble_LastError(), GetParam().error);
  // In these two cases the expected code does not come from the plug-in, so Create must make no
  // ReportError call at all.
  if (GetParam().error == kNoReport || GetParam().error == kHostRefusal) {
    EXPECT_EQ(HostDouble_CallCount(HD_REPORT_ERROR), reportsBefore) << "no code of its own";
  }
  DecoderDoubleCreation creation{};
  EXPECT_EQ(DecoderDouble_LastCreation(&creation) != 0, GetParam().decoderCreated);
  EXPECT_EQ(HostDouble_CallCount(HD_CREATE_STREAM), GetParam().createStreamCalled ? 1u : 0u);
  // On every failure the stream is never bound and the file is not closed. The caller still owns
  // it, and no decoder or heap block is left behind.
  EXPECT_EQ(HostDouble_CallCount(HD_FILE_BIND_STREAM), 0u);
  EXPECT_EQ(HostDouble_CallCount(HD_FILE_CLOSE), 0u);
  EXPECT_TRUE(FileStillOpen());
  EXPECT_EQ(DecoderDouble_LiveDecoders(), 0);
  EXPECT_EQ(TestHeap_LiveBlocks(), 0u);
}

// Makes the decoder double describe a 10-frame stream of the given width and channel count, with a
// success result.
void BadFormat(int32_t bits, int32_t channels) {
  static TakStreamInfo info;
  info = StreamInfo(bits, channels, 10);
  DecoderDouble_SetInfo(&info, 0);
}

// Only RefusedFile and NoMemoryForTheRecord fail before the decoder is created, the second on the
// first heap allocation. Widths 12, 7 and 0 and zero channels are rejected after the decoder
// reports its info. Only HostRefusesStream reaches CreateStream.
INSTANTIATE_TEST_SUITE_P(
    Failures, CreationFailure,
    ::testing::Values(
        FailureCase{"RefusedFile", [] { HostDouble_SetFileFlags(HOST_FILE_REFUSED); },
                    HOST_ERROR_FILEFORM, false, false},
        FailureCase{"NoDecoder", [] { DecoderDouble_SetCreate(DD_CREATE_NULL); }, kNoReport, true,
                    false},
        FailureCase{"InvalidDecoder", [] { DecoderDouble_SetCreate(DD_CREATE_INVALID); },
                    HOST_ERROR_FILEFORM, true, false},
        FailureCase{"NoStreamInfo",
                    [] {
                      static TakStreamInfo failing = StreamInfo(16, 2, 10);
                      DecoderDouble_SetInfo(&failing, TAK_RES_ERROR);
                    },
                    HOST_ERROR_FILEFORM, true, false},
        FailureCase{"TwelveBits", [] { BadFormat(12, 2); }, HOST_ERROR_FILEFORM, true, false},
        FailureCase{"SevenBits", [] { BadFormat(7, 2); }, HOST_ERROR_FILEFORM, true, false},
        FailureCase{"ZeroBits", [] { BadFormat(0, 2); }, HOST_ERROR_FILEFORM, true, false},
        FailureCase{"ZeroChannels", [] { BadFormat(16, 0); }, HOST_ERROR_FILEFORM, true, false},
        FailureCase{"HostRefusesStream", [] { HostDouble_FailCreateStream(kHostRefusal); },
                    kHostRefusal, true, true},
        FailureCase{"NoMemoryForTheRecord", [] { TestHeap_FailAt(1); }, HOST_ERROR_MEMORY, false,
                    false}),
    CaseName());

TEST_F(StreamCreation, RefusedFileAllocatesNothing) {
  // Another flag alongside HOST_FILE_REFUSED does not stop the refusal, and it happens before any
  // heap allocation.
  HostDouble_SetFileFlags(HOST_FILE_REFUSED | HOST_FILE_RESTRATE);
  EXPECT_EQ(Create(0), 0u);
  EXPECT_EQ(TestHeap_Allocations(), 0u);
}

TEST_F(StreamCreation, BadFormatIsRefusedBeforeAnyTagIsRead) {
  BadFormat(12, 2);
  EXPECT_EQ(Create(0), 0u);
  // An unsupported width must stop creation before any file read or any decoder operation counted
  // by the double.
  EXPECT_EQ(HostDouble_CallCount(HD_FILE_READ), 0u);
  EXPECT_EQ(DecoderDouble_OpCount(), 0u);
}

TEST_F(StreamCreation, ReleaseDestroysTheDecoderAndLeavesTheFileToTheHost) {
  SetFormat(16, 2, 10);
  const HostStream stream = Create(0);
  ASSERT_NE(stream, 0u);
  EXPECT_EQ(DecoderDouble_LiveDecoders(), 1);
  EXPECT_GT(TestHeap_LiveBlocks(), 0u);

  // Freeing through the host runs ReleaseStream. This destroys the decoder and frees every block,
  // but the file stays for the host to close.
  HostDouble_FreeStream(stream); /* calls the release slot */
  EXPECT_EQ(DecoderDouble_LiveDecoders(), 0);
  EXPECT_EQ(TestHeap_LiveBlocks(), 0u);
  EXPECT_EQ(HostDouble_CallCount(HD_FILE_CLOSE), 0u) << "the plug-in never closes the file";
}

}  // namespace
