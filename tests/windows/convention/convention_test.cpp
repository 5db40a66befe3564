/* The 32-bit calling conventions of vardek.dll, proven at run time: the real
 * DLL loaded beside this suite's bass.dll and tak_deco_lib.dll, whose every
 * slot is declared with an explicit __stdcall (stdcall_abi.h), never through
 * the plug-in's headers. Every call into the DLL (the exports, the creation
 * procedure, the configuration handler, the stream procedure, the record of
 * stream operations, DecoderIo, the damage callback) and every call into the
 * application's file procedures goes through CheckedCall, which logs any call
 * whose callee pops other than its declared type says; each test fails on
 * any such line. Calls the DLL makes into the doubles (the host's table, the
 * decoder operations) are seen through the balance of the DLL entry that
 * made them: vardek.dll keeps no frame pointer that could repair a stack
 * left off by a callee of another convention. */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "convention_decoder.h"
#include "convention_host.h"
#include "host_interface.h"
#include "stack_check.h"
#include "stdcall_abi.h"
#include "decoder_interface.h"

namespace {

/* The restated records have the plug-in's layout (conventions aside). */
#define SAME_SLOT(ours, theirs, field) \
  static_assert(offsetof(ours, field) == offsetof(theirs, field), #field)
SAME_SLOT(stdabi::StreamFunctions, StreamFunctions, release);
SAME_SLOT(stdabi::StreamFunctions, StreamFunctions, info);
SAME_SLOT(stdabi::StreamFunctions, StreamFunctions, applyPosition);
static_assert(sizeof(stdabi::StreamFunctions) == sizeof(StreamFunctions));
static_assert(sizeof(stdabi::HostTable) == sizeof(HostFunctions));
static_assert(offsetof(HostFunctions, FileRead) == stdabi::kFileRead * sizeof(void *));
static_assert(offsetof(HostFunctions, IntToFloat) == stdabi::kIntToFloat * sizeof(void *));
SAME_SLOT(stdabi::FileProcs, HostFileProcs, seek);
SAME_SLOT(stdabi::DecoderIo, DecoderIo, getLength);
SAME_SLOT(stdabi::ChannelInfo, HostChannelInfo, filename);
SAME_SLOT(stdabi::StreamInfo, TakStreamInfo, frames);
#undef SAME_SLOT

/* The source every stream plays: 16-bit stereo PCM to the decoder double. */
std::vector<uint8_t> SourceBytes() {
  std::vector<uint8_t> bytes(4 * 600);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 3);
  return bytes;
}
const std::vector<uint8_t> &Source() {
  static const std::vector<uint8_t> source = SourceBytes();
  return source;
}
constexpr char kName[] = "stack.tak";

/* The application's file procedures over Source(); user = read position. */
void __stdcall UserClose(void *) {}
uint64_t __stdcall UserLength(void *) { return Source().size(); }
uint32_t __stdcall UserRead(void *buffer, uint32_t length, void *user) {
  uint64_t &position = *static_cast<uint64_t *>(user);
  const uint64_t left = Source().size() - std::min<uint64_t>(position, Source().size());
  const uint32_t got = uint32_t(std::min<uint64_t>(length, left));
  std::memcpy(buffer, Source().data() + position, got);
  position += got;
  return got;
}
stdabi::Bool __stdcall UserSeek(uint64_t offset, void *user) {
  if (offset > Source().size()) return 0;
  *static_cast<uint64_t *>(user) = offset;
  return 1;
}
const stdabi::FileProcs kUserProcs = {UserClose, UserLength, UserRead, UserSeek};

enum class Opener { kMemory, kByName, kUrl, kUser, kPluginCreate };
struct OpenCase {
  const char *name;
  Opener opener;
  uint32_t flags;
};

const OpenCase kOpenCases[] = {
    {"Memory", Opener::kMemory, 0}, {"MemoryFloat", Opener::kMemory, 0x100}, {"Name", Opener::kByName, 0},
    {"Url", Opener::kUrl, 0}, {"UserProcedures", Opener::kUser, 0}, {"PluginCreate", Opener::kPluginCreate, 0}};

class ConventionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConventionHost_Reset();
    ConventionDecoder_Reset();
    ConventionHost_AddFile(kName, Source().data(), uint32_t(Source().size()));
    module_ = LoadLibraryA("vardek.dll");
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
    for (uint32_t i = 0; i < StackCheck_FaultCount(); ++i) ADD_FAILURE() << StackCheck_FaultText(i);
  }
  template <typename F>
  F Export(const char *name) {
    return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(module_, name)));
  }

  stdabi::StreamHandle OpenStream(const OpenCase &c) {
    switch (c.opener) {
      case Opener::kMemory:
        return CheckedCall("VARDEK_StreamCreateFile", Export<stdabi::CreateFile>("VARDEK_StreamCreateFile"),
                           1, static_cast<const void *>(Source().data()), 0u, uint32_t(Source().size()), c.flags);
      case Opener::kByName:
        return CheckedCall("VARDEK_StreamCreateFile", Export<stdabi::CreateFile>("VARDEK_StreamCreateFile"),
                           0, static_cast<const void *>(kName), 0u, 0u, c.flags);
      case Opener::kUrl:
        return CheckedCall("VARDEK_StreamCreateURL", Export<stdabi::CreateURL>("VARDEK_StreamCreateURL"),
                           kName, 0u, c.flags, stdabi::DownloadProc(nullptr), static_cast<void *>(nullptr));
      case Opener::kUser:
        return CheckedCall("VARDEK_StreamCreateFileUser",
                           Export<stdabi::CreateFileUser>("VARDEK_StreamCreateFileUser"), 0u, c.flags,
                           &kUserProcs, static_cast<void *>(&userPosition_));
      case Opener::kPluginCreate: {
        const auto entry = Export<stdabi::PluginEntry>("BASSplugin");
        const auto create = reinterpret_cast<stdabi::PluginCreate>(CheckedCall("BASSplugin", entry, 1u));
        return CheckedCall("BASSplugin(1) procedure", create, ConventionHost_OpenFile(kName), c.flags);
      }
    }
    return 0;
  }

  /* Opens a stream as `c` says and takes it through every slot of its
   * record to its release. */
  void RunStreamLife(const OpenCase &c) {
    const bool floats = c.flags & 0x100u;
    const stdabi::StreamHandle stream = OpenStream(c);
    ASSERT_NE(stream, 0u);

    /* The stream procedure, through ReadAudio and the damage callback (and
     * IntToFloat for float output): the source's samples come out. */
    const uint32_t frameBytes = floats ? 8 : 4;
    std::vector<uint8_t> out(4 * frameBytes);
    const auto expectFramesFrom = [&](uint64_t frame) {
      for (uint32_t i = 0; i < 2 * out.size() / frameBytes; ++i) {
        int16_t sample;
        std::memcpy(&sample, Source().data() + frame * 4 + 2 * i, 2);
        if (floats) {
          float got;
          std::memcpy(&got, out.data() + 4 * i, 4);
          EXPECT_FLOAT_EQ(got, sample / 32768.0f) << "frame " << frame << " sample " << i;
        } else {
          int16_t got;
          std::memcpy(&got, out.data() + 2 * i, 2);
          EXPECT_EQ(got, sample) << "frame " << frame << " sample " << i;
        }
      }
    };
    ASSERT_EQ(ConventionHost_Pull(stream, out.data(), uint32_t(out.size())), out.size());
    expectFramesFrom(0);

    /* The query slots. */
    EXPECT_EQ(ConventionHost_Length(stream), Source().size() / 4 * (floats ? 8 : 4));
    /* ID3v1 from the Title item: its text came through the seven arguments
     * of tak_APE_GetTextItemValueAsAnsi, a char among them. */
    const auto *id3v1 = static_cast<const char *>(ConventionHost_Tags(stream, 0));
    ASSERT_NE(id3v1, nullptr);
    EXPECT_EQ(std::string(id3v1, 3), "TAG");
    EXPECT_STREQ(std::string(id3v1 + 3, 30).c_str(), "Stack");
    EXPECT_NE(ConventionHost_Tags(stream, 1), nullptr); /* ID3v2 */
    stdabi::ChannelInfo info{};
    ASSERT_TRUE(ConventionHost_Info(stream, &info));
    EXPECT_EQ(info.ctype, 0x12000u);
    EXPECT_EQ(info.origres, 16u);

    /* Position: check and apply (64-bit arguments), then the bytes there. */
    const uint64_t frame = 100;
    EXPECT_EQ(ConventionHost_Seek(stream, frame * frameBytes), frame * frameBytes);
    ASSERT_EQ(ConventionHost_Pull(stream, out.data(), uint32_t(out.size())), out.size());
    expectFramesFrom(frame);

    ASSERT_TRUE(ConventionHost_Free(stream));
    EXPECT_EQ(ConventionDecoder_LiveDecoders(), 0);
    EXPECT_EQ(ConventionHost_OpenFiles(), 0u);
  }

  HMODULE module_ = nullptr;
  uint64_t userPosition_ = 0;
};

// ---- the entry and the configuration handler ----

TEST_F(ConventionTest, EntryFacesAndConfigurationHandler) {
  const auto entry = Export<stdabi::PluginEntry>("BASSplugin");
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(CheckedCall("BASSplugin", entry, 0u), nullptr);
  EXPECT_NE(CheckedCall("BASSplugin", entry, 1u), nullptr);
  EXPECT_EQ(CheckedCall("BASSplugin", entry, 2u), nullptr);

  const stdabi::ConfigHandler handler = ConventionHost_ConfigHandler();
  ASSERT_NE(handler, nullptr);
  for (uint32_t option : {0x11000u, 0x11001u}) {
    uint32_t value = 0;
    ASSERT_TRUE(CheckedCall("ConfigHandler", handler, option, 0u, static_cast<void *>(&value))) << option;
    const uint32_t changed = value + 1;
    value = changed;
    ASSERT_TRUE(CheckedCall("ConfigHandler", handler, option, 1u, static_cast<void *>(&value)));
    value = 0;
    CheckedCall("ConfigHandler", handler, option, 0u, static_cast<void *>(&value));
    EXPECT_EQ(value, changed) << option;
  }
}

// ---- a stream's life, from each way of opening it ----


class StreamLifeTest : public ConventionTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(StreamLifeTest, EveryStreamSlotAnswersWithTheStackIntact) { RunStreamLife(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Openers, StreamLifeTest,
    ::testing::ValuesIn(kOpenCases),
    [](const ::testing::TestParamInfo<OpenCase> &param) { return std::string(param.param.name); });

// ---- a refused source ----

TEST_F(ConventionTest, RefusedSourceIsClosedAgain) {
  ConventionDecoder_FailCreate(1);
  const auto create = Export<stdabi::CreateFileUser>("VARDEK_StreamCreateFileUser");
  EXPECT_EQ(CheckedCall("VARDEK_StreamCreateFileUser", create, 0u, 0u, &kUserProcs,
                        static_cast<void *>(&userPosition_)),
            0u);
  EXPECT_EQ(ConventionHost_SlotCalls(stdabi::kFileClose), 1u);
  EXPECT_EQ(ConventionHost_OpenFiles(), 0u);
}

// ---- every slot of every record was crossed ----

TEST_F(ConventionTest, TheSuiteCrossesEverySlotOfEveryRecord) {
  for (const OpenCase &c : kOpenCases) RunStreamLife(c);
  ConventionDecoder_FailCreate(1);
  EXPECT_EQ(OpenStream(kOpenCases[0]), 0u);
  for (stdabi::HostSlot slot : {stdabi::kReportError, stdabi::kRegisterConfigHandler, stdabi::kCreateStream,
                             stdabi::kFileOpen, stdabi::kFileOpenURL, stdabi::kFileOpenUser, stdabi::kFileClose,
                             stdabi::kFileBindStream, stdabi::kFileGetFlags, stdabi::kFileRead, stdabi::kFileSeek,
                             stdabi::kFilePosition, stdabi::kIntToFloat})
    EXPECT_GT(ConventionHost_SlotCalls(slot), 0u) << "host slot " << int(slot);
  for (uint32_t op = 0; op <= kDecoderOps; ++op)
    EXPECT_GT(ConventionDecoder_Calls(op), 0u) << "decoder operation " << op;
}

}  // namespace
