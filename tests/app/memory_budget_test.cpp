// The memory budget: sizes as the converter reads and writes them, the
// estimate's hold on ordinary pages, and the gate on a thread's decodes.
#include "app/memory_budget.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/test_support.h"

namespace {

constexpr uint64_t kMega = uint64_t{1} << 20;
constexpr uint64_t kGiga = uint64_t{1} << 30;

TEST(MemoryBudget, SizesAreReadInPowersOf1024FromOneMegabyteUp) {
  const std::pair<const char*, uint64_t> good[] = {
      {"1M", kMega},          {"512M", 512 * kMega}, {"2G", 2 * kGiga},      {"1.5G", 3 * kGiga / 2},
      {"1048576", kMega},     {"1024K", kMega},      {"3T", 3 * kGiga * 1024}, {"0.25G", kGiga / 4},
  };
  for (const auto& [text, bytes] : good) {
    uint64_t read = 0;
    EXPECT_TRUE(parse_memory_size(text, &read)) << text;
    EXPECT_EQ(read, bytes) << text;
  }
  for (const char* text : {"", "512", "0.5M", "0", "-1G", "G", "2X", "2GB", "2g ", " 2G", "1,5G", "2e9", "nan",
                           "inf", "2000000T"}) {
    uint64_t read = 7;
    EXPECT_FALSE(parse_memory_size(text, &read)) << text;
    EXPECT_EQ(read, 7u) << text;
  }
}

// The need the refusal names is rounded up, so giving it back as the
// budget always allows the conversion.
TEST(MemoryBudget, SizesAreWrittenRoundedUpAndReadBackAsEnough) {
  EXPECT_EQ(memory_size_text(1), "1M");
  EXPECT_EQ(memory_size_text(700 * kMega), "700M");
  EXPECT_EQ(memory_size_text(kGiga), "1G");
  EXPECT_EQ(memory_size_text(kGiga + 1), "1.1G");
  EXPECT_EQ(memory_size_text(4 * kGiga + 6 * kGiga / 10), "4.6G");
  for (const uint64_t bytes : {kMega + 1, kGiga - 1, 5 * kGiga + 12345, uint64_t{20} << 40}) {
    uint64_t read = 0;
    ASSERT_TRUE(parse_memory_size(memory_size_text(bytes), &read)) << bytes;
    EXPECT_GE(read, bytes);
  }
}

// A4 at 300 dpi in every mode, layer and trace style and at 600 dpi in
// black and white, decoded as true colour, fit the budget of a machine with
// 16G of memory, and the colour modes ask more than black and white.
TEST(MemoryBudget, OrdinaryPagesFitTheBudgetOfAnOrdinaryMachine) {
  constexpr uint64_t kA4At300 = uint64_t{2480} * 3508;
  constexpr uint64_t kBudget = 8 * kGiga;
  const uint64_t black_and_white = estimated_peak(kA4At300, 24, 0, LayerStyle::kModeDefault);
  for (const int mode : {0, 1, 2, kColorModeFitted}) {
    for (const LayerStyle layers :
         {LayerStyle::kModeDefault, LayerStyle::kSeparate, LayerStyle::kStacked, LayerStyle::kPlanar}) {
      for (const TraceStyle trace : {TraceStyle::kOutline, TraceStyle::kCenterline}) {
        const uint64_t need = estimated_peak(kA4At300, 24, mode, layers, trace);
        EXPECT_LE(need, kBudget) << mode;
        EXPECT_GE(need, black_and_white) << mode;
      }
    }
  }
  EXPECT_LE(estimated_peak(kA4At300 * 4, 24, 0, LayerStyle::kModeDefault), kBudget);
  EXPECT_GT(default_memory_budget(), 0u);
  EXPECT_LE(default_memory_budget(), kMemoryBudgetCap);
}

// The gate refuses on its own thread only, and only while it lives.
TEST(MemoryBudget, TheGateRefusesTheDecodesOfItsThreadWhileItLives) {
  test_support::TempDir dir;
  const std::string bmp = (dir / "page.bmp").string();
  Image page;
  ASSERT_TRUE(page.Create(40, 30, 24) && page.Save(bmp));
  {
    const MemoryGate gate(kMega, 1, LayerStyle::kModeDefault, TraceStyle::kOutline);
    Image refused;
    EXPECT_FALSE(refused.Load(bmp));
    EXPECT_NE(refused.GetLastError().find("needs about "), std::string::npos) << refused.GetLastError();
    EXPECT_NE(refused.GetLastError().find(", -c 256), more than the 1M allowed; --max-memory "), std::string::npos)
        << refused.GetLastError();
    bool other_thread_loaded = false;
    std::thread([&] { other_thread_loaded = Image().Load(bmp); }).join();
    EXPECT_TRUE(other_thread_loaded);
  }
  Image loaded;
  EXPECT_TRUE(loaded.Load(bmp)) << loaded.GetLastError();
}

}  // namespace
