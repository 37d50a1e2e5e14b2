// The printer layer: status bytes in BIOS form, the line printer device, the absent printer.
#include "platform/printer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using pc::printer_status::kReady;

TEST(OrderformPrinter, LineStatusRegisterBecomesTheBiosStatus) {
  struct Case {
    int raw;
    uint8_t bios;
  };
  const std::vector<Case> cases = {
      {0xD8, 0x90},  // ready
      {0xDF, 0x90},  // ready; the unused low bits are masked off
      {0x58, 0x10},  // busy
      {0x98, 0xD0},  // acknowledge
      {0xF8, 0xB0},  // paper out
      {0xC8, 0x80},  // off line
      {0xD0, 0x98},  // error
      {0x00, 0x48},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc::StatusFromLineStatus(c.raw), c.bios) << std::hex << c.raw;
  }
}

TEST(OrderformPrinter, CupsStateBecomesTheBiosStatus) {
  struct Case {
    int state;
    bool accepting;
    const char* reasons;
    uint8_t bios;
  };
  const std::vector<Case> cases = {
      {3, true, "none", kReady},
      {4, true, "none", 0x10},               // printing another job: busy
      {5, true, "paused", 0x88},             // stopped
      {3, false, "none", 0x80},              // rejecting jobs: not selected
      {3, true, "toner-low-report", 0x98},   // any reason at all
      {3, true, "media-empty-error", 0xB8},  // paper out
      {3, true, "media-needed-error,paused", 0xB8},
      {3, true, "", 0x98},      // no reasons given: not known to be fine
      {0, true, "none", 0x80},  // no state given
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc::StatusFromCups(c.state, c.accepting, c.reasons), c.bios)
        << c.state << " " << c.accepting << " " << c.reasons;
  }
}

class LinePrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "orderform-lp-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(LinePrinterTest, WritesEveryByteAndIsNotReadyWithoutAPort) {
  const std::string device = (dir_ / "lp").string();
  std::ofstream(device).close();
  auto printer = pc::OpenLinePrinter(device);
  ASSERT_NE(printer, nullptr);
  EXPECT_EQ(printer->Describe(), device);
  // A file has no status register: it does not answer, so it is never ready.
  EXPECT_EQ(printer->Status(), pc::printer_status::kNoAnswer);
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  ASSERT_TRUE(printer->BeginJob("t"));
  ASSERT_TRUE(printer->Write("line\r\n"));
  ASSERT_TRUE(printer->Write(all));
  ASSERT_TRUE(printer->EndJob());
  std::ifstream in(device, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "line\r\n" + all);
}

TEST_F(LinePrinterTest, AFailedWriteIsReported) {
  auto printer = pc::OpenLinePrinter("/dev/full");
  ASSERT_NE(printer, nullptr);
  EXPECT_FALSE(printer->Write("x\r\n"));
  EXPECT_NE(printer->Error().find("/dev/full"), std::string::npos) << printer->Error();
}

TEST_F(LinePrinterTest, ADeviceThatCannotBeOpenedIsNoLinePrinter) {
  EXPECT_EQ(pc::OpenLinePrinter((dir_ / "missing").string()), nullptr);
  EXPECT_EQ(pc::OpenLinePrinter(dir_.string()), nullptr);  // a folder
}

TEST(OrderformPrinter, NoPrinterIsNeverReadyAndTakesNoJob) {
  auto printer = pc::NoPrinter();
  EXPECT_NE(printer->Status(), kReady);
  EXPECT_FALSE(printer->BeginJob("t"));
  EXPECT_FALSE(printer->Error().empty());
}

TEST(OrderformPrinter, WithoutAPrintServerNoCupsPrinterIsFound) {
  // A server socket that no one listens on.
  setenv("CUPS_SERVER", "/nonexistent/orderform-test/cups.sock", 1);
  unsetenv("LPDEST");
  unsetenv("PRINTER");
  EXPECT_EQ(pc::OpenCupsDefaultPrinter(), nullptr);
}

}  // namespace
