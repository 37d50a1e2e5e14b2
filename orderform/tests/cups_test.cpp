// The order form against a real printing system: the private CUPS scheduler of this test
// process, a raw queue whose backend writes each job to a file, and the program run
// in-process on the headless console with the printer it finds there.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "orderform/orderform.h"
#include "orderform/tests/cups_server.h"
#include "orderform/tests/fake_printer.h"
#include "orderform/tests/golden_form.h"
#include "orderform/texts.h"
#include "platform/headless.h"
#include "platform/printer.h"

namespace orderform {
namespace {

using testing::CommandResult;
using testing::CupsServer;
using testing::Quoted;
using testing::Shell;

std::string Blanks(int n) {
  return std::string(static_cast<size_t>(n), ' ');
}
std::string RowWith(int column, std::string_view text) {
  std::string row = Blanks(column - 1) + std::string(text);
  return row + Blanks(80 - static_cast<int>(row.size()));
}

struct Outcome {
  bool ended = false;  // false: the program waited for a key the test did not script
  int code = -1;
  std::string message;
};

class OrderformCups : public testing::QueueTest {
 protected:
  // The program on the headless console, printing on the printer it finds on this machine
  // (the private server's default queue), seen through `hook` before each status question.
  Outcome Run(pc::HeadlessConsole& console, std::function<void(int)> hook = nullptr) {
    testing::HookedPrinter printer(pc::OpenSystemPrinter(), std::move(hook));
    described_ = printer.Describe();
    printer_ = &printer;
    OrderForm o(console, printer);
    Outcome outcome;
    try {
      Main(o);
    } catch (const pc::ProgramEnded& end) {
      outcome = {true, end.code, end.message};
    } catch (const pc::KeysExhausted&) {
    }
    printer_ = nullptr;
    return outcome;
  }

  std::string described_;
  testing::HookedPrinter* printer_ = nullptr;  // while Run() runs
};

// A console on which Ctrl-C ends the program (as the terminal's does, with 130) at the first
// wait once `now` holds.
class InterruptedConsole : public pc::HeadlessConsole {
 public:
  std::function<bool()> now;

 protected:
  void DoDelay(int ms) override {
    HeadlessConsole::DoDelay(ms);
    if (now && now()) Halt(130);
  }
};

TEST_F(OrderformCups, AReadyQueuePrintsTheFormStraightAfterTheKey) {
  pc::HeadlessConsole console;
  console.PushKey(' ');
  const Outcome end = Run(console);
  ASSERT_TRUE(end.ended) << console.Dump();
  EXPECT_EQ(end.code, 0) << end.message;
  EXPECT_EQ(described_, "printer " + queue_);
  EXPECT_EQ(console.KeyReads(), 1);  // no question, no wait
  EXPECT_EQ(console.RowBytes(1), RowWith(1, "Thank-you for your order!"));
  // The program ends only after the job has printed.
  const std::vector<std::string> jobs = Captured();
  ASSERT_EQ(jobs.size(), 1u) << Jobs(true);
  EXPECT_TRUE(testing::IsGoldenForm(jobs[0]));
  EXPECT_EQ(jobs[0].substr(jobs[0].size() - 3), "\f\r\n");
}

TEST_F(OrderformCups, ADisabledQueueBringsTheQuestionAndNoIsSorry) {
  Admin("cupsdisable");
  {
    pc::HeadlessConsole console;
    console.PushKey(' ');
    ASSERT_FALSE(Run(console).ended) << console.Dump();
    EXPECT_EQ(console.RowBytes(13), RowWith(25, "Do you have a printer?  (Y/N)  "));
  }
  pc::HeadlessConsole console;
  console.PushKeys(" N");
  const Outcome end = Run(console);
  ASSERT_TRUE(end.ended) << console.Dump();
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(console.RowBytes(1),
            RowWith(9, "Sorry!  We may be clever, but we can't print without a printer!"));
  EXPECT_TRUE(Captured().empty());
  EXPECT_EQ(Jobs(true), "");
}

TEST_F(OrderformCups, AQueueThatRejectsJobsIsNotReady) {
  Admin("cupsreject");
  pc::HeadlessConsole console;
  console.PushKeys(" n");
  const Outcome end = Run(console);
  ASSERT_TRUE(end.ended) << console.Dump();
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(console.RowBytes(1).substr(8, 6), "Sorry!");
  EXPECT_EQ(Jobs(true), "");
}

TEST_F(OrderformCups, AfterYesEnablingTheQueueStartsThePrintingWithoutAKey) {
  Admin("cupsdisable");
  pc::HeadlessConsole console;
  console.PushKeys(" Y");
  std::string wait_screen;
  const Outcome end = Run(console, [&](int call) {
    // Calls 0 and 1 come before the wait (after the key, after the answer).
    if (call == 3) {
      wait_screen = console.RowBytes(13);
      Admin("cupsenable");
    }
  });
  ASSERT_TRUE(end.ended) << console.Dump();
  EXPECT_EQ(end.code, 0) << end.message;
  EXPECT_EQ(wait_screen, RowWith(24, "Please make your printer ready..."));
  EXPECT_EQ(console.KeyReads(), 2);
  const std::vector<std::string> jobs = Captured();
  ASSERT_EQ(jobs.size(), 1u) << Jobs(true);
  EXPECT_TRUE(testing::IsGoldenForm(jobs[0]));
}

TEST_F(OrderformCups, EscDuringTheWaitEndsWithOneAndPrintsNothing) {
  Admin("cupsdisable");
  pc::HeadlessConsole console;
  console.PushKeys(" Y");
  console.PushKeyAfterPolls(12, 27);
  const Outcome end = Run(console);
  ASSERT_TRUE(end.ended) << console.Dump();
  EXPECT_EQ(end.code, 1);
  EXPECT_EQ(console.RowBytes(13), Blanks(80));
  EXPECT_TRUE(Captured().empty());
  EXPECT_EQ(Jobs(true), "");
}

TEST_F(OrderformCups, AFailingBackendEndsWithTwoAndLeavesNoJobBehind) {
  // The scheduler's default policy stops the printer and keeps the job; the other ends the
  // job. Either way the form is reported as not printed, and nothing waits to come out later.
  for (const char* policy : {"stop-printer", "abort-job"}) {
    SCOPED_TRACE(policy);
    NewQueue("orderfail");
    const CommandResult set =
        Shell("lpadmin -p " + Quoted(queue_) + " -o printer-error-policy=" + policy);
    ASSERT_EQ(set.status, 0) << set.output;
    FailJobs();
    pc::HeadlessConsole console;
    console.PushKey(' ');
    const Outcome end = Run(console);
    ASSERT_TRUE(end.ended) << console.Dump();
    EXPECT_EQ(end.code, 2);
    EXPECT_NE(end.message.find("could not be printed"), std::string::npos) << end.message;
    EXPECT_EQ(console.RowBytes(1), RowWith(18, "Sorry!  The order form could not be printed."))
        << console.Dump();
    EXPECT_TRUE(Captured().empty());
    EXPECT_EQ(Jobs(false), "");
  }
}

TEST_F(OrderformCups, CtrlCWhileTheJobPrintsEndsTheProgramAndCancelsTheJob) {
  // The printer takes a minute; the program waits for it without hanging on to the keyboard.
  SlowJobs(60);
  InterruptedConsole console;
  console.now = [&] {
    return printer_ != nullptr && printer_->Writes() == static_cast<int>(kFormLines.size());
  };
  // The program's exit actions call this one last; on the terminal the process ends right
  // after them, so the job must be gone by then (no destructor runs there).
  std::string jobs_at_exit = "(not asked)";
  console.SetExitProc([&] { jobs_at_exit = Jobs(false); });
  console.PushKey(' ');
  const Outcome end = Run(console);
  ASSERT_TRUE(end.ended) << console.Dump();
  EXPECT_EQ(end.code, 130);
  // Nothing of the form comes out later, when no one expects it.
  EXPECT_EQ(jobs_at_exit, "");
  EXPECT_TRUE(Captured().empty());
}

}  // namespace
}  // namespace orderform
