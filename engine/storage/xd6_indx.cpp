// The index framework: searching, the cursor and its path of node objects,
// key maintenance, ranges. See xd6_indx.h for the invariants.
#include "engine/storage/xd6_indx.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>
#include <utility>

#include "engine/query/xd6_sql.h"
#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_error.h"
#include "engine/storage/xd6_guard.h"
#include "platform/ansi_locale.h"
#include "platform/blanks.h"
#include "platform/sysutils.h"

namespace {

// The navigation codes of GoToKey are the table's.
constexpr int kCurrent = XDO_dBaseDBF::kCurrent;
constexpr int kLast = XDO_dBaseDBF::kLast;
constexpr int kFirst = XDO_dBaseDBF::kFirst;
constexpr int kPrevious = XDO_dBaseDBF::kPrevious;
constexpr int kNext = XDO_dBaseDBF::kNext;

// Deeper paths than this can only come from node links that form a cycle.
constexpr int kMaxPathDepth = 64;
// No format keeps a node in fewer bytes (CDX nodes are 512 bytes), so a file
// of n bytes holds at most n / kSmallestNode leaves.
constexpr std::int64_t kSmallestNode = 512;
// Node objects kept once they leave the path, for the interior levels of a
// tree to be searched again without reading their pages, and for the leaves
// used last. Interior nodes: at least 4,096 (every one of a tag of a million
// 12-byte keys), more for long keys (whose nodes hold few entries) up to
// about 16 MB of entries.
constexpr std::size_t kMinSpareInterior = 4096;
constexpr std::size_t kMaxSpareInterior = 65536;
constexpr std::size_t kSpareInteriorBytes = std::size_t{16} << 20;
constexpr std::size_t kEntryOverhead = 80;  // an entry object besides its key bytes
// Leaves are kept decoded only for a return soon after (the record just
// written, a skip back): the file's kept pages hold every page as read, and
// a short list keeps the objects passed between path and list warm.
constexpr std::size_t kMaxSpareLeaves = 32;
// Objects kept to read nodes into without allocating.
constexpr std::size_t kMaxFreeNodes = 16;
constexpr std::size_t kMaxPooledEntries = 4096;
// Page writes drop the kept copies of the pages they touch, taken in units of
// the smallest node.
constexpr std::int64_t kPageUnit = 512;

}  // namespace

// ---------------------------------------------------------------------------
// Keys and nodes
// ---------------------------------------------------------------------------

void XDobjIndexKeyData::AssignEntry(const XDobjIndexKeyData& other) {
  Assign(other);
  RecNo = other.RecNo;
  Pointer = other.Pointer;
}

XDobjIndexKey::~XDobjIndexKey() = default;

XDobjIndexKeyData* XDobjIndexKey::CurrentEntry() const {
  if (Current < 0) return nullptr;
  return Item(static_cast<std::size_t>(Current));
}

orvex::NodeFiller::~NodeFiller() {
  while (node_.Count() > filled_) {
    std::unique_ptr<XDobjIndexKeyData> entry(node_.ExtractAt(node_.Count() - 1));
    if (pool_ && pool_->size() < kMaxPooledEntries) pool_->push_back(std::move(entry));
  }
}

XDobjIndexKeyData& orvex::NodeFiller::Next(std::size_t keyCapacity) {
  if (filled_ < node_.Count()) return *node_.Item(filled_++);
  std::unique_ptr<XDobjIndexKeyData> entry;
  if (pool_ && !pool_->empty()) {
    entry = std::move(pool_->back());
    pool_->pop_back();
  } else {
    entry = std::make_unique<XDobjIndexKeyData>();
  }
  entry->Reserve(keyCapacity);
  node_.Add(entry.get());
  ++filled_;
  return *entry.release();
}

// ---------------------------------------------------------------------------
// XDobjIndexTag: virtual operations
// ---------------------------------------------------------------------------

XDobjIndexTag::XDobjIndexTag(XDobjIndexFile* file, std::string name) : file_(file), name_(std::move(name)) {}

XDobjIndexTag::~XDobjIndexTag() = default;

XDO_dBaseDBF* XDobjIndexTag::Table() const {
  return file_ ? file_->Table() : nullptr;
}

void XDobjIndexTag::EncodeKey(TxdVariant& /*key*/, bool /*trim*/) {}

void XDobjIndexTag::DefineTag(const std::string& keyExpression, bool unique, bool ascending,
                              const std::string& forExpression) {
  keyExpression_ = keyExpression;
  forExpression_ = forExpression;
  unique_ = unique;
  descending_ = !ascending;
  hasFor_ = !orvex::TrimRight(forExpression).empty();
  CompileKey();
  CompileFor();
}

bool XDobjIndexTag::AddKey(XDobjIndexKeyData& key) {
  OperationScope operation(*this);
  if (!updating_) ReloadPath(orvex::ReloadMode::RootOnly);
  XDobjIndexKeyData k;
  k.AssignEntry(key);
  EncodeKey(k, true);
  if (unique_ && Search(-1, k, -1) == 0) return false;
  const int result = Search(k.RecNo, k, -1);
  InsertAtCursor(k, result);
  return true;
}

std::int64_t XDobjIndexTag::RootPosition() {
  return rootPosition_;
}

bool XDobjIndexTag::ReadNode(std::int64_t /*position*/, XDobjIndexKey& /*node*/) {
  return false;
}

bool XDobjIndexTag::WriteNode(XDobjIndexKey& /*node*/) {
  return false;
}

bool XDobjIndexTag::ReadTagHeader() {
  modified_ = false;
  return true;
}

bool XDobjIndexTag::WriteTagHeader() {
  modified_ = false;
  return true;
}

bool XDobjIndexTag::PageStamp(orvex::PageStamp& /*stamp*/) {
  return false;
}

void XDobjIndexTag::CompileKey() {
  keyEval_.reset();
  if (orvex::TrimRight(keyExpression_).empty()) return;
  XDO_dBaseDBF* table = Table();
  TxdExpUserLink* link = table ? table->ExpLink() : nullptr;
  int noLink = 0;  // without a link there is no STR() width to set
  const orvex::RestoreValue width(link ? link->StrWidth : noLink, StrWidth());
  keyEval_ = std::make_unique<TxdExpHandler>(link, keyExpression_);
}

void XDobjIndexTag::CompileFor() {
  forEval_.reset();
  if (!hasFor_) return;
  XDO_dBaseDBF* table = Table();
  TxdExpUserLink* link = table ? table->ExpLink() : nullptr;
  forEval_ = std::make_unique<TxdExpHandler>(link, forExpression_);
}

bool XDobjIndexTag::EvaluateKey(TxdVariant& key, bool& ok) {
  ok = false;
  if (!keyEval_) return false;
  TxdExpUserLink* link = keyEval_->Link();
  int noLink = 0;  // without a link there is no STR() width to set
  const orvex::RestoreValue width(link ? link->StrWidth : noLink, StrWidth());
  const TxdExpType type = keyEval_->EvaluateTo(key);
  ok = type != TxdExpType::Unknown;
  return true;
}

bool XDobjIndexTag::EvaluateFor() {
  if (!forEval_) return false;
  orvex::ExpValue value;
  return forEval_->Evaluate(value) == TxdExpType::Boolean && value.Boolean();
}

// ---------------------------------------------------------------------------
// Keys of records
// ---------------------------------------------------------------------------

bool XDobjIndexTag::CurrentRecordKey(XDobjIndexKeyData& key, std::int64_t recNo) {
  key.SetText("");
  bool ok = false;
  if (!EvaluateKey(key, ok)) return false;
  EncodeKey(key, true);
  key.RecNo = recNo;
  key.Pointer = recNo;
  return true;
}

bool XDobjIndexTag::SavedRecordKey(XDobjIndexKeyData& key, std::int64_t recNo) {
  XDO_dBaseDBF* table = Table();
  if (!table) return false;
  const orvex::RecordBufferKeeper current(*table);
  std::memcpy(table->RecordBuffer(), table->SavedRecord(), static_cast<std::size_t>(table->RecordLength()));
  return CurrentRecordKey(key, recNo);
}

// ---------------------------------------------------------------------------
// The path
// ---------------------------------------------------------------------------

XDobjIndexTag::SpareSlot* XDobjIndexTag::FindSpare(std::int64_t position) {
  if (position <= 0 || position % kPageUnit != 0) return nullptr;
  SpareSlot* slot = spareAt_.Find(static_cast<std::uint64_t>(position / kPageUnit));
  return slot && slot->present ? slot : nullptr;
}

std::unique_ptr<XDobjIndexKey> XDobjIndexTag::Unspare(SpareSlot& slot) {
  const SpareList::iterator spare = slot.at;
  SpareList& list = spare->leaf ? spareLeaves_ : spareInterior_;
  std::unique_ptr<XDobjIndexKey> node = std::move(spare->node);
  spareShells_.splice(spareShells_.begin(), list, spare);
  slot.present = false;
  return node;
}

void XDobjIndexTag::DropSpare(std::int64_t position) {
  SpareSlot* slot = FindSpare(position);
  if (!slot) return;
  Discard(Unspare(*slot));
}

void XDobjIndexTag::Discard(std::unique_ptr<XDobjIndexKey> node) {
  if (freeNodes_.size() < kMaxFreeNodes) {
    freeNodes_.push_back(std::move(node));
    return;
  }
  while (node->Count() > 0 && entryPool_.size() < kMaxPooledEntries) {
    entryPool_.emplace_back(node->ExtractAt(node->Count() - 1));
  }
}

void XDobjIndexTag::ForgetPage(std::int64_t position) {
  DropSpare(position);
}

void XDobjIndexTag::ForgetPages() {
  while (!spareLeaves_.empty()) DropSpare(spareLeaves_.back().position);
  while (!spareInterior_.empty()) DropSpare(spareInterior_.back().position);
}

std::unique_ptr<XDobjIndexKey> XDobjIndexTag::TakeNode() {
  if (freeNodes_.empty()) return std::make_unique<XDobjIndexKey>();
  std::unique_ptr<XDobjIndexKey> node = std::move(freeNodes_.back());
  freeNodes_.pop_back();
  node->Position = 0;
  node->Left = -1;
  node->Right = -1;
  node->NodeKind = XDobjIndexKey::Kind::Leaf;
  node->Current = -1;
  node->Parent = nullptr;
  node->Modified = false;
  node->Split = false;
  node->AsRead = false;
  return node;
}

void XDobjIndexTag::Recycle(std::unique_ptr<XDobjIndexKey> node) {
  if (!node || node->Child) return;
  if (node->Modified || node->Split) node->AsRead = false;
  if (!node->AsRead || node->Position <= 0 || node->Position % kPageUnit != 0) {
    Discard(std::move(node));
    return;
  }
  const std::int64_t position = node->Position;
  SpareSlot& slot = spareAt_.At(static_cast<std::uint64_t>(position / kPageUnit));
  if (slot.present) Discard(Unspare(slot));  // an older copy of the same page
  const bool leaf = node->IsLeaf();
  SpareList& list = leaf ? spareLeaves_ : spareInterior_;
  if (spareShells_.empty()) {
    list.push_front(SpareNode{position, leaf, std::move(node)});
  } else {
    list.splice(list.begin(), spareShells_, spareShells_.begin());
    list.front() = SpareNode{position, leaf, std::move(node)};
  }
  slot = SpareSlot{list.begin(), true};
  if (list.size() > (leaf ? kMaxSpareLeaves : SpareInteriorLimit())) DropSpare(list.back().position);
}

std::size_t XDobjIndexTag::SpareInteriorLimit() const {
  const std::size_t node = static_cast<std::size_t>(std::max(interiorCapacity_, 1)) *
                           (static_cast<std::size_t>(std::max(keyLength_, 0)) + kEntryOverhead);
  return std::clamp(kSpareInteriorBytes / node, kMinSpareInterior, kMaxSpareInterior);
}

void XDobjIndexTag::TakeStamp() {
  orvex::PageStamp stamp;
  stampUsable_ = PageStamp(stamp);
  if (stampUsable_ && (!stampKnown_ || !(stamp == stampSeen_))) {
    ++epoch_;
    stampSeen_ = stamp;
    stampKnown_ = true;
  }
  if (stampUsable_) file_->CheckPages(stamp.Counter);
  stampFresh_ = operationDepth_ > 0;
}

void XDobjIndexTag::CounterRaisedHere(std::uint32_t from, std::uint32_t to) {
  // Nothing changed between the stamp this tag saw and the raise but this
  // handle's own writes, which dropped the pages they wrote.
  if (stampKnown_ && stampSeen_.Counter == from) stampSeen_.Counter = to;
}

const std::uint8_t* XDobjIndexTag::NodePage(std::int64_t position) {
  return keptPagesChecked_ ? file_->CachedNodePage(position) : nullptr;
}

bool XDobjIndexTag::CurrentEpoch(std::uint64_t& epoch) {
  if (!stampFresh_) TakeStamp();
  epoch = epoch_;
  return stampUsable_;
}

std::unique_ptr<XDobjIndexKey> XDobjIndexTag::ObtainNode(std::int64_t position, int level) {
  // The stamp is taken (once per operation) before any kept node or page is
  // used.
  std::uint64_t epoch = 0;
  const bool checked = CurrentEpoch(epoch);
  if (SpareSlot* slot = FindSpare(position)) {
    if (checked && slot->at->node->ReadEpoch == epoch) {
      std::unique_ptr<XDobjIndexKey> node = Unspare(*slot);
      node->Current = -1;
      node->Parent = nullptr;
      // Checked once, when a node is searched again.
      if (!node->Ascending) node->Ascending = EntriesAscend(*node);
      return node;
    }
    DropSpare(position);  // read in an earlier epoch: read again below
  }
  std::unique_ptr<XDobjIndexKey> node = TakeNode();
  node->Ascending = false;  // ReadNode may find the order as it decodes
  {
    const orvex::RestoreValue pages(keptPagesChecked_, checked);
    if (!ReadNode(position, *node)) file_->RaiseCorrupted();
  }
  // A node read now belongs to the epoch of the stamp seen last: any change
  // since that stamp was taken, before or during this read, shows as a
  // different stamp at the next look, which starts a new epoch.
  node->AsRead = true;
  node->ReadEpoch = epoch_;
  node->Level = level;
  return node;
}

void XDobjIndexTag::MakeRoot() {
  leafMoves_ = 0;
  leafMoveDirection_ = 0;
  root_ = ObtainNode(RootPosition(), 0);
}

XDobjIndexKey* XDobjIndexTag::Leaf() const {
  XDobjIndexKey* node = root_.get();
  if (!node) return nullptr;
  while (node->Child) node = node->Child.get();
  return node->IsLeaf() ? node : nullptr;
}

void XDobjIndexTag::LoadChild(XDobjIndexKey& node, int index) {
  const XDobjIndexKeyData* entry = node.Item(static_cast<std::size_t>(index));
  if (!entry) file_->RaiseCorrupted();
  if (node.Child && index == node.Current && node.Child->Position == entry->Pointer && !node.Child->Split)
    return;
  // The old child goes first, while node's current entry still points to it:
  // if it splits as it is written, its new left sibling is entered before
  // that entry, and index moves on with the entries behind it.
  const int oldCurrent = node.Current;
  const std::size_t before = node.Count();
  DropBelow(node);
  const int inserted = static_cast<int>(node.Count()) - static_cast<int>(before);
  if (inserted > 0 && oldCurrent >= 0 && index >= oldCurrent) index += inserted;
  node.Current = index;
  const std::int64_t position = node.Item(static_cast<std::size_t>(index))->Pointer;
  int depth = 1;
  for (const XDobjIndexKey* up = &node; up; up = up->Parent) ++depth;
  if (depth > kMaxPathDepth || position == node.Position) file_->RaiseCorrupted();
  std::unique_ptr<XDobjIndexKey> child = ObtainNode(position, depth - 1);
  child->Parent = &node;
  node.Child = std::move(child);
  // The parent's current entry points to its child object.
  assert(node.CurrentEntry() && node.CurrentEntry()->Pointer == node.Child->Position);
}

void XDobjIndexTag::WriteIfModified(XDobjIndexKey& node) {
  if (!node.Modified) return;
  if (node.Position <= 0) node.Position = file_->AllocateNode();
  node.AsRead = false;
  WriteNode(node);
  node.Modified = false;
  // The page now holds exactly the node's entries (a split moved the others
  // to their own pages): the node may be kept as read, in this epoch, since
  // it was this handle that wrote it.
  node.AsRead = true;
  node.ReadEpoch = epoch_;
  node.Ascending = false;
}

void XDobjIndexTag::DropBelow(XDobjIndexKey& node) {
  while (node.Child) {
    XDobjIndexKey* deepest = node.Child.get();
    while (deepest->Child) deepest = deepest->Child.get();
    WriteIfModified(*deepest);
    Recycle(std::move(deepest->Parent->Child));
  }
}

void XDobjIndexTag::ReleasePath() {
  while (root_) {
    XDobjIndexKey* deepest = root_.get();
    while (deepest->Child) deepest = deepest->Child.get();
    WriteIfModified(*deepest);  // a root that splits grows a new root above it
    if (deepest->Parent) {
      Recycle(std::move(deepest->Parent->Child));
    } else {
      Recycle(std::move(root_));
    }
  }
  if (modified_) WriteTagHeader();
  currentKey_.RecNo = 0;
}

void XDobjIndexTag::ReloadPath(orvex::ReloadMode mode) {
  OperationScope operation(*this);
  ReleasePath();
  if (!stampFresh_) TakeStamp();  // once for the whole operation
  MakeRoot();
  if (mode == orvex::ReloadMode::RootOnly) return;
  if (mode == orvex::ReloadMode::FollowRecord) {
    XDO_dBaseDBF* table = Table();
    if (table && table->RecNo() >= 1 && table->RecNo() <= table->RecordCount() && keyEval_ &&
        root_->Count() > 0) {
      XDobjIndexKeyData key;
      const std::int64_t recNo = table->RecNo();
      if (CurrentRecordKey(key, recNo) && Search(recNo, key, -1) == 0 && CopyLeafEntry() &&
          currentKey_.RecNo == recNo) {
        return;
      }
    }
  }
  First();
}

void XDobjIndexTag::EnsureParent(XDobjIndexKey& node) {
  if (node.Parent) return;
  assert(root_.get() == &node);  // only the root is without a parent
  // node is the root: a new root takes its place, node moves to a new page.
  auto root = std::make_unique<XDobjIndexKey>();
  root->NodeKind = XDobjIndexKey::Kind::Interior;
  root->Position = node.Position;
  root->Left = -1;
  root->Right = -1;
  node.Position = file_->AllocateNode();
  node.AsRead = false;
  auto* entry = new XDobjIndexKeyData();
  if (XDobjIndexKeyData* last = node.Last()) entry->AssignEntry(*last);
  entry->Pointer = node.Position;
  root->Add(entry);
  root->Current = 0;
  root->Modified = true;
  node.Parent = root.get();
  root->Child = std::move(root_);
  root_ = std::move(root);
}

void XDobjIndexTag::SplitLeft(XDobjIndexKey& node, const XDobjIndexKeyData& entry) {
  EnsureParent(node);
  XDobjIndexKey* parent = node.Parent;
  auto* copy = new XDobjIndexKeyData();
  copy->AssignEntry(entry);
  const int at = parent->Current < 0 ? 0 : parent->Current;
  parent->Insert(static_cast<std::size_t>(at), copy);
  parent->Current = at + 1;
  parent->Modified = true;
  // The entry went before node's own, which still points to node.
  assert(parent->Child.get() == &node && parent->CurrentEntry()->Pointer == node.Position);
}

// ---------------------------------------------------------------------------
// Searching
// ---------------------------------------------------------------------------

int XDobjIndexTag::CompareEntry(const TxdVariant& key, const XDobjIndexKeyData& entry, std::int64_t recNo,
                                int partial) const {
  const int c = key.Compare(entry, nullptr, nullptr, partial);
  if (c != 0) return c;
  if (recNo == orvex::kPassEqualKeys) return 1;
  if (recNo != -1 && file_->RecordOrder()) {
    if (entry.RecNo < recNo) return 1;
    if (entry.RecNo > recNo) return -1;
  }
  return 0;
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

bool XDobjIndexTag::DescendFirst(XDobjIndexKey& start) {
  XDobjIndexKey* node = &start;
  for (;;) {
    if (node->Count() == 0) {
      node->Current = 0;
      return false;
    }
    if (node->IsLeaf()) {
      node->Current = 0;
      return CopyLeafEntry();
    }
    LoadChild(*node, 0);
    node = node->Child.get();
  }
}

bool XDobjIndexTag::DescendLast(XDobjIndexKey& start) {
  XDobjIndexKey* node = &start;
  for (;;) {
    if (node->Count() == 0) {
      node->Current = 0;
      return false;
    }
    if (node->IsLeaf()) {
      node->Current = static_cast<int>(node->Count()) - 1;
      return CopyLeafEntry();
    }
    LoadChild(*node, static_cast<int>(node->Count()) - 1);
    node = node->Child.get();
  }
}

bool XDobjIndexTag::First() {
  if (!root_) MakeRoot();
  return DescendFirst(*root_);
}

bool XDobjIndexTag::Last() {
  if (!root_) MakeRoot();
  return DescendLast(*root_);
}

bool XDobjIndexTag::Next() {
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
  return DescendFirst(*node->Child);
}

bool XDobjIndexTag::Prior() {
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
  return DescendLast(*node->Child);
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
  for (const XDobjIndexKey* node = root_.get(); node; node = node->Child.get()) {
    if (node->Current != 0) return false;
  }
  return root_ != nullptr;
}

bool XDobjIndexTag::AtLastKey() const {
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
  if (currentKey_.RecNo != recNo || !root_) ReloadPath(orvex::ReloadMode::FollowRecord);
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
  currentKey_.RecNo = 0;
  // The search starts from a fresh root and is positioned as if the cursor
  // had first gone to the first key. That first position only shows where
  // the search leaves the current key alone (a key beyond every key, or a key
  // that cannot be encoded), so only then is the first key fetched.
  ReloadPath(orvex::ReloadMode::RootOnly);
  XDobjIndexKeyData k;
  k.AssignEntry(key);
  {
    const orvex::OnFailure first([this] { First(); });
    EncodeKey(k, true);
  }
  bof_ = false;
  eof_ = false;
  const int result = Search(k.RecNo, k, (exact || updating_) ? -1 : 0);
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
  const bool hadPath = root_ != nullptr;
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

// ---------------------------------------------------------------------------
// XDobjIndexFile
// ---------------------------------------------------------------------------

XDobjIndexFile::XDobjIndexFile(XDO_dBaseDBF* table, std::unique_ptr<XDO_DiskFile> disk)
    : table_(table), disk_(std::move(disk)) {
  const std::string& path = disk_->FileName();
  const std::size_t slash = path.find_last_of('/');
  fileName_ = slash == std::string::npos ? path : path.substr(slash + 1);
  if (table_) {
    protocol_ = table_->LockProtocol();
    lockValues_ = orvex::LockValuesOf(protocol_);
  }
}

XDobjIndexFile::~XDobjIndexFile() {
  try {
    for (XDobjIndexTag* tag : tags_) tag->ReleasePath();
  } catch (const std::exception&) {
    // A destructor cannot report; every update already wrote its pages.
  }
  tags_.ClearAll();
}

XDobjIndexTag* XDobjIndexFile::AddTag(const std::string& /*name*/, const std::string& /*keyExpression*/,
                                      bool /*unique*/, bool /*ascending*/,
                                      const std::string& /*forExpression*/) {
  return nullptr;
}

bool XDobjIndexFile::DeleteTag(const std::string& /*name*/) {
  return false;
}

std::int64_t XDobjIndexFile::AllocateNode() {
  return -1;
}

std::int64_t XDobjIndexFile::EndOfFile() {
  return -1;
}

bool XDobjIndexFile::ReadPage(std::int64_t position, void* buffer, std::size_t count) {
  return disk_->ReadAt(position, buffer, count) == count;
}

void XDobjIndexFile::WritePage(std::int64_t position, const void* buffer, std::size_t count) {
  // Workstations sharing the file write its pages only under a lock of it.
  assert(!disk_->IsShared() || disk_->LockCount() > 0);
  ++pageWrites_;  // before the write: a write that fails part way has changed pages too
  const std::int64_t end = position + static_cast<std::int64_t>(count);
  for (std::int64_t page = position - position % kPageUnit; page < end; page += kPageUnit) {
    for (XDobjIndexTag* tag : tags_) tag->ForgetPage(page);
  }
  try {
    disk_->WriteAt(position, buffer, count);
  } catch (...) {
    // What reached the file is unknown: its kept pages are read again.
    for (std::int64_t page = position - position % kPageUnit; page < end; page += kPageUnit)
      pages_.Erase(page);
    throw;
  }
  pages_.Update(position, buffer, count);
}

namespace {
std::size_t& DefaultPageBudget() {
  static std::size_t bytes = XDobjIndexFile::kDefaultPageCacheBytes;
  return bytes;
}
}  // namespace

void XDobjIndexFile::SetDefaultPageCacheBytes(std::size_t bytes) {
  DefaultPageBudget() = bytes;
}

std::size_t XDobjIndexFile::DefaultPageCacheBytes() {
  return DefaultPageBudget();
}

void XDobjIndexFile::CheckPages(std::uint32_t counter) {
  if (pagesChecked_ && counter == pagesCounter_) return;
  pages_.Clear();
  pagesCounter_ = counter;
  pagesChecked_ = true;
}

void XDobjIndexFile::PagesCounterRaised(std::uint32_t from, std::uint32_t to) {
  if (pagesChecked_ && pagesCounter_ == from) pagesCounter_ = to;
}

void XDobjIndexFile::WriteNodePage(std::int64_t position, const std::uint8_t* page) {
  WritePage(position, page, orvex::IndexPageCache::kPageSize);
  if (pages_.Find(position)) return;  // brought up to date by the write
  if (std::uint8_t* slot = pages_.Slot(position)) std::memcpy(slot, page, orvex::IndexPageCache::kPageSize);
}

const std::uint8_t* XDobjIndexFile::CachedNodePage(std::int64_t position) {
  if (const std::uint8_t* kept = pages_.Find(position)) return kept;
  constexpr std::size_t page = orvex::IndexPageCache::kPageSize;
  if (position >= 0 && pages_.Room() >= kReadAheadBytes / page) {
    // The index files of this engine are never enciphered, so ReadPage is
    // the disk read itself; the pages read are kept as they are on disk.
    readAhead_.resize(kReadAheadBytes);
    const std::int64_t start = position - position % static_cast<std::int64_t>(kReadAheadBytes);
    const std::size_t got = disk_->ReadAt(start, readAhead_.data(), kReadAheadBytes);
    for (std::size_t at = 0; at + page <= got; at += page) {
      const std::int64_t where = start + static_cast<std::int64_t>(at);
      if (pages_.Find(where)) continue;
      if (std::uint8_t* slot = pages_.Slot(where)) std::memcpy(slot, readAhead_.data() + at, page);
    }
    if (const std::uint8_t* kept = pages_.Find(position)) return kept;
  }
  std::uint8_t* slot = pages_.Slot(position);
  if (!slot) return nullptr;
  bool complete = false;
  try {
    complete = ReadPage(position, slot, orvex::IndexPageCache::kPageSize);
  } catch (...) {
    pages_.Erase(position);
    throw;
  }
  if (!complete) {
    pages_.Erase(position);
    return nullptr;
  }
  return slot;
}

void XDobjIndexFile::Reindex() {}

bool XDobjIndexFile::RenameTo(const std::string& newTableName) {
  const std::string& path = disk_->FileName();
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  const std::string ext = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                              ? path.substr(dot)
                              : std::string();
  const bool ok = disk_->RenameTo(orvex::ReplaceExtension(newTableName, ext));
  const std::string& renamed = disk_->FileName();
  const std::size_t s = renamed.find_last_of('/');
  fileName_ = s == std::string::npos ? renamed : renamed.substr(s + 1);
  return ok;
}

bool XDobjIndexFile::UpdateKeys(std::int64_t recNo, bool newRecord) {
  nextFree_ = -1;
  bool changed = false;
  for (XDobjIndexTag* tag : tags_) {
    if (tag->KeyUpdate(recNo, newRecord)) changed = true;
  }
  return changed;
}

bool XDobjIndexFile::ChangedByOthers() {
  return false;
}

void XDobjIndexFile::SetLockProtocol(TxdLokProtocol protocol) {
  protocol_ = protocol;
  lockValues_ = orvex::LockValuesOf(protocol);
}

void XDobjIndexFile::Recrypt() {}

void XDobjIndexFile::LockIndex() {
  const orvex::LockSpan span = orvex::IndexLockSpan(protocol_);
  disk_->LockRegionWaiting(span.offset, span.length);
  if (disk_->LockCount() == 1) ++indexLockTerm_;
}

bool XDobjIndexFile::IndexLockHeld() const {
  const orvex::LockSpan span = orvex::IndexLockSpan(protocol_);
  return disk_->LockCount() > 0 && disk_->LockedOffset() == span.offset &&
         disk_->LockedLength() == span.length;
}

bool XDobjIndexFile::UnlockIndex() {
  return disk_->Unlock();
}

XDobjIndexTag* XDobjIndexFile::FindTag(std::string_view name) const {
  const std::string wanted = orvex::AnsiUpperCase(orvex::TrimRight(name));
  for (XDobjIndexTag* tag : tags_) {
    if (orvex::AnsiUpperCase(tag->Name()) == wanted) return tag;
  }
  return nullptr;
}

bool XDobjIndexFile::PageInFile(std::int64_t position, std::int64_t length) {
  if (position < 0 || length < 0) return false;
  if (position + length <= sizeSeen_) return true;
  sizeSeen_ = disk_->FileSize();
  return position + length <= sizeSeen_;
}

void XDobjIndexFile::RaiseCorrupted() const {
  throw ECorvaneError(orvex::FileMessage("Index file %s is corrupted", disk_->FileName()));
}
