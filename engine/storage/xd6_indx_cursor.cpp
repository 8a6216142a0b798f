// The index framework, the cursor: searching a tag, moving along it, the
// cursor operations of the table, key maintenance (the keys of a record
// written, added or removed) and ranges. See xd6_indx.h for the invariants.
#include <cassert>
#include <string>
#include <utility>

#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_guard.h"
#include "engine/storage/xd6_indx.h"
#include "engine/storage/xd6_indx_internal.h"
#include "platform/blanks.h"

namespace {

using orvex::detail::kMaxPathDepth;

// The navigation codes of GoToKey are the table's.
constexpr int kCurrent = XDO_dBaseDBF::kCurrent;
constexpr int kLast = XDO_dBaseDBF::kLast;
constexpr int kFirst = XDO_dBaseDBF::kFirst;
constexpr int kPrevious = XDO_dBaseDBF::kPrevious;
constexpr int kNext = XDO_dBaseDBF::kNext;

// No format keeps a node in fewer bytes (CDX nodes are 512 bytes), so a file
// of n bytes holds at most n / kSmallestNode leaves.
constexpr std::int64_t kSmallestNode = 512;

}  // namespace

// ---------------------------------------------------------------------------
// Searching
// ---------------------------------------------------------------------------

int XDobjIndexTag::CompareEntry(const TxdVariant& key, const XDobjIndexKeyData& entry, std::int64_t recNo,
                                int partial) const {
  return BreakTie(key.Compare(entry, nullptr, nullptr, partial), entry.RecNo, recNo);
}

bool XDobjIndexTag::EntriesAscend(const XDobjIndexKey& node) const {
  for (std::size_t i = 1; i < node.Count(); ++i) {
    const XDobjIndexKeyData& a = *node.Item(i - 1);
    const XDobjIndexKeyData& b = *node.Item(i);
    const int c = a.Compare(b, nullptr, nullptr, -1);
    if (c > 0 || (c == 0 && a.RecNo > b.RecNo)) return false;
  }
  return true;
}

int XDobjIndexTag::FirstToCompare(const XDobjIndexKey& node, std::int64_t recNo, const TxdVariant& key,
                                  int partial) const {
  // The walk below passes every entry that compares above the key (only a
  // leaf's cursor moves over them), and stops at the first that does not (an
  // interior node at its last entry in any case). In a node whose entries
  // ascend, the comparison never rises along the node, unless a record
  // number decides among keys that are only equal as beginnings (a search
  // that is not exact, for a given record): that first entry can then be
  // found by halving. The node must be unchanged since it was checked.
  const bool monotone = recNo == -1 || recNo == orvex::kPassEqualKeys || partial == -1;
  if (!node.Ascending || !node.AsRead || node.Modified || !monotone || node.Count() < 4) return 0;
  int low = 0;
  int high = static_cast<int>(node.Count()) - 1;
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (CompareEntry(key, *node.Item(static_cast<std::size_t>(middle)), recNo, partial) > 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

int XDobjIndexTag::SearchNode(XDobjIndexKey& node, std::int64_t recNo, const TxdVariant& key, int partial) {
  if (node.Count() == 0) {
    node.Current = 0;
    return 1;
  }
  int result = 1;
  for (int i = FirstToCompare(node, recNo, key, partial); i < static_cast<int>(node.Count()); ++i) {
    result = CompareEntry(key, *node.Item(static_cast<std::size_t>(i)), recNo, partial);
    const bool last = i == static_cast<int>(node.Count()) - 1;
    if (node.IsLeaf()) {
      node.Current = i;
    } else if (result <= 0 || last) {
      // A search goes back up only past subtrees whose keys do not match
      // their parent's entry; in a tree it still reads each node once at
      // most, so more reads than the file has pages mean subtrees that are
      // shared or loop.
      ++searchLoads_;
      if (!file_->PageInFile(0, searchLoads_ * kSmallestNode)) file_->RaiseCorrupted();
      LoadChild(node, i);
      i = node.Current;
      result = SearchNode(*node.Child, recNo, key, partial);
    }
    if (result <= 0) break;
  }
  return result;
}

int XDobjIndexTag::Search(std::int64_t recNo, const TxdVariant& key, int partial) {
  if (!root_) MakeRoot();
  searchLoads_ = 0;
  return SearchNode(*root_, recNo, key, partial);
}

// ---------------------------------------------------------------------------
// Moves
// ---------------------------------------------------------------------------

bool XDobjIndexTag::CopyLeafEntry() {
  XDobjIndexKey* leaf = Leaf();
  if (!leaf) return false;
  const XDobjIndexKeyData* entry = leaf->CurrentEntry();
  if (!entry) return false;
  currentKey_.AssignEntry(*entry);
  return true;
}

void XDobjIndexTag::CopyFirstKey() {
  const XDobjIndexKey* node = root_.get();
  std::unique_ptr<XDobjIndexKey> read;
  int depth = 1;
  while (node && node->Count() > 0) {
    const XDobjIndexKeyData* entry = node->Item(0);
    if (node->IsLeaf()) {
      currentKey_.AssignEntry(*entry);
      return;
    }
    // The path's own node where it goes through the first entry, else the
    // node read aside; the same checks as loading a child on the path.
    ++depth;
    if (depth > kMaxPathDepth || entry->Pointer == node->Position) file_->RaiseCorrupted();
    if (node->Child && node->Current == 0 && node->Child->Position == entry->Pointer && !node->Child->Split) {
      node = node->Child.get();
      continue;
    }
    auto next = std::make_unique<XDobjIndexKey>();
    if (!ReadNode(entry->Pointer, *next)) file_->RaiseCorrupted();
    read = std::move(next);
    node = read.get();
  }
}

bool XDobjIndexTag::Descend(XDobjIndexKey& start, bool toLast) {
  XDobjIndexKey* node = &start;
  for (;;) {
    if (node->Count() == 0) {
      node->Current = 0;
      return false;
    }
    const int at = toLast ? static_cast<int>(node->Count()) - 1 : 0;
    if (node->IsLeaf()) {
      node->Current = at;
      return CopyLeafEntry();
    }
    LoadChild(*node, at);
    node = node->Child.get();
  }
}

bool XDobjIndexTag::First() {
  if (!root_) MakeRoot();
  return Descend(*root_, false);
}

bool XDobjIndexTag::Last() {
  if (!root_) MakeRoot();
  return Descend(*root_, true);
}

bool XDobjIndexTag::Next() {
  EnsurePath(1);
  XDobjIndexKey* leaf = Leaf();
  if (!leaf) return First();
  const int count = static_cast<int>(leaf->Count());
  if (leaf->Current + 1 < count) {
    leaf->Current = leaf->Current < 0 ? 0 : leaf->Current + 1;
    return CopyLeafEntry();
  }
  XDobjIndexKey* node = leaf->Parent;
  while (node && node->Current + 1 >= static_cast<int>(node->Count())) node = node->Parent;
  if (!node) {
    leaf->Current = count;  // past the end: Prior comes back to the last key
    return false;
  }
  CountLeafMove(1);
  LoadChild(*node, node->Current + 1);
  return Descend(*node->Child, false);
}

bool XDobjIndexTag::Prior() {
  EnsurePath(-1);
  XDobjIndexKey* leaf = Leaf();
  if (!leaf) return Last();
  const int count = static_cast<int>(leaf->Count());
  if (leaf->Current > 0) {
    leaf->Current = leaf->Current > count ? count - 1 : leaf->Current - 1;
    if (leaf->Current >= 0) return CopyLeafEntry();
  }
  XDobjIndexKey* node = leaf->Parent;
  while (node && node->Current <= 0) node = node->Parent;
  if (!node) {
    leaf->Current = -1;  // before the start: Next comes back to the first key
    return false;
  }
  CountLeafMove(-1);
  LoadChild(*node, node->Current - 1);
  return Descend(*node->Child, true);
}

void XDobjIndexTag::CountLeafMove(int direction) {
  if (direction != leafMoveDirection_) {
    leafMoveDirection_ = direction;
    leafMoves_ = 0;
  }
  ++leafMoves_;
  if (!file_->PageInFile(0, leafMoves_ * kSmallestNode)) file_->RaiseCorrupted();
}

bool XDobjIndexTag::DescendCurrent() {
  EnsurePath(0);
  XDobjIndexKey* node = root_.get();
  while (node) {
    const XDobjIndexKeyData* entry = node->CurrentEntry();
    if (!entry) return false;
    if (node->IsLeaf()) return CopyLeafEntry();
    LoadChild(*node, node->Current);
    node = node->Child.get();
  }
  return false;
}

bool XDobjIndexTag::AtFirstKey() const {
  assert(!pathDeferred_);
  for (const XDobjIndexKey* node = root_.get(); node; node = node->Child.get()) {
    if (node->Current != 0) return false;
  }
  return root_ != nullptr;
}

bool XDobjIndexTag::AtLastKey() const {
  assert(!pathDeferred_);
  for (const XDobjIndexKey* node = root_.get(); node; node = node->Child.get()) {
    if (node->Current != static_cast<int>(node->Count()) - 1) return false;
  }
  return root_ != nullptr;
}

// ---------------------------------------------------------------------------
// Cursor operations
// ---------------------------------------------------------------------------

int XDobjIndexTag::CompareHigh(const XDobjIndexKeyData& key) const {
  return range_.High.Compare(key, nullptr, nullptr, range_.PartialHigh ? 0 : -1);
}

void XDobjIndexTag::ApplyRangeFlags() {
  if (bof_ || eof_) return;
  if (range_.HasHigh && CompareHigh(currentKey_) < 0) eof_ = true;
  if (range_.HasLow && currentKey_.Compare(range_.Low, nullptr, nullptr, -1) < 0) bof_ = true;
}

std::int64_t XDobjIndexTag::GoToKey(int code) {
  OperationScope operation(*this);
  using orvex::ReloadMode;
  if (descending_) {
    if (code == kLast)
      code = kFirst;
    else if (code == kFirst)
      code = kLast;
    else if (code == kPrevious)
      code = kNext;
    else if (code == kNext)
      code = kPrevious;
  }
  bof_ = false;
  eof_ = false;
  switch (code) {
    case kCurrent:
      if (!DescendCurrent()) bof_ = eof_ = true;
      break;
    case kFirst:
      ReloadPath(ReloadMode::RootOnly);
      if (!range_.HasLow || updating_) {
        if (!First()) bof_ = true;
      } else if (Search(-1, range_.Low, 0) > 0) {
        eof_ = true;
      } else {
        CopyLeafEntry();
      }
      break;
    case kLast:
      ReloadPath(ReloadMode::RootOnly);
      if (!range_.HasHigh || updating_) {
        if (!Last()) eof_ = true;
      } else {
        const int result = Search(orvex::kPassEqualKeys, range_.High, range_.PartialHigh ? 0 : -1);
        if (result < 0) {
          if (!Prior()) bof_ = true;
        } else if (result == 0) {
          CopyLeafEntry();
        } else if (!Last()) {
          eof_ = true;
        }
      }
      break;
    case kPrevious:
      if (!Prior()) bof_ = true;
      break;
    case kNext:
      if (!Next()) eof_ = true;
      break;
    default:
      break;
  }
  if (!updating_) ApplyRangeFlags();
  if ((code == kFirst || code == kLast) && (bof_ || eof_)) bof_ = eof_ = true;
  if (bof_ || eof_) {
    currentKey_.RecNo = 0;
    if (descending_) std::swap(bof_, eof_);
  }
  return currentKey_.RecNo;
}

std::int64_t XDobjIndexTag::SyncToRecord(std::int64_t recNo) {
  OperationScope operation(*this);
  if (currentKey_.RecNo != recNo || !HasPath()) ReloadPath(orvex::ReloadMode::FollowRecord);
  return currentKey_.RecNo;
}

int XDobjIndexTag::RangeTest() {
  if (!HasRange() || updating_) return 0;
  if (eof_) return 1;
  if (bof_) return -1;
  if (range_.HasHigh) {
    int c = CompareHigh(currentKey_);
    if (c == 0 && range_.HighEqualTested) c = 1;
    if (c <= 0) return c;
  }
  if (!range_.HasLow) return 0;
  const int c = currentKey_.Compare(range_.Low, nullptr, nullptr, -1);
  if (c < 0) return 2;
  if (c == 0) return range_.LowIncluded ? 0 : 1;
  return 0;
}

std::int64_t XDobjIndexTag::FindKeyWith(const XDobjIndexKeyData& key, bool exact) {
  // The search starts from a fresh root and is positioned as if the cursor
  // had first gone to the first key. That first position only shows where
  // the search leaves the current key alone (a key beyond every key, or a key
  // that cannot be encoded), so only then is the first key fetched.
  ReleasePath();
  if (!stampFresh_) TakeStamp();  // once for the whole operation
  XDobjIndexKeyData k;
  k.AssignEntry(key);
  {
    const orvex::OnFailure first([this] { First(); });
    EncodeKey(k, true);
  }
  bof_ = false;
  eof_ = false;
  const int partial = (exact || updating_) ? -1 : 0;
  // A key that is there is found in the pages alone; its path is made only
  // if the cursor moves from it. Key maintenance needs the path at once.
  if (!updating_ && FindWithoutPath(k, partial)) {
    if (RangeTest() == 0) return currentKey_.RecNo;
    eof_ = true;
    return 0;
  }
  const int result = Search(k.RecNo, k, partial);
  if (result > 0) {
    // The cursor stays on the last key; the current key is the first one.
    CopyFirstKey();
    eof_ = true;
    currentKey_.RecNo = 0;
    return 0;
  }
  CopyLeafEntry();
  if (result == 0) {
    if (RangeTest() == 0) return currentKey_.RecNo;
    eof_ = true;
    return 0;
  }
  // On the next greater key, which the cursor keeps (also when it is the
  // tag's last key: a near search lands there, it is not beyond the end).
  if (AtFirstKey()) {
    bof_ = true;
  } else if (RangeTest() == -1) {
    eof_ = true;
  }
  return 0;
}

bool XDobjIndexTag::FindWithoutPath(const XDobjIndexKeyData& key, int partial) {
  // The pages are halved, which needs comparisons that never rise along the
  // entries: not so where a record number decides among keys that are only
  // equal as beginnings (see FirstToCompare).
  if (partial != -1 && key.RecNo > 0 && key.RecNo != orvex::kPassEqualKeys) return false;
  std::uint64_t epoch = 0;
  const bool checked = CurrentEpoch(epoch);
  {
    const orvex::RestoreValue pages(keptPagesChecked_, checked);
    if (!FindInPages(key, key.RecNo, partial, pageEntry_)) return false;
  }
  currentKey_.AssignEntry(pageEntry_);
  leafMoves_ = 0;
  leafMoveDirection_ = 0;
  pathDeferred_ = true;
  return true;
}

bool XDobjIndexTag::EnsurePath(int direction) {
  if (!pathDeferred_) return true;
  // The path to the entry found, as the search on the path would have made
  // it: with record order the key and record number name one entry, and
  // without it the entry found was the first of its key.
  pageEntry_.AssignEntry(currentKey_);
  if (!stampFresh_) TakeStamp();
  MakeRoot();
  const int result = Search(file_->RecordOrder() ? pageEntry_.RecNo : -1, pageEntry_, -1);
  XDobjIndexKey* leaf = Leaf();
  if (result == 0 || !leaf) return result == 0;
  if (result < 0 && direction > 0) --leaf->Current;
  if (result > 0 && direction < 0) leaf->Current = static_cast<int>(leaf->Count());
  return false;
}

std::int64_t XDobjIndexTag::FindKey(const XDobjIndexKeyData& key) {
  OperationScope operation(*this);
  if (file_->TableExact) file_->Exact = *file_->TableExact;
  return FindKeyWith(key, file_->Exact);
}

std::int64_t XDobjIndexTag::LookupKey(const XDobjIndexKeyData& key) {
  OperationScope operation(*this);
  XDobjIndexKeyData savedKey;
  savedKey.AssignEntry(currentKey_);
  const bool savedBof = bof_;
  const bool savedEof = eof_;
  std::int64_t result = 0;
  {
    // The search runs on a path of its own; the cursor's path comes back.
    const orvex::RestoreValue path(root_, std::unique_ptr<XDobjIndexKey>());
    const orvex::RestoreValue deferred(pathDeferred_, false);
    result = FindKeyWith(key, true);
    ReleasePath();
  }
  currentKey_.AssignEntry(savedKey);
  bof_ = savedBof;
  eof_ = savedEof;
  return result;
}

// ---------------------------------------------------------------------------
// Key maintenance
// ---------------------------------------------------------------------------

void XDobjIndexTag::InsertAtCursor(XDobjIndexKeyData& entry, int result) {
  XDobjIndexKey* leaf = Leaf();
  if (!leaf) file_->RaiseCorrupted();
  int at = leaf->Current < 0 ? 0 : leaf->Current;
  if (result > 0) at = static_cast<int>(leaf->Count());
  if (at > static_cast<int>(leaf->Count())) at = static_cast<int>(leaf->Count());
  auto* copy = new XDobjIndexKeyData();
  copy->AssignEntry(entry);
  leaf->Insert(static_cast<std::size_t>(at), copy);
  leaf->Current = at;
  leaf->Modified = true;
  // The search stopped at the first entry not below the key: the leaf's
  // order holds on both sides of the new entry.
  assert(at == 0 || CompareEntry(entry, *leaf->Item(static_cast<std::size_t>(at - 1)), entry.RecNo, -1) > 0);
  assert(at + 1 >= static_cast<int>(leaf->Count()) ||
         CompareEntry(entry, *leaf->Item(static_cast<std::size_t>(at + 1)), entry.RecNo, -1) <= 0);
  if (at == static_cast<int>(leaf->Count()) - 1) ReplaceInParent(*leaf);
  currentKey_.AssignEntry(entry);
  bof_ = AtFirstKey();
  eof_ = AtLastKey();
  if (descending_) std::swap(bof_, eof_);
}

void XDobjIndexTag::ReplaceInParent(XDobjIndexKey& start) {
  XDobjIndexKey* node = &start;
  while (node->Parent) {
    XDobjIndexKey* parent = node->Parent;
    assert(parent->Child.get() == node);
    XDobjIndexKeyData* entry = parent->CurrentEntry();
    const XDobjIndexKeyData* last = node->Last();
    if (!entry || !last) return;
    const std::int64_t pointer = entry->Pointer;
    entry->AssignEntry(*last);
    entry->Pointer = pointer;
    parent->Modified = true;
    if (parent->Current != static_cast<int>(parent->Count()) - 1) return;
    node = parent;
  }
}

void XDobjIndexTag::UnlinkNode(XDobjIndexKey& /*node*/) {}

void XDobjIndexTag::DeleteEntry() {
  if (!EnsurePath(0)) return;  // the cursor's entry is gone already
  XDobjIndexKey* node = Leaf();
  if (!node || !node->CurrentEntry()) return;
  node->RemoveAt(static_cast<std::size_t>(node->Current));
  node->Modified = true;
  for (;;) {
    XDobjIndexKey* parent = node->Parent;
    if (node->Count() > 0 || !parent) break;
    // An empty node leaves the tree: its neighbours are joined, its page is
    // given up, and its parent loses the entry for it.
    UnlinkNode(*node);
    Recycle(std::move(parent->Child));
    parent->RemoveAt(static_cast<std::size_t>(parent->Current));
    parent->Modified = true;
    node = parent;
  }
  if (node->Count() == 0 && !node->Parent) {
    node->NodeKind = XDobjIndexKey::Kind::Leaf;  // an emptied root is an empty leaf
    node->Current = 0;
    return;
  }
  if (node->Current >= static_cast<int>(node->Count()) && node->Count() > 0) {
    // The node's last entry went: the entries above get its new last key.
    node->Current = static_cast<int>(node->Count()) - 1;
    ReplaceInParent(*node);
    node->Current = static_cast<int>(node->Count());
  }
}

bool XDobjIndexTag::KeyUpdate(std::int64_t recNo, bool newRecord) {
  OperationScope operation(*this);
  keyChanged_ = false;
  XDO_dBaseDBF* table = Table();
  if (!table || (!hasFor_ && !table->RecordModified())) return false;
  // A tag whose expression could not be compiled when the file was opened
  // raises that error here rather than going stale without a word.
  if (!keyEval_) CompileKey();
  if (hasFor_ && !forEval_) CompileFor();
  if (!keyEval_) return false;
  // Other workstations change the tree only under the index lock.
  assert(!file_->Disk().IsShared() || file_->Disk().LockCount() > 0);
  const bool hadPath = HasPath();
  [[maybe_unused]] bool keyed = false;  // the record has its key in the tag now
  {
    const orvex::RestoreValue updating(updating_, true);
    // Under the index lock the path is read afresh: pages cached from before
    // may have been changed by another workstation.
    ReloadPath(orvex::ReloadMode::RootOnly);
    const bool forTrue = hasFor_ ? EvaluateFor() : true;
    XDobjIndexKeyData newKey;
    CurrentRecordKey(newKey, recNo);
    bool add = true;
    if (!newRecord) {
      XDobjIndexKeyData oldKey;
      SavedRecordKey(oldKey, recNo);
      const bool oldFound = FindKeyWith(oldKey, true) == recNo && recNo != 0;
      const bool differ = newKey.CompareLoose(oldKey) != 0 || newKey.Size() != oldKey.Size();
      if (differ || (hasFor_ && !forTrue)) {
        if (oldFound) {
          DeleteEntry();
          keyChanged_ = true;
        }
      } else {
        add = !oldFound;
        keyed = forTrue && oldFound;
      }
    }
    if (forTrue && add) {
      keyed = AddKey(newKey);
      keyChanged_ = true;
    }
    // The changes reach the file before the index lock is given up, also for
    // a tag whose cursor is kept.
    ReleasePath();
  }
  if (hadPath) {
    // The cursor comes back to the record just written; BOF and EOF then
    // tell whether it stands on a key, as after any move.
    ReloadPath(orvex::ReloadMode::FollowRecord);
    bof_ = eof_ = currentKey_.RecNo == 0;
    assert(!keyed || !file_->RecordOrder() || table->RecNo() != recNo || currentKey_.RecNo == recNo);
  }
  return keyChanged_;
}

// ---------------------------------------------------------------------------
// Ranges
// ---------------------------------------------------------------------------

void XDobjIndexTag::EncodeBound(std::string_view text, bool& has, XDobjIndexKeyData& bound) {
  const std::string trimmed(orvex::TrimRight(text));
  has = !trimmed.empty();
  bound.Clear();
  bound.RecNo = 0;
  bound.Pointer = 0;
  if (!has) return;
  bound.SetText(trimmed);
  EncodeKey(bound, true);
}

bool XDobjIndexTag::SetRange(std::string_view low, std::string_view high, bool partialHigh,
                             bool highEqualTested, bool lowIncluded) {
  orvex::IndexRange next;
  EncodeBound(low, next.HasLow, next.Low);
  EncodeBound(high, next.HasHigh, next.High);
  next.PartialHigh = partialHigh;
  next.HighEqualTested = highEqualTested;
  next.LowIncluded = lowIncluded;
  auto sameBound = [](bool hasA, const TxdVariant& a, bool hasB, const TxdVariant& b) {
    return hasA == hasB && (!hasA || (a.Bytes() == b.Bytes() && a.Type() == b.Type()));
  };
  const bool same = sameBound(next.HasLow, next.Low, range_.HasLow, range_.Low) &&
                    sameBound(next.HasHigh, next.High, range_.HasHigh, range_.High) &&
                    next.PartialHigh == range_.PartialHigh &&
                    next.HighEqualTested == range_.HighEqualTested && next.LowIncluded == range_.LowIncluded;
  if (same) return false;
  range_.HasLow = next.HasLow;
  range_.HasHigh = next.HasHigh;
  range_.Low.AssignEntry(next.Low);
  range_.High.AssignEntry(next.High);
  range_.PartialHigh = partialHigh;
  range_.HighEqualTested = highEqualTested;
  range_.LowIncluded = lowIncluded;
  GoToKey(kFirst);
  return true;
}
