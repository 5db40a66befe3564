/* Every way of opening a TAK file gives the same bytes — a file, a memory
 * block (also as a region inside a larger block), the caller's procedures,
 * and the plug-in's own exported constructors — and a file that is not TAK
 * gives error 41 with no host file left open and the caller's file closed. */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "integration_support.h"
#include "memory_file.h"

namespace {
using DirectFile = HostStream(VARDEK_CALL *)(HostBool, const void *, uint32_t, uint32_t, uint32_t);
using DirectUser = HostStream(VARDEK_CALL *)(uint32_t, uint32_t, const HostFileProcs *, void *);


// Finds an exported function of the plug-in that is already loaded: RTLD_NOLOAD never loads the
// library, so a null result means either the plug-in is not loaded or it lacks the symbol.
template <typename T> T Export(const char *name) {
  void *library = dlopen(VARDEK_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
  T proc = library ? reinterpret_cast<T>(dlsym(library, name)) : nullptr;
  // dlclose only drops the reference this dlopen added, so the earlier load keeps the library
  // mapped and the returned pointer usable.
  if (library) dlclose(library);
  return proc;
}

class ChainOpen : public testing::Test {
 protected:
  // One TAK file is written for the whole suite; each test reads it and its PCM WAV companion but
  // never changes them.
  static void SetUpTestSuite() {
    ASSERT_NE(LoadRealPlugin(), 0u);
    tak = new TakFile(WriteTak("opens", "seconds=1,rate=32000,channels=2,bits=16,seed=9", "--tag Title=x"));
  }
  static void TearDownTestSuite() { delete tak; }
  // Every test must leave the host with no file open, including after refused opens.
  void TearDown() override { EXPECT_EQ(BASS_GetOpenFileCount(), 0u); }
  static TakFile *tak;
};
TakFile *ChainOpen::tak = nullptr;

// Frees the stream after reading it to the end; a zero stream is reported with the host's error
// code and yields empty bytes.
Bytes DecodeAndFree(HostStream stream) {
  EXPECT_NE(stream, 0u) << "host error " << BASS_ErrorGetCode();
  if (!stream) return {};
  Bytes all = ReadAll(stream);
  BASS_StreamFree(stream);
  return all;
}

TEST_F(ChainOpen, EveryWayGivesTheSameBytes) {
  Bytes file = ReadBytes(tak->path);
  // The file sits at offset 77 with 0xCD filler on both sides, so reading even one byte outside
  // the 77..77+size region would change the decoded output.
  Bytes padded(77 + file.size() + 50, 0xCD); /* bytes around the region must stay unseen */
  std::copy(file.begin(), file.end(), padded.begin() + 77);
  // Separate user files let each path's close be counted on its own: each must be closed exactly
  // once, when its stream is freed.
  MemoryFile hostUser{&file}, directUser{&file};
  auto directFile = Export<DirectFile>("VARDEK_StreamCreateFile");
  auto directUserCreate = Export<DirectUser>("VARDEK_StreamCreateFileUser");
  ASSERT_TRUE(directFile && directUserCreate);

  Bytes reference = DecodeAndFree(BASS_StreamCreateFile(0, tak->path.c_str(), 0, 0, 0));
  ASSERT_FALSE(reference.empty());
  // All seven streams are created before any is decoded, so they are open together while the loop
  // below reads them.
  const struct { const char *way; HostStream stream; } ways[] = {
      {"memory", BASS_StreamCreateFile(1, file.data(), 0, file.size(), 0)},
      {"memory region", BASS_StreamCreateFile(1, padded.data(), 77, file.size(), 0)},
      {"file region", BASS_StreamCreateFile(0, tak->path.c_str(), 0, file.size(), 0)},
      {"user", BASS_StreamCreateFileUser(HOST_FILE_SYSTEM_NOBUFFER, 0, &kMemoryFileProcs, &hostUser)},
      {"direct file", directFile(0, tak->path.c_str(), 0, 0, 0)},
      {"direct memory", directFile(1, file.data(), 0, uint32_t(file.size()), 0)},
      {"direct user", directUserCreate(HOST_FILE_SYSTEM_NOBUFFER, 0, &kMemoryFileProcs, &directUser)},
  };
  for (const auto &way : ways) EXPECT_TRUE(DecodeAndFree(way.stream) == reference) << way.way;
  EXPECT_EQ(hostUser.closes, 1);
  EXPECT_EQ(directUser.closes, 1);
}

TEST_F(ChainOpen, StreamsOnSeveralThreadsDecodeAtOnce) {
  Bytes reference = DecodeAndFree(BASS_StreamCreateFile(0, tak->path.c_str(), 0, 0, 0));
  // int rather than bool, because elements of std::vector<bool> share storage and writes to them
  // from concurrent threads would race.
  std::vector<int> same(4, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < same.size(); ++t)
    threads.emplace_back([&, t] {
      HostStream stream = BASS_StreamCreateFile(0, tak->path.c_str(), 0, 0, 0);
      // Each thread passes a different value to ReadAll (4000, 4400, 4800, 5200), yet all must
      // match the single-threaded reference.
      same[t] = stream && ReadAll(stream, uint32_t(4000 + 400 * t)) == reference;
      BASS_StreamFree(stream);
    });
  for (std::thread &thread : threads) thread.join();
  for (size_t t = 0; t < same.size(); ++t) EXPECT_TRUE(same[t]) << "thread " << t;
}

TEST_F(ChainOpen, NonTakFileIsRefusedWithFileFormAndLeftClosed) {
  Bytes wav = ReadBytes(tak->pcmWav);
  MemoryFile user{&wav};
  const struct { const char *way; HostStream stream; } ways[] = {
      {"file", BASS_StreamCreateFile(0, tak->pcmWav.c_str(), 0, 0, 0)},
      {"memory", BASS_StreamCreateFile(1, wav.data(), 0, wav.size(), 0)},
      {"user", BASS_StreamCreateFileUser(HOST_FILE_SYSTEM_NOBUFFER, 0, &kMemoryFileProcs, &user)},
  };
  for (const auto &way : ways) {
    EXPECT_EQ(way.stream, 0u) << way.way;
    EXPECT_EQ(BASS_GetOpenFileCount(), 0u) << way.way;
  }
  // Even on refusal, the caller's user file is closed exactly once.
  EXPECT_EQ(user.closes, 1);
  // Repeats the file open on its own, because the error code read here has to come from that call
  // and not from the last entry of the array above.
  EXPECT_EQ(BASS_StreamCreateFile(0, tak->pcmWav.c_str(), 0, 0, 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), HOST_ERROR_FILEFORM);
}

TEST_F(ChainOpen, NonTakFileThroughTheExportsLeavesNoFileOpen) {
  Bytes wav = ReadBytes(tak->pcmWav);
  MemoryFile user{&wav};
  auto directFile = Export<DirectFile>("VARDEK_StreamCreateFile");
  auto directUserCreate = Export<DirectUser>("VARDEK_StreamCreateFileUser");
  ASSERT_TRUE(directFile && directUserCreate);
  EXPECT_EQ(directFile(0, tak->pcmWav.c_str(), 0, 0, 0), 0u);
  EXPECT_EQ(directFile(1, wav.data(), 0, uint32_t(wav.size()), 0), 0u);
  EXPECT_EQ(directUserCreate(HOST_FILE_SYSTEM_NOBUFFER, 0, &kMemoryFileProcs, &user), 0u);
  // The exported constructor, too, closes the caller's file when it refuses it.
  EXPECT_EQ(user.closes, 1);
  EXPECT_EQ(BASS_GetOpenFileCount(), 0u);
}
}  // namespace
