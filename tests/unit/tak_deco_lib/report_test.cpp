/* tak_SSD_GetFileReport through the shared library, and what a damaged
 * metadata block does to opening: a file whose STREAMINFO block fails its
 * CRC still opens and decodes losslessly when the first frame carries the
 * stream information, and is refused when that copy is damaged too; the MD5
 * block is reported only when intact; a file cut short states more samples
 * than it holds. */
#include <gtest/gtest.h>

#include <functional>

#include "decoder_fixture.h"
#include "tak_report.h"

namespace {

/* Offsets in a takwrite image: "tBaK", then STREAMINFO, MD5 (when written), ... */
size_t BlockAt(const Bytes &file, int wanted) {
  size_t at = 4;
  while (at + 4 <= file.size() && (file[at] & 0x7F) != 0) {
    if ((file[at] & 0x7F) == wanted) return at;
    at += 4 + (file[at + 1] | file[at + 2] << 8 | file[at + 3] << 16);
  }
  return at; /* the END block: frames start 4 bytes later */
}
size_t BlockEnd(const Bytes &file, int type) {
  size_t at = BlockAt(file, type);
  return at + 4 + (file[at + 1] | file[at + 2] << 8 | file[at + 3] << 16);
}
size_t FirstFrame(const Bytes &file) { return BlockAt(file, -1) + 4; }

struct ReportCase {
  const char *name;
  std::function<void(Bytes &)> damage;
  bool opens;
  uint32_t damagedTypes;
  bool infoFromFrame;
  bool hasMd5;
  bool lossless; /* decodes to the writer's PCM */
};

TEST(FileReport, DamagedMetadataIsReportedAndRefusedOnlyWhenUndecodable) {
  const TakImage image = MakeTak("seconds=2,channels=2,bits=16,seed=5");
  const ReportCase cases[] = {
      {"intact", [](Bytes &) {}, true, 0, false, true, true},
      {"STREAMINFO CRC byte", [](Bytes &f) { f[BlockEnd(f, 1) - 1] ^= 0xFF; }, true, 1u << 1, true, true, true},
      {"STREAMINFO sample rate bits", [](Bytes &f) { f[BlockAt(f, 1) + 4 + 7] ^= 0x0F; }, true, 1u << 1, true, true,
       true},
      {"STREAMINFO and the first frame's header",
       [](Bytes &f) {
         f[BlockEnd(f, 1) - 1] ^= 0xFF;
         f[FirstFrame(f) + 4] ^= 0xFF;
       },
       false, 0, false, false, false},
      {"MD5 block", [](Bytes &f) { f[BlockAt(f, 6) + 4 + 3] ^= 0x01; }, true, 1u << 6, false, false, true},
  };
  for (const ReportCase &c : cases) {
    Bytes file = image.file;
    c.damage(file);
    OpenDecoder open(file);
    ASSERT_EQ(tak_SSD_Valid(open.decoder), c.opens ? 1 : 0) << c.name;
    TakFileReport report{};
    if (!c.opens) {
      EXPECT_EQ(tak_SSD_GetFileReport(open.decoder, &report), TAK_RES_INVALID) << c.name;
      continue;
    }
    ASSERT_EQ(tak_SSD_GetFileReport(open.decoder, &report), TAK_RES_OK) << c.name;
    EXPECT_EQ(report.damagedTypes, c.damagedTypes) << c.name;
    EXPECT_EQ(report.damagedBlocks, c.damagedTypes ? 1 : 0) << c.name;
    EXPECT_EQ(report.infoFromFrame, c.infoFromFrame ? 1 : 0) << c.name;
    EXPECT_EQ(report.hasMd5, c.hasMd5 ? 1 : 0) << c.name;
    EXPECT_EQ(report.statedFrames, int64_t(image.stats.samples)) << c.name;
    EXPECT_EQ(report.frames, int64_t(image.stats.samples)) << c.name;
    EXPECT_EQ(open.ReadAll() == image.pcm, c.lossless) << c.name;
  }
}

TEST(FileReport, TheStoredMd5IsTheMd5OfTheDeliveredPcm) {
  for (const char *spec : {"seconds=1,channels=1,bits=8", "seconds=1,channels=2,bits=16", "seconds=1,channels=2,bits=24"}) {
    const TakImage image = MakeTak(spec);
    OpenDecoder open(image.file);
    TakFileReport report{};
    ASSERT_EQ(tak_SSD_GetFileReport(open.decoder, &report), TAK_RES_OK) << spec;
    ASSERT_EQ(report.hasMd5, 1) << spec;
    size_t at = BlockAt(image.file, 6) + 4;
    EXPECT_TRUE(std::equal(report.md5, report.md5 + 16, image.file.begin() + long(at))) << spec;
  }
  takwrite::WriteOptions noMd5;
  noMd5.Md5Block = false;
  OpenDecoder open(MakeTak("seconds=1", noMd5).file);
  TakFileReport report{};
  ASSERT_EQ(tak_SSD_GetFileReport(open.decoder, &report), TAK_RES_OK);
  EXPECT_EQ(report.hasMd5, 0);
  EXPECT_EQ(report.damagedBlocks, 0);
  EXPECT_EQ(tak_SSD_GetFileReport(nullptr, &report), TAK_RES_INVALID);
  EXPECT_EQ(tak_SSD_GetFileReport(open.decoder, nullptr), TAK_RES_INVALID);
}

TEST(FileReport, AFileCutShortStatesMoreThanItHolds) {
  const TakImage image = MakeTak("seconds=3,channels=2,bits=16");
  Bytes cut(image.file.begin(), image.file.begin() + long(image.file.size() / 2));
  OpenDecoder open(cut);
  TakFileReport report{};
  ASSERT_EQ(tak_SSD_GetFileReport(open.decoder, &report), TAK_RES_OK);
  EXPECT_EQ(report.statedFrames, int64_t(image.stats.samples));
  EXPECT_GT(report.frames, 0);
  EXPECT_LT(report.frames, report.statedFrames);
  EXPECT_EQ(report.frames % open.Info().frameSamples, 0);
}

}  // namespace
