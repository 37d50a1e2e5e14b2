// The order form as a user runs it: the built program in a terminal (a private tmux server,
// 80x25), printing through the private CUPS scheduler of this test process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "orderform/tests/cups_server.h"
#include "orderform/tests/golden_form.h"
#include "orderform/texts.h"
#include "tests/support/tmux_session.h"

namespace orderform {
namespace {

using testing::CupsServer;
using testing::Quoted;
using testing::Shell;

// One program in a pane of its own tmux server, whose socket lies in the test folder.
class Terminal {
 public:
  explicit Terminal(const std::string& name)
      : tmux_(CupsServer::Get().Dir() / ("tmux-" + name)),
        status_file_(CupsServer::Get().Dir() / ("status-" + name)) {}

  // A shell around the program takes its exit status and then keeps the pane open, so that
  // tmux goes on showing everything the program wrote (it may drop the last output of a pane
  // whose process has gone); the pane ends with the server.
  bool Start(const std::string& program) {
    const std::string part = status_file_.string() + ".part";
    return tmux_.Start(Quoted(program) + "; echo $? >" + Quoted(part) + " && mv " + Quoted(part) +
                       " " + Quoted(status_file_.string()) + "; read -r ignored");
  }
  std::string Screen() { return tmux_.Screen(); }
  void Keys(const std::string& keys) { tmux_.Keys(keys); }
  // The exit status once the program has ended.
  std::optional<int> ExitStatus() {
    if (!std::filesystem::exists(status_file_)) return std::nullopt;
    return std::atoi(testing::ReadFile(status_file_).c_str());
  }

  // Polls until `done` holds, for at most 10 seconds.
  bool WaitUntil(const std::function<bool()>& done) { return testsupport::WaitUntil(done, 10000); }
  bool WaitForText(const std::string& text) { return tmux_.WaitForText(text, 10000); }
  std::optional<int> WaitForExit() {
    std::optional<int> status;
    WaitUntil([&] { return (status = ExitStatus()).has_value(); });
    return status;
  }

 private:
  testsupport::TmuxSession tmux_;
  std::filesystem::path status_file_;
};

class OrderformTerminal : public testing::QueueTest {
 protected:
  void SetUp() override {
    testing::QueueTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (Shell("command -v tmux").status != 0) {
      if (geteuid() != 0) GTEST_SKIP() << "tmux is not installed";
      FAIL() << "tmux is not installed";
    }
  }
};

TEST_F(OrderformTerminal, PrintsTheFormAndEndsWithZero) {
  Terminal t(queue_);
  ASSERT_TRUE(t.Start(ORDERFORM_PATH));
  ASSERT_TRUE(t.WaitForText("Press a key to continue...")) << t.Screen();
  t.Keys("x");
  const std::optional<int> status = t.WaitForExit();
  ASSERT_TRUE(status.has_value()) << t.Screen();
  EXPECT_EQ(*status, 0) << t.Screen();
  // The last screen stays in view: the thank-you line on the first row.
  EXPECT_TRUE(t.WaitUntil([&] { return t.Screen().rfind("Thank-you for your order!\n", 0) == 0; }))
      << t.Screen();
  const std::vector<std::string> jobs = Captured();
  ASSERT_EQ(jobs.size(), 1u) << Jobs(true);
  EXPECT_TRUE(testing::IsGoldenForm(jobs[0]));
}

TEST_F(OrderformTerminal, EscWhileWaitingEndsWithOne) {
  Admin("cupsdisable");
  Terminal t(queue_);
  ASSERT_TRUE(t.Start(ORDERFORM_PATH));
  ASSERT_TRUE(t.WaitForText("Press a key to continue...")) << t.Screen();
  t.Keys("x");
  ASSERT_TRUE(t.WaitForText("Do you have a printer?")) << t.Screen();
  t.Keys("y");
  ASSERT_TRUE(t.WaitForText("Please make your printer ready...")) << t.Screen();
  t.Keys("Escape");
  const std::optional<int> status = t.WaitForExit();
  ASSERT_TRUE(status.has_value()) << t.Screen();
  EXPECT_EQ(*status, 1) << t.Screen();
  EXPECT_EQ(Jobs(true), "");
}

TEST_F(OrderformTerminal, AFormThatFailsToPrintEndsWithTwo) {
  FailJobs();
  Terminal t(queue_);
  ASSERT_TRUE(t.Start(ORDERFORM_PATH));
  ASSERT_TRUE(t.WaitForText("Press a key to continue...")) << t.Screen();
  t.Keys("x");
  const std::optional<int> status = t.WaitForExit();
  ASSERT_TRUE(status.has_value()) << t.Screen();
  EXPECT_EQ(*status, 2) << t.Screen();
  // The last screen stays in view with the reason, and the line on stderr follows it.
  std::string screen;
  EXPECT_TRUE(t.WaitUntil([&] {
    screen = t.Screen();
    const size_t sorry = screen.find(kNotPrinted);
    const size_t report = screen.find("\norderform: the order form could not be printed on ");
    return sorry != std::string::npos && sorry < screen.find('\n') && report != std::string::npos;
  })) << screen;
  EXPECT_TRUE(Captured().empty());
  EXPECT_EQ(Jobs(false), "");
}

TEST_F(OrderformTerminal, CtrlCWhileTheJobPrintsEndsTheProgram) {
  SlowJobs(60);
  Terminal t(queue_);
  ASSERT_TRUE(t.Start(ORDERFORM_PATH));
  ASSERT_TRUE(t.WaitForText("Press a key to continue...")) << t.Screen();
  t.Keys("x");
  ASSERT_TRUE(t.WaitForText("Printing...")) << t.Screen();
  t.Keys("C-c");
  const std::optional<int> status = t.WaitForExit();
  ASSERT_TRUE(status.has_value()) << t.Screen();
  EXPECT_EQ(*status, 130) << t.Screen();
  EXPECT_EQ(Jobs(false), "");
}

}  // namespace
}  // namespace orderform
