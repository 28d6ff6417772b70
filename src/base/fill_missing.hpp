// Fills an empty function slot of a hooks struct from a fallback set, so a
// caller may install only the hooks it owns.
#pragma once

namespace pellix {

template <class F>
void fill_missing(F& slot, const F& fallback) {
  if (!slot) slot = fallback;
}

}  // namespace pellix
