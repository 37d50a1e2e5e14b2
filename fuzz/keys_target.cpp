// The terminal key decoder on arbitrary byte streams with arbitrary timing.
//
// Input: one options byte (bit 0: Esc then an F-key is Alt with it; bit 1: a few sequences
// from a terminal description are added), then pairs of a byte and a gap: the gap, when not
// 0, lets gap * gap / 8 milliseconds pass (with a Poll) before the byte arrives, so that
// sequences are cut at every point, also across the decoder's timeouts.
//
// Properties: no crash; an ordinary key is never 0 (a 0 from ReadKey must mean an extended key
// follows); every byte gives at most one key; once enough time has passed nothing is held and
// nothing waits on time; and the same bytes fed in chunks give the same keys as byte by byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/terminal/key_decoder.h"

namespace yarnfuzz {

namespace {

using pc::DecodedKey;

void Configure(pc::KeyDecoder& d, bool table) {
  if (!table) return;
  d.AddSequence("\x1b[11~", pc::NamedKey::kF1);
  d.AddSequence("\x1bOw", pc::NamedKey::kHome);
  d.AddSequence("\x1b[1;2P", pc::NamedKey::kF1, pc::kModShift);
  d.AddSequence("\x1b", pc::NamedKey::kEnd);  // a broken description
  d.AddSequence("\x1b[", pc::NamedKey::kF20, pc::kModAlt | pc::kModCtrl);
}

void Drain(pc::KeyDecoder& d, std::vector<DecodedKey>& keys) {
  while (d.HasKey()) {
    const DecodedKey k = d.TakeKey();
    Check(k.kind <= DecodedKey::Kind::kSuspend, "a key of no known kind");
    Check(!(k.kind == DecodedKey::Kind::kChar && k.code == 0), "an ordinary key 0");
    keys.push_back(k);
  }
}

void Settle(pc::KeyDecoder& d, int64_t& now, std::vector<DecodedKey>& keys) {
  for (int i = 0; i < 4 && d.Deadline() >= 0; ++i) {
    now = std::max(now, d.Deadline());
    d.Poll(now);
  }
  Drain(d, keys);
  Check(!d.Holding() && d.Deadline() == -1, "bytes held after their time had passed");
}

}  // namespace

int KeysOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t options = data[0];
  const pc::KeyDecoder::Options o{.esc_then_fkey_is_alt = (options & 1) != 0};
  pc::KeyDecoder single(o);
  pc::KeyDecoder chunked(o);
  Configure(single, (options & 2) != 0);
  Configure(chunked, (options & 2) != 0);

  std::vector<DecodedKey> single_keys, chunked_keys;
  int64_t now = 1000;
  std::string chunk;
  int64_t chunk_at = now;
  size_t bytes = 0;
  auto flush = [&] {
    if (!chunk.empty()) chunked.Feed(chunk, chunk_at);
    chunk.clear();
    Drain(chunked, chunked_keys);
  };
  for (size_t i = 1; i + 1 < size; i += 2) {
    const uint8_t byte = data[i];
    const int gap = data[i + 1];
    if (gap != 0) {
      flush();
      now += gap * gap / 8;
      single.Poll(now);
      chunked.Poll(now);
      Drain(single, single_keys);
      Drain(chunked, chunked_keys);
      Check(single.Deadline() == -1 || single.Deadline() > now,
            "a deadline already passed after Poll");
    }
    if (chunk.empty()) chunk_at = now;
    single.Feed(byte, now);
    chunk += static_cast<char>(byte);
    ++bytes;
    Drain(single, single_keys);
    Check(single_keys.size() <= bytes, "more keys than bytes");
  }
  flush();
  int64_t single_now = now, chunked_now = now;
  Settle(single, single_now, single_keys);
  Settle(chunked, chunked_now, chunked_keys);
  Check(single_keys.size() <= bytes, "more keys than bytes");
  Check(single_keys == chunked_keys, "bytes fed together decode otherwise than one by one");
  return 0;
}

}  // namespace yarnfuzz

YARN_FUZZ_ENTRY(yarnfuzz::KeysOneInput)
