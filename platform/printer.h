// The printer a program prints on: the PC's "first parallel printer", found on Linux.
//
// A Printer reports its state in the form of the PC printer BIOS status byte (INT 17h, function
// 02h) and takes one job at a time, as raw bytes that reach the printer unchanged.
//
// OpenSystemPrinter() settles which printer that is, once, when a program starts:
//   1. The default destination of the CUPS scheduler, when one answers and has a default (by
//      CUPS's own rules: lpoptions, LPDEST, PRINTER, the server's default). It is ready exactly
//      when its printer-state is idle, it accepts jobs and its printer-state-reasons is "none".
//      A job is one raw document (application/vnd.cups-raw), so no filter touches the bytes.
//   2. Otherwise the parallel port /dev/lp0, when it can be opened for writing: its status
//      register (LPGETSTATUS) turned into the BIOS byte, each write checked.
//   3. Otherwise no printer: never ready, and a job cannot begin.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace pc {

// Bits of the BIOS printer status byte.
namespace printer_status {
constexpr uint8_t kNotBusy = 0x80;
constexpr uint8_t kAcknowledge = 0x40;
constexpr uint8_t kPaperOut = 0x20;
constexpr uint8_t kSelected = 0x10;
constexpr uint8_t kIoError = 0x08;
constexpr uint8_t kTimeOut = 0x01;
// Not busy and selected, nothing else: the one status of a printer that can print now.
constexpr uint8_t kReady = kNotBusy | kSelected;
// What a printer that does not answer reports.
constexpr uint8_t kNoAnswer = kTimeOut;
}  // namespace printer_status

class Printer {
 public:
  Printer() = default;
  virtual ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  // The status now, asked afresh on every call.
  virtual uint8_t Status() = 0;

  // One job: BeginJob, Write as often as needed, then EndJob; or CancelJob at any point.
  // Each returns false when it failed, and Error() then says why in a few words.
  //   BeginJob: the printer takes a new job (titled `title` where the printer shows titles).
  //   Write: every byte went to the printer, unchanged.
  //   EndJob: the job is complete and the printer has printed it, or taken it for printing
  //     without a fault; it waits for that. A job that failed there is cancelled.
  //   CancelJob: breaks the job off and lets nothing more of it print; a job that was not
  //     begun, or has ended, is left alone.
  virtual bool BeginJob(std::string_view title) = 0;
  virtual bool Write(std::string_view bytes) = 0;
  virtual bool EndJob() = 0;
  virtual void CancelJob() = 0;

  // What the printer is, for messages: "printer office", "/dev/lp0", "no printer".
  virtual std::string Describe() const = 0;
  const std::string& Error() const { return error_; }

  // Runs between the questions EndJob asks while it waits for a job (a few times a second).
  // A program on a console hands in a short wait of the console's, so that the console goes
  // on reading the keyboard (Ctrl-C ends the program) and redrawing while the printer works.
  virtual void SetWhileWaiting(std::function<void()> action) { while_waiting_ = std::move(action); }

 protected:
  bool Failed(std::string error) {
    error_ = std::move(error);
    return false;
  }
  void WhileWaiting() {
    if (while_waiting_) while_waiting_();
  }

 private:
  std::string error_;
  std::function<void()> while_waiting_;
};

// The printer of this machine, by the rules at the top.
std::unique_ptr<Printer> OpenSystemPrinter();

// The CUPS default destination, or null when no scheduler answers or it has no default.
std::unique_ptr<Printer> OpenCupsDefaultPrinter();
// A line printer device such as /dev/lp0, or null when it cannot be opened for writing. A
// device whose status cannot be read (not a parallel port) reports printer_status::kNoAnswer.
std::unique_ptr<Printer> OpenLinePrinter(const std::string& device);
// The printer that is not there.
std::unique_ptr<Printer> NoPrinter();

// The BIOS status byte for a parallel port's status register as LPGETSTATUS reads it: the
// three unused low bits masked off, acknowledge (bit 6) and error (bit 3) turned from active
// low into active high. Busy (bit 7) is inverted by the port itself.
constexpr uint8_t StatusFromLineStatus(int raw) {
  return static_cast<uint8_t>((raw & 0xF8) ^ 0x48);
}

// The BIOS status byte for a CUPS destination's printer-state (3 idle, 4 processing,
// 5 stopped), printer-is-accepting-jobs and printer-state-reasons (comma-separated keywords,
// "none" when there are none): busy while processing; selected while idle or processing and
// accepting jobs; an I/O error for any reason at all, and paper out as well for a missing
// medium. Ready (90h) exactly when idle, accepting and without reasons.
uint8_t StatusFromCups(int state, bool accepting, std::string_view reasons);

}  // namespace pc
