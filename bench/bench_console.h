// A console for in-process benchmarks: keys come from a small fixed ring that a driver
// refills on demand, and tone, delay and bell do nothing. Nothing here allocates once it is
// built, so an allocation counted while the reader runs on it is the reader's own.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console.h"

namespace bench {

class BenchConsole;

// Decides the next keys when the reader waits for one and none is queued.
class KeyDriver {
 public:
  virtual ~KeyDriver() = default;
  virtual void Refill(BenchConsole& console) = 0;
};

// Thrown when the driver had no key to give.
struct NoMoreKeys {};

class BenchConsole : public pc::Console {
 public:
  explicit BenchConsole(KeyDriver* driver = nullptr) : driver_(driver) {
    SetVideoMode(3);
    SetStartAttribute(7);
  }
  void SetDriver(KeyDriver* driver) { driver_ = driver; }

  void Push(int key) {
    if (count_ < kRing) {
      ring_[(head_ + count_) % kRing] = static_cast<uint8_t>(key);
      ++count_;
    }
  }
  void PushText(std::string_view text) {
    for (char c : text) Push(static_cast<uint8_t>(c));
  }
  void PushExtended(int code) {
    Push(0);
    Push(code);
  }
  int64_t KeyPolls() const { return polls_; }
  int64_t KeyReads() const { return reads_; }

  // The 80 characters of a row, as the video memory holds them.
  std::string_view RowText(int y) const {
    row_.fill(' ');
    for (int x = 1; x <= pc::kColumns; ++x) row_[static_cast<size_t>(x - 1)] = CharAt(x, y);
    return std::string_view(reinterpret_cast<const char*>(row_.data()), row_.size());
  }
  bool RowHolds(int y, std::string_view text) const {
    return RowText(y).find(text) != std::string_view::npos;
  }

 protected:
  int DoReadKey() override {
    if (count_ == 0 && driver_ != nullptr) driver_->Refill(*this);
    if (count_ == 0) throw NoMoreKeys{};
    const int key = ring_[head_];
    head_ = (head_ + 1) % kRing;
    --count_;
    ++reads_;
    return key;
  }
  bool DoKeyPressed() override {
    ++polls_;
    return count_ > 0;
  }
  void DoSound(int) override {}
  void DoDelay(int) override {}
  void DoBell() override {}
  void DoCursorShape(int, int) override {}
  [[noreturn]] void DoEnd(int code, std::string_view message, bool) override {
    throw pc::ProgramEnded{code, std::string(message)};
  }

 private:
  static constexpr int kRing = 128;
  KeyDriver* driver_;
  uint8_t ring_[kRing] = {};
  int head_ = 0;
  int count_ = 0;
  int64_t polls_ = 0;
  int64_t reads_ = 0;
  mutable std::array<uint8_t, pc::kColumns> row_{};
};

}  // namespace bench
