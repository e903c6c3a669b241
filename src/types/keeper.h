// The one shape of every cache: a few recent entries, each stamped with the
// generation it was made in, found by key and generation, the oldest
// replaced by the next one kept.
//
// The generation is 64 bits, so that it never comes back to a value an
// entry was kept at: at a raise a nanosecond it would take centuries to
// wrap. 0 marks an empty entry; an instance starts at 1 and only counts up.
#pragma once
#include <cstdint>

using Generation = uint64_t;

// Entry: a plain record with a `Generation generation` field (0: empty).
template <class Entry, int N>
struct Keeper {
  Entry entries[N];
  int32_t next;    // the oldest entry, replaced next
  int32_t latest;  // the entry found or kept last

  // An entry of generation g that `same` accepts, or null: the latest
  // first, then the newest first; it becomes the latest.
  template <class Same>
  Entry* find(Generation g, Same same) {
    Entry& l = entries[latest];
    if (l.generation == g && same(l)) return &l;
    int32_t i = next;
    for (int k = 0; k < N; ++k) {
      i = i == 0 ? N - 1 : i - 1;
      if (i == latest) continue;
      Entry& e = entries[i];
      if (e.generation == g && same(e)) {
        latest = i;
        return &e;
      }
    }
    return nullptr;
  }

  // The entry found or kept last (empty before the first): a command
  // repeated in a loop meets its own entry here at once.
  const Entry& latestEntry() const { return entries[latest]; }

  // The oldest entry, now the newest and the latest, stamped with g; the
  // caller fills the rest.
  Entry& replaceOldest(Generation g) {
    latest = next;
    Entry& e = entries[next];
    next = next + 1 == N ? 0 : next + 1;
    e.generation = g;
    return e;
  }
};
