// Printers for the order form's tests: a scripted fake, and a wrapper that lets a test act
// while the program asks a real printer for its status.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/printer.h"

namespace orderform::testing {

class FakePrinter : public pc::Printer {
 public:
  // The status of the n-th call (from 0); the default is always ready.
  std::function<uint8_t(int call)> status = [](int) { return pc::printer_status::kReady; };
  // Runs on each Write before it is judged, with the number of the write (from 0).
  std::function<void(int write)> on_write;
  int fail_write = -1;  // the write (from 0) that fails, -1 for none
  bool fail_begin = false;
  bool fail_end = false;

  int status_calls = 0;
  int jobs_begun = 0;
  int writes = 0;
  int writes_after_failure = 0;
  bool ended = false;
  bool cancelled = false;
  std::string printed;  // every byte that reached the "printer"

  uint8_t Status() override { return status(status_calls++); }
  bool BeginJob(std::string_view) override {
    ++jobs_begun;
    if (fail_begin) return Failed("the printer refused the job");
    return true;
  }
  bool Write(std::string_view bytes) override {
    const int n = writes++;
    if (failed_) ++writes_after_failure;
    if (on_write) on_write(n);
    if (n == fail_write) {
      failed_ = true;
      return Failed("paper jam");
    }
    printed += bytes;
    return true;
  }
  bool EndJob() override {
    ended = true;
    if (fail_end) return Failed("the printer went off line");
    return true;
  }
  void CancelJob() override { cancelled = true; }
  std::string Describe() const override { return "the test printer"; }

 private:
  bool failed_ = false;
};

// A real printer, with a hook that runs before each status question (numbered from 0).
class HookedPrinter : public pc::Printer {
 public:
  HookedPrinter(std::unique_ptr<pc::Printer> real, std::function<void(int call)> before_status)
      : real_(std::move(real)), before_status_(std::move(before_status)) {}

  uint8_t Status() override {
    if (before_status_) before_status_(calls_);
    ++calls_;
    return real_->Status();
  }
  bool BeginJob(std::string_view title) override { return Pass(real_->BeginJob(title)); }
  bool Write(std::string_view bytes) override {
    ++writes_;
    return Pass(real_->Write(bytes));
  }
  bool EndJob() override { return Pass(real_->EndJob()); }
  void CancelJob() override { real_->CancelJob(); }
  std::string Describe() const override { return real_->Describe(); }
  void SetWhileWaiting(std::function<void()> action) override {
    real_->SetWhileWaiting(std::move(action));
  }
  int Writes() const { return writes_; }

 private:
  bool Pass(bool ok) { return ok ? true : Failed(real_->Error()); }

  std::unique_ptr<pc::Printer> real_;
  std::function<void(int)> before_status_;
  int calls_ = 0;
  int writes_ = 0;
};

}  // namespace orderform::testing
