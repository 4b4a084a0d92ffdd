/*
 * Checks how SpectrumTransformer turns 16-bit samples into frames of byte levels. The tests push
 * silence or a generated sine and look at the number of frames, their bins and their values, while
 * the level mapping and the window are checked alone through static functions. A transformer
 * carries samples over from one push to the next, so each test builds its own.
 */
#include "packages/audio_kit/client/frequency_transformer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace solvane::audio_kit::client {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Packs the samples low byte first at a fixed 16 kHz. An amplitude above 32767 would no longer fit
// the 16-bit cast.
QByteArray sine(double hz, int samples, double amplitude = 32767) {
  QByteArray out(samples * 2, Qt::Uninitialized);
  for (int i = 0; i < samples; ++i) {
    const auto s =
        static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * kPi * hz * i / 16000)));
    out[2 * i] = static_cast<char>(s & 0xff);
    out[2 * i + 1] = static_cast<char>((s >> 8) & 0xff);
  }
  return out;
}

TEST(SpectrumTransformerTest, TooShortAndEmptyChunksGiveNothing) {
  SpectrumTransformer spectrum(64);
  EXPECT_TRUE(spectrum.push(QByteArray()).empty());
  EXPECT_TRUE(spectrum.push(QByteArray(1, 'x')).empty());
  // The lone byte pushed before is half a sample: kept or dropped, 126 more bytes still make only
  // 63 whole samples.
  EXPECT_TRUE(spectrum.push(QByteArray(126, 0)).empty()) << "63 samples: no whole frame yet";
  EXPECT_EQ(spectrum.push(QByteArray(2, 0)).size(), 1u) << "the 64th sample completes one";
}

TEST(SpectrumTransformerTest, SilenceIsZeroInEveryBin) {
  SpectrumTransformer spectrum(64);
  const auto frames = spectrum.push(QByteArray(2 * 640, 0));
  // 19 frames fit 64-sample frames that start 32 samples apart: (640 - 64) / 32 + 1 = 19. The 33
  // bins are 64 / 2 + 1.
  ASSERT_EQ(frames.size(), 19u);
  for (const auto& frame : frames) {
    ASSERT_EQ(frame.size(), 33u);
    for (const auto v : frame) EXPECT_EQ(v, 0);
  }
}

TEST(SpectrumTransformerTest, FullScaleToneFillsItsBin) {
  SpectrumTransformer spectrum(64);
  const auto frames = spectrum.push(sine(1000, 640));  // bin 4 at 16 kHz / 64
  ASSERT_FALSE(frames.empty());
  for (const auto& frame : frames) {
    EXPECT_EQ(frame[4], 255);
    EXPECT_LT(frame[12], 128) << "far from the tone";
  }
}

TEST(SpectrumTransformerTest, OutputDoesNotDependOnHowTheStreamIsCut) {
  const QByteArray audio = sine(700, 640, 12000);
  SpectrumTransformer whole(64, -5, -60);
  const auto expected = whole.push(audio);
  SpectrumTransformer pieces(64, -5, -60);
  std::vector<SpectrumTransformer::Frame> got;
  qsizetype at = 0;
  // The cuts add up to 640. After 7 and 33 samples only 40 are in, too few for a frame, so they
  // must carry over into the third push.
  for (const qsizetype samples : {7, 33, 600}) {
    for (auto& f : pieces.push(audio.mid(at, samples * 2))) got.push_back(std::move(f));
    at += samples * 2;
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(expected.size(), 19u);
}

struct LevelRow {
  const char* name;
  double level;
  double minDb;
  double maxDb;
  int expected;
};

class LevelMapping : public ::testing::TestWithParam<LevelRow> {};

TEST_P(LevelMapping, ClampsScalesAndTruncates) {
  // In the first row (-32.5 + 60) / 55 = 0.5, and 0.5 * 255 = 127.5 truncates to 127, where
  // rounding would give 128.
  EXPECT_EQ(SpectrumTransformer::levelToByte(GetParam().level, GetParam().minDb, GetParam().maxDb),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, LevelMapping,
                         ::testing::Values(LevelRow{"midOfReplyRange", -32.5, -60, -5, 127},
                                           LevelRow{"silence", -200, -100, -30, 0},
                                           LevelRow{"aboveMax", -12, -100, -30, 255},
                                           LevelRow{"atMin", -100, -100, -30, 0},
                                           LevelRow{"atMax", -30, -100, -30, 255}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(SpectrumTransformerTest, HannWindowIsSymmetric) {
  const auto w = SpectrumTransformer::hannWindow(64);
  EXPECT_FLOAT_EQ(w.front(), 0.0f);
  EXPECT_FLOAT_EQ(w.back(), 0.0f);
  for (std::size_t i = 0; i < 32; ++i) EXPECT_FLOAT_EQ(w[i], w[63 - i]);
  // The usual symmetric formula divides by size - 1, so a window of one needs an answer of its
  // own.
  EXPECT_EQ(SpectrumTransformer::hannWindow(1), std::vector<float>{1.0f});
}

}  // namespace
}  // namespace solvane::audio_kit::client
