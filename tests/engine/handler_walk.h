// Walks a table handler's view from end to end, for the handler tests: the
// record numbers in the order the view shows them.
#pragma once

#include <vector>

#include "engine/query/xd6_dbsy.h"

namespace {

inline std::vector<int> WalkForward(XDO_dBHandler& h) {
  std::vector<int> out;
  for (h.GoTo(-3); !h.Eof() && !h.Bof(); h.GoTo(-1)) out.push_back(h.RecNo());
  return out;
}

inline std::vector<int> WalkBackward(XDO_dBHandler& h) {
  std::vector<int> out;
  for (h.GoTo(-4); !h.Eof() && !h.Bof(); h.GoTo(-2)) out.push_back(h.RecNo());
  return out;
}

}  // namespace
