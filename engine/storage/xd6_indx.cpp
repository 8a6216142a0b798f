// The index framework, the tag: keys and nodes, the virtual operations, the
// keys of records and the path of node objects with its kept nodes. The cursor
// is in xd6_indx_cursor.cpp, the file in xd6_indx_file.cpp. See xd6_indx.h for
// the invariants.
#include "engine/storage/xd6_indx.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>
#include <utility>

#include "engine/query/xd6_sql.h"
#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_guard.h"
#include "engine/storage/xd6_indx_internal.h"
#include "platform/blanks.h"

namespace {

using orvex::detail::kMaxPathDepth;
using orvex::detail::kPageUnit;

// Node objects kept once they leave the path, for the interior levels of a
// tree to be searched again without decoding their pages, and for the leaves
// used last. Interior nodes: about 2 MB of entries, at least 256 nodes and at
// most 1,024. More do not pay: the file's kept pages hold every node page as
// read, and a node decoded from them into objects the path just gave up
// (warm in the processor's caches) costs less than a kept node object whose
// entries lie scattered in memory. Only the upper levels, which every search
// passes, are kept (KeepsInteriorLevel).
constexpr std::size_t kMinSpareInterior = 256;
constexpr std::size_t kMaxSpareInterior = 1024;
constexpr std::size_t kSpareInteriorBytes = std::size_t{2} << 20;
constexpr std::size_t kEntryOverhead = 80;  // an entry object besides its key bytes

// Leaves are kept decoded only for a return soon after (the record just
// written, a skip back): the file's kept pages hold every page as read, and
// a short list keeps the objects passed between path and list warm.
constexpr std::size_t kMaxSpareLeaves = 32;

// Objects kept to read nodes into without allocating.
constexpr std::size_t kMaxFreeNodes = 16;
constexpr std::size_t kMaxPooledEntries = 4096;

// The page number (position / kPageUnit) of a node position; false for a
// position that is not a node page.
bool PageNumberOf(std::int64_t position, std::uint64_t& page) {
  if (position <= 0 || position % kPageUnit != 0) return false;
  page = static_cast<std::uint64_t>(position / kPageUnit);
  return true;
}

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

bool XDobjIndexTag::FindInPages(const TxdVariant& /*key*/, std::int64_t /*recNo*/, int /*partial*/,
                                XDobjIndexKeyData& /*entry*/) {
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
  std::uint64_t page = 0;
  if (!PageNumberOf(position, page)) return nullptr;
  if (!SpareBit(page)) return nullptr;
  return spareAt_.Find(page);
}

void XDobjIndexTag::SetSpareBit(std::uint64_t page, bool value) {
  const std::size_t word = static_cast<std::size_t>(page / 64);
  const std::uint64_t bit = std::uint64_t{1} << (page % 64);
  if (word >= spareBits_.size()) {
    if (!value) return;
    spareBits_.resize(word + 1);
  }
  if (value) {
    spareBits_[word] |= bit;
  } else {
    spareBits_[word] &= ~bit;
  }
}

std::unique_ptr<XDobjIndexKey> XDobjIndexTag::Unspare(SpareList::iterator spare) {
  SpareList& list = spare->leaf ? spareLeaves_ : spareInterior_;
  std::unique_ptr<XDobjIndexKey> node = std::move(spare->node);
  spareShells_.splice(spareShells_.begin(), list, spare);
  SetSpareBit(static_cast<std::uint64_t>(spare->position / kPageUnit), false);
  return node;
}

void XDobjIndexTag::DropSpare(std::int64_t position) {
  SpareSlot* slot = FindSpare(position);
  if (!slot) return;
  Discard(Unspare(slot->at));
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
  std::uint64_t page = 0;
  if (!PageNumberOf(position, page)) return;
  if (std::uint64_t* epoch = ascendingIn_.Find(page)) *epoch = 0;
}

bool XDobjIndexTag::PageKnownToAscend(std::int64_t position) {
  std::uint64_t page = 0;
  if (!keptPagesChecked_ || !PageNumberOf(position, page)) return false;
  const std::uint64_t* epoch = ascendingIn_.Find(page);
  return epoch && *epoch == epoch_;
}

void XDobjIndexTag::MarkPageAscending(std::int64_t position) {
  std::uint64_t page = 0;
  if (!keptPagesChecked_ || !PageNumberOf(position, page)) return;
  ascendingIn_.At(page) = epoch_;
}

void XDobjIndexTag::ForgetPages() {
  ascendingIn_ = {};
  while (!spareLeaves_.empty()) Discard(Unspare(std::prev(spareLeaves_.end())));
  while (!spareInterior_.empty()) Discard(Unspare(std::prev(spareInterior_.end())));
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
  if (!node->IsLeaf() && !KeepsInteriorLevel(node->Level)) {
    Discard(std::move(node));
    return;
  }
  const std::int64_t position = node->Position;
  SpareSlot& slot = spareAt_.At(static_cast<std::uint64_t>(position / kPageUnit));
  if (SpareSlot* older = FindSpare(position)) Discard(Unspare(older->at));  // an older copy of the page
  const bool leaf = node->IsLeaf();
  SpareList& list = leaf ? spareLeaves_ : spareInterior_;
  if (spareShells_.empty()) {
    list.push_front(SpareNode{position, leaf, std::move(node)});
  } else {
    list.splice(list.begin(), spareShells_, spareShells_.begin());
    list.front() = SpareNode{position, leaf, std::move(node)};
  }
  slot = SpareSlot{list.begin()};
  SetSpareBit(static_cast<std::uint64_t>(position / kPageUnit), true);
  // The least recently used node goes, straight from its list element: its
  // slot is not read.
  if (list.size() > (leaf ? kMaxSpareLeaves : SpareInteriorLimit())) Discard(Unspare(std::prev(list.end())));
}

bool XDobjIndexTag::KeepsInteriorLevel(int level) const {
  // A level of a tree whose nodes hold at most c entries has at most c^level
  // nodes: the levels from the root down whose nodes all fit the list
  // together are kept. Deeper nodes would only push others out of the list
  // before they are taken again; given up at once, their objects are the
  // next to be read into, still warm.
  const std::size_t limit = SpareInteriorLimit();
  const std::size_t capacity = static_cast<std::size_t>(std::max(interiorCapacity_, 2));
  std::size_t nodes = 1;  // at most this many nodes on the level
  std::size_t total = 0;  // on the levels above it and itself
  for (int l = 0; l <= level; ++l) {
    total += nodes;
    if (total > limit) return false;
    nodes *= capacity;
  }
  return true;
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
      std::unique_ptr<XDobjIndexKey> node = Unspare(slot->at);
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
  pathDeferred_ = false;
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
  pathDeferred_ = false;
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
