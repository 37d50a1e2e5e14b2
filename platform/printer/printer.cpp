#include "platform/printer.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace pc {

Printer::~Printer() = default;

uint8_t StatusFromCups(int state, bool accepting, std::string_view reasons) {
  using namespace printer_status;
  uint8_t status = 0;
  if (state != IPP_PSTATE_PROCESSING) status |= kNotBusy;
  if ((state == IPP_PSTATE_IDLE || state == IPP_PSTATE_PROCESSING) && accepting) {
    status |= kSelected;
  }
  if (reasons != "none") {
    // Any reason at all (a report, a warning, an error, an unknown keyword, or none given)
    // keeps the printer from being ready.
    status |= kIoError;
    if (reasons.find("media-empty") != std::string_view::npos ||
        reasons.find("media-needed") != std::string_view::npos) {
      status |= kPaperOut;
    }
  }
  return status;
}

namespace {

using namespace std::chrono_literals;

// How often a finished document's job is asked about while the printer works on it.
constexpr auto kJobPollInterval = 100ms;
// Failed questions about a job in a row before the scheduler counts as gone.
constexpr int kJobPollFailures = 50;

std::string CupsError(std::string_view what) {
  std::string text(what);
  const char* detail = cupsLastErrorString();
  if (detail != nullptr && *detail != '\0') {
    text += ": ";
    text += detail;
  }
  return text;
}

// Never ask on the terminal for a password: the program's screen owns it. A scheduler that
// wants one refuses the request instead.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) {
  return nullptr;
}

class CupsPrinter final : public Printer {
 public:
  CupsPrinter(std::string name, std::string instance)
      : name_(std::move(name)), instance_(std::move(instance)) {}
  ~CupsPrinter() override {
    if (job_ != 0 && !ended_) CancelJob();
    CloseConnection();
  }

  uint8_t Status() override {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name_.c_str(),
                                         instance_.empty() ? nullptr : instance_.c_str());
    if (dest == nullptr) return printer_status::kNoAnswer;
    const uint8_t status = StatusOf(dest);
    cupsFreeDests(1, dest);
    return status;
  }

  bool BeginJob(std::string_view title) override {
    if (job_ != 0 && !ended_) CancelJob();
    job_ = 0;
    ended_ = false;
    // The job has a connection of its own, so that breaking a document off midway can drop
    // it without the scheduler ever taking the part that was sent as a whole document.
    http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000,
                         nullptr);
    if (http_ == nullptr) return Failed(CupsError("cannot reach the print server"));
    const std::string job_title(title);
    job_ = cupsCreateJob(http_, name_.c_str(), job_title.c_str(), 0, nullptr);
    if (job_ == 0) {
      const bool failed = Failed(CupsError("the printer refused the job"));
      CloseConnection();
      return failed;
    }
    if (cupsStartDocument(http_, name_.c_str(), job_, job_title.c_str(), CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
      const bool failed = Failed(CupsError("the printer refused the document"));
      CancelJob();
      return failed;
    }
    document_open_ = true;
    return true;
  }

  bool Write(std::string_view bytes) override {
    if (!document_open_) return Failed("no print job is open");
    if (cupsWriteRequestData(http_, bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE) {
      return Failed(CupsError("sending to the printer failed"));
    }
    return true;
  }

  bool EndJob() override {
    if (!document_open_) return Failed("no print job is open");
    document_open_ = false;
    if (cupsFinishDocument(http_, name_.c_str()) > IPP_STATUS_OK_CONFLICTING) {
      const bool failed = Failed(CupsError("the printer did not take the job"));
      CancelJob();
      return failed;
    }
    CloseConnection();
    // The scheduler has the whole job now; it is printed only when the backend has passed it
    // to the printer without a fault. Wait for that, as a program waits for the parallel port
    // to take its last byte.
    int failures = 0;
    for (;;) {
      int state = 0;
      std::string message;
      if (!AskJob(state, message)) {
        if (++failures >= kJobPollFailures) {
          return Failed(CupsError("lost contact with the print server"));
        }
      } else {
        failures = 0;
        switch (state) {
          case IPP_JSTATE_COMPLETED:
            ended_ = true;
            return true;
          case IPP_JSTATE_CANCELED:
            ended_ = true;
            return Failed(WithMessage("the print job was cancelled", message));
          case IPP_JSTATE_ABORTED:
            ended_ = true;
            return Failed(WithMessage("the printer gave up the print job", message));
          case IPP_JSTATE_STOPPED:
          case IPP_JSTATE_HELD: {
            const bool failed = Failed(WithMessage(
                state == IPP_JSTATE_HELD ? "the print job was held" : "the print job stopped",
                message));
            CancelJob();
            return failed;
          }
          default: {
            // Pending or processing. A printer that stopped (the backend failed, or someone
            // paused it) would keep the job forever; it is broken off instead, so that it
            // cannot come out later when no one expects it.
            std::string printer_message;
            if (PrinterStopped(printer_message)) {
              const bool failed = Failed(WithMessage(
                  "the printer stopped", printer_message.empty() ? message : printer_message));
              CancelJob();
              return failed;
            }
            break;
          }
        }
      }
      WhileWaiting();
      std::this_thread::sleep_for(kJobPollInterval);
    }
  }

  void CancelJob() override {
    if (job_ == 0 || ended_) return;
    // Dropping the connection mid-document ends the request unfinished; the scheduler keeps
    // nothing of it.
    document_open_ = false;
    CloseConnection();
    cupsCancelJob2(CUPS_HTTP_DEFAULT, name_.c_str(), job_, 0);
    ended_ = true;
  }

  std::string Describe() const override {
    return "printer " + name_ + (instance_.empty() ? "" : "/" + instance_);
  }

 private:
  static uint8_t StatusOf(cups_dest_t* dest) {
    const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
    const char* accepting =
        cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    const char* reasons = cupsGetOption("printer-state-reasons", dest->num_options, dest->options);
    return StatusFromCups(state != nullptr ? std::atoi(state) : 0,
                          accepting != nullptr && std::strcmp(accepting, "true") == 0,
                          reasons != nullptr ? reasons : "");
  }

  static std::string WithMessage(std::string text, const std::string& message) {
    if (!message.empty()) text += ": " + message;
    return text;
  }

  bool AskJob(int& state, std::string& message) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                     "/jobs/%d", job_);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    static const char* const kWanted[] = {"job-state", "job-printer-state-message"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                  kWanted);
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    bool known = false;
    if (response != nullptr && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING) {
      if (ipp_attribute_t* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) {
        state = ippGetInteger(a, 0);
        known = true;
      }
      if (ipp_attribute_t* a =
              ippFindAttribute(response, "job-printer-state-message", IPP_TAG_TEXT)) {
        if (const char* text = ippGetString(a, 0, nullptr)) message = text;
      }
    }
    ippDelete(response);
    return known;
  }

  bool PrinterStopped(std::string& message) {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name_.c_str(),
                                         instance_.empty() ? nullptr : instance_.c_str());
    if (dest == nullptr) return false;  // asked again on the next round
    const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
    const bool stopped = state != nullptr && std::atoi(state) == IPP_PSTATE_STOPPED;
    if (const char* text =
            cupsGetOption("printer-state-message", dest->num_options, dest->options)) {
      message = text;
    }
    cupsFreeDests(1, dest);
    return stopped;
  }

  void CloseConnection() {
    if (http_ != nullptr) httpClose(http_);
    http_ = nullptr;
  }

  std::string name_;
  std::string instance_;
  http_t* http_ = nullptr;
  int job_ = 0;
  bool document_open_ = false;
  bool ended_ = false;
};

class LinePrinter final : public Printer {
 public:
  LinePrinter(int fd, std::string device) : fd_(fd), device_(std::move(device)) {}
  ~LinePrinter() override { ::close(fd_); }

  uint8_t Status() override {
    int raw = 0;
    if (::ioctl(fd_, LPGETSTATUS, &raw) != 0) return printer_status::kNoAnswer;
    return StatusFromLineStatus(raw);
  }

  bool BeginJob(std::string_view) override { return true; }

  bool Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return Failed(device_ + ": " + std::strerror(errno));
      }
      if (n == 0) return Failed(device_ + ": the printer takes no more");
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Every byte was written through to the port; nothing is held back.
  bool EndJob() override { return true; }
  // What went to the port is on paper; there is nothing to take back.
  void CancelJob() override {}

  std::string Describe() const override { return device_; }

 private:
  int fd_;
  std::string device_;
};

class AbsentPrinter final : public Printer {
 public:
  uint8_t Status() override { return printer_status::kNoAnswer; }
  bool BeginJob(std::string_view) override { return Failed("there is no printer"); }
  bool Write(std::string_view) override { return Failed("there is no printer"); }
  bool EndJob() override { return Failed("there is no printer"); }
  void CancelJob() override {}
  std::string Describe() const override { return "no printer"; }
};

}  // namespace

std::unique_ptr<Printer> OpenCupsDefaultPrinter() {
  cupsSetPasswordCB2(NoPassword, nullptr);
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  if (dest == nullptr) return nullptr;
  auto printer =
      std::make_unique<CupsPrinter>(dest->name, dest->instance != nullptr ? dest->instance : "");
  cupsFreeDests(1, dest);
  return printer;
}

std::unique_ptr<Printer> OpenLinePrinter(const std::string& device) {
  const int fd = ::open(device.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  return std::make_unique<LinePrinter>(fd, device);
}

std::unique_ptr<Printer> NoPrinter() {
  return std::make_unique<AbsentPrinter>();
}

std::unique_ptr<Printer> OpenSystemPrinter() {
  if (auto printer = OpenCupsDefaultPrinter()) return printer;
  if (auto printer = OpenLinePrinter("/dev/lp0")) return printer;
  return NoPrinter();
}

}  // namespace pc
