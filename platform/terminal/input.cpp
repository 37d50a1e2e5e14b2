// Keys, the waits and the clock.
//
// Input does not go through a terminal library: the bytes are read from the terminal and
// decoded by KeyDecoder, which knows the sequences of the common terminals whatever TERM says
// and does the Esc timing (Alt as an Esc prefix only at a terminal's speed, and the optional
// pairing of Esc with a later F-key).
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/terminal/terminal_internal.h"

namespace pc::terminal {

int64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t NowUs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The same clock at the resolution of the kernel's tick, a few times cheaper to read: enough
// to pace the polls of KeyPressed(), which a scan calls once per line.
int64_t CoarseNowUs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void TerminalConsole::PumpInput(int timeout_ms) {
  // With the type-ahead full only the signals' wake-ups are waited for (a negative fd is
  // skipped by poll).
  const int input = keys_.size() < kMaxTypeAhead ? STDIN_FILENO : -1;
  struct pollfd fds[2] = {{input, POLLIN, 0}, {g_sig.wake_read, POLLIN, 0}};
  const int n = poll(fds, 2, timeout_ms);
  const int64_t now = NowMs();
  if (n > 0) {
    if (fds[1].revents & POLLIN) {
      char drain[64];
      while (read(g_sig.wake_read, drain, sizeof drain) > 0) {
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
      uint8_t buf[256];
      const ssize_t got = read(STDIN_FILENO, buf, sizeof buf);
      if (got > 0) {
        for (ssize_t i = 0; i < got; ++i) decoder_.Feed(buf[i], now);
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        TerminalGone();
      }
    }
  }
  decoder_.Poll(now);
  TakeDecodedKeys();
}

void TerminalConsole::TakeDecodedKeys() {
  while (decoder_.HasKey()) {
    const DecodedKey key = decoder_.TakeKey();
    switch (key.kind) {
      case DecodedKey::Kind::kInterrupt:
        Interrupt();
      case DecodedKey::Kind::kSuspend:
        Suspend();
        break;
      case DecodedKey::Kind::kChar:
      case DecodedKey::Kind::kExtended:
        // Keys typed while the size notice hides the screen would act unseen: dropped.
        if (!fits_) break;
        if (key.kind == DecodedKey::Kind::kExtended) keys_.push_back(0);
        keys_.push_back(key.code);
        break;
    }
  }
}

int TerminalConsole::DoReadKey() {
  last_poll_us_ = 0;  // the next KeyPressed() draws and polls at once
  Flush();
  WaitUntil(owed_until_ms_);  // the time of a silent tone, with the screen already shown
  for (;;) {
    Flush();
    if (!keys_.empty()) {
      const int key = keys_.front();
      keys_.pop_front();
      return key;
    }
    int timeout = -1;
    const int64_t deadline = decoder_.Deadline();
    if (deadline >= 0) {
      const int64_t left = deadline - NowMs();
      timeout = left < 0 ? 0 : static_cast<int>(left);
    }
    PumpInput(timeout);
  }
}

bool TerminalConsole::DoKeyPressed() {
  if (keys_.empty() && fits_ && decoder_.EscHeld()) {
    // An Esc held back for a pairing with an F-key is a key to whoever asks: a long scan stops
    // on it, and it cannot answer a later prompt by itself.
    decoder_.ReleaseHeldEsc();
    TakeDecodedKeys();
  }
  if (!keys_.empty()) {
    Flush();
    return true;
  }
  const int64_t now_us = CoarseNowUs();
  const int64_t deadline = decoder_.Deadline();
  const bool due = deadline >= 0 && now_us / 1000 >= deadline;
  // Between two polls the call costs next to nothing: a scan that asks once per line (and
  // moves a spinner every few lines) neither redraws nor asks the terminal each time. The
  // terminal is asked at once when the input signal says that something came, and otherwise
  // on a timer; the screen is drawn then, and always on the first call after a wait.
  if (!g_sig.input_arrived && !due && !g_sig.resized && !g_sig.resumed &&
      now_us - last_poll_us_ < kKeyPollIntervalUs)
    return false;
  g_sig.input_arrived = 0;  // before the read: input that comes after it raises it again
  last_poll_us_ = now_us;
  Flush();
  PumpInput(0);
  if (keys_.empty() && fits_ && decoder_.EscHeld()) {
    decoder_.ReleaseHeldEsc();
    TakeDecodedKeys();
  }
  return !keys_.empty();
}

// Waits until `until` (ms), taking input meanwhile.
void TerminalConsole::WaitUntil(int64_t until) {
  for (;;) {
    const int64_t now = NowMs();
    if (now >= until) break;
    int64_t wait = until - now;
    const int64_t deadline = decoder_.Deadline();
    if (deadline >= 0 && deadline - now < wait) wait = deadline > now ? deadline - now : 0;
    PumpInput(static_cast<int>(wait));
    if (g_sig.resized || g_sig.resumed) Flush();
  }
}

void TerminalConsole::DoDelay(int ms) {
  last_poll_us_ = 0;  // the next KeyPressed() draws and polls at once
  if (ms <= 0) {
    Flush();
    return;
  }
  if (silent_tone_) {
    // A tone the terminal cannot sound: its time still passes before the program takes its
    // next key, but the screen need not wait for it (a key click would otherwise hold back
    // every page by its length).
    owed_until_ms_ = std::max(owed_until_ms_, NowMs()) + ms;
    return;
  }
  Flush();
  WaitUntil(std::max(owed_until_ms_, NowMs()) + ms);
}

void TerminalConsole::DoSound(int hz) {
  silent_tone_ = hz > 0 && sound_fd_ < 0;
  if (sound_fd_ < 0) return;
  // The PC's timer divides 1193180 Hz; the Linux console takes the same divisor.
  const int divisor = hz > 0 ? 1193180 / hz : 0;
  if (ioctl(sound_fd_, KIOCSOUND, divisor) == 0) g_sig.sound_fd = divisor != 0 ? sound_fd_ : -1;
}

}  // namespace pc::terminal
