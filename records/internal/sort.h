#pragma once
// The ranking sort: an iterative quicksort with Hoare partitioning whose
// exact steps decide where players with equal money land. Written on
// 1-based positions (element p is a[p - 1]) so that every index sum and
// division is the one the ranking has always used.
#include <cstdint>
#include <utility>
#include <vector>

namespace records {

// Sorts count elements from position first (1-based) into ascending order
// of bank(element). Ranges that end before position keepFrom are left
// unsorted: they cannot change what lands at keepFrom and after it, so the
// rankings sort only what they show and still get exactly the full sort's
// order there. keepFrom <= first sorts everything.
template <class Element, class BankOf>
void HoareSortByBank(std::vector<Element>& a, int64_t first, int64_t count, int64_t keepFrom, BankOf bank) {
  if (count < 2) return;
  auto at = [&a](int64_t p) -> Element& { return a[static_cast<size_t>(p - 1)]; };
  // Pending (lo, hi) pairs; it grows as far as any order of records needs.
  std::vector<int64_t> stack;
  int64_t lo = first;
  int64_t hi = first + count - 1;
  for (;;) {
    const double pivot = bank(at((lo + hi) / 2));
    int64_t i = lo;
    int64_t j = hi;
    for (;;) {
      // The pivot is a value of the range, so the scans stop inside it;
      // the bounds only make that certain.
      while (i < hi && bank(at(i)) < pivot) ++i;
      while (j > lo && bank(at(j)) > pivot) --j;
      if (j < i) break;
      if (j > i) std::swap(at(i), at(j));
      ++i;
      --j;
      if (j < i) break;
    }
    if (i < hi) {
      stack.push_back(i);
      stack.push_back(hi);
    }
    hi = j;
    if (j > lo && j >= keepFrom) continue;  // the left part next
    if (stack.empty()) return;
    hi = stack.back();
    stack.pop_back();
    lo = stack.back();
    stack.pop_back();
  }
}

}  // namespace records
