// The index framework: one open index file (XDobjIndexFile) holding tags
// (XDobjIndexTag); a tag is one ordering of the table's records by a key
// expression, optionally restricted by a FOR condition, kept as a B-tree of
// fixed-size nodes. The on-disk layout of headers and nodes and the stored
// form of keys belong to the format classes (xd6_cdx.h); this file owns the
// format-independent parts: searching, the cursor and its path, key
// maintenance on record writes, ranges.
//
// In memory:
//
//   class               what it is
//   XDobjIndexKeyData   one key in stored form + record number + pointer
//                       (leaf: the record number again; interior: the child's
//                       position)
//   XDobjIndexKey       one node: its entries in ascending order, its place,
//                       its neighbours, the cursor's entry in it
//   XDobjIndexTag       the tag: expressions, options, the path of node
//                       objects from the root to the current leaf, the
//                       current key, BOF/EOF, the range
//   XDobjIndexFile      the file: its disk file, its tags, page allocation
//
// Invariants:
//   - entries of every node ascend by key and, with the record order flag,
//     by record number among equal keys;
//   - the key of an interior entry is the last key of its child's subtree;
//   - the tag's nodes are those on the path, one per level; the path is a
//     chain root -> child -> ... -> leaf, each object owning the next, and
//     Parent of a node is the object above it (null for the root);
//   - node objects that leave the path are kept (a bounded number, the least
//     recently used leaves first given up) and either read into again or,
//     when they hold their page as read and the page stamp (the file's change
//     counter on disk) has not moved since, put back on the path without a
//     read; the stamp is taken once per operation (when the path is made
//     afresh, at the latest before the first node is obtained), and every
//     page write through the file drops the kept copy of that page, so the
//     handle's own writes never make it read the others again;
//   - below those, the file keeps node pages as bytes (orvex::IndexPageCache,
//     a byte budget per file): filled by reads and by this handle's own node
//     writes, brought up to date by every write, and emptied when a tag's
//     stamp shows a counter other than the one they were checked against;
//     only tags whose format can stamp their pages take pages from it;
//   - a search that finds its key in the pages alone (FindInPages) leaves
//     the cursor on that key without a path (pathDeferred_, root_ null); the
//     first move, or anything else that needs the path, makes it to that key;
//   - the parent's current entry is the one that points to its child object;
//   - nodes are written only when dropped from the path, deepest first, so a
//     node that splits while being written never has a child object; a split
//     inserts its new left sibling into the parent before the parent's
//     current entry;
//   - the root keeps its position for the life of the tag: when the root
//     splits, a new root takes its position and the old root's entries move
//     to a newly allocated page.
#pragma once

#include <cstdint>
#include <limits>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/xd6_disk.h"
#include "engine/storage/xd6_pagecache.h"
#include "engine/storage/xd6_tool.h"

class TxdExpHandler;
class XDO_dBaseDBF;
class XDobjIndexFile;
class XDobjIndexTag;

// One key with its record number. The value holds the key in its stored form:
// type Text for character tags, Raw for numeric and date tags.
class XDobjIndexKeyData : public TxdVariant {
 public:
  XDobjIndexKeyData() = default;
  // Record number of the key (for the tag directory: a tag header position).
  std::int64_t RecNo = 0;
  // Leaf entry: the record number again; interior entry: the child's position.
  std::int64_t Pointer = 0;

  // Copies value, record number and pointer.
  void AssignEntry(const XDobjIndexKeyData& other);
};

// One node in memory.
class XDobjIndexKey : public TxdCollection<XDobjIndexKeyData> {
 public:
  enum class Kind { Interior, Leaf };

  XDobjIndexKey() = default;
  ~XDobjIndexKey() override;

  // The entry the cursor passes through; null when Current is outside.
  XDobjIndexKeyData* CurrentEntry() const;
  bool IsLeaf() const { return NodeKind == Kind::Leaf; }

  std::int64_t Position = 0;  // place in the file; 0 until given one
  std::int64_t Left = -1;     // neighbours on the same level, -1 when none
  std::int64_t Right = -1;
  Kind NodeKind = Kind::Leaf;
  int Current = -1;  // -1 before the first move
  XDobjIndexKey* Parent = nullptr;
  std::unique_ptr<XDobjIndexKey> Child;
  bool Modified = false;
  bool Split = false;
  // The entries are those read from the page at Position, unchanged since,
  // and ReadEpoch is the tag's page epoch when it was read (see
  // XDobjIndexTag::PageStamp).
  bool AsRead = false;
  std::uint64_t ReadEpoch = 0;
  int Level = 0;  // its depth on the path when read, 0 for the root
  // The entries as read were found in ascending order (of key, then record
  // number); meaningful while AsRead and not Modified.
  bool Ascending = false;
};

namespace orvex {

// What a reader knows of a file's pages written by others: they can only
// have changed when the value differs. Counter is the change counter on
// disk, which other workstations raise with every change (0 where no other
// workstation can write the file). This file object's own writes drop the
// pages they write from the tags' caches (XDobjIndexTag::ForgetPage).
struct PageStamp {
  std::uint32_t Counter = 0;
  bool operator==(const PageStamp&) const = default;
};

// Refills a node's entries in order for a format's ReadNode, reusing the
// entry objects the node already holds (and their key buffers). Entries
// beyond the last one filled are removed when the filler goes, also when
// decoding stops with an exception.
// Entry objects given up by nodes, to be filled again (no allocation).
using EntryPool = std::vector<std::unique_ptr<XDobjIndexKeyData>>;

class NodeFiller {
 public:
  // Entries the node has beyond those filled go to pool (when given), and
  // further entries come from it.
  explicit NodeFiller(XDobjIndexKey& node, EntryPool* pool = nullptr) : node_(node), pool_(pool) {}
  ~NodeFiller();
  NodeFiller(const NodeFiller&) = delete;
  NodeFiller& operator=(const NodeFiller&) = delete;
  // The next entry; a new one gets a key buffer of keyCapacity bytes.
  XDobjIndexKeyData& Next(std::size_t keyCapacity);

 private:
  XDobjIndexKey& node_;
  EntryPool* pool_;
  std::size_t filled_ = 0;
};

// The range of a tag: low and high key (each may be absent) and its options.
struct IndexRange {
  bool HasLow = false;
  bool HasHigh = false;
  XDobjIndexKeyData Low;
  XDobjIndexKeyData High;
  bool PartialHigh = false;      // a high key that is a beginning counts as equal
  bool HighEqualTested = false;  // a key equal to the high key is outside
  bool LowIncluded = false;      // a key equal to the low key is inside
};

// How ReloadPath positions the fresh path.
enum class ReloadMode {
  RootOnly,      // stop at the root
  FollowRecord,  // the key of the table's current record, else the first key
  FirstKey,      // the first key
};

// Record number that makes a search pass every equal key.
constexpr std::int64_t kPassEqualKeys = std::numeric_limits<std::int64_t>::max();

}  // namespace orvex

class XDobjIndexTag {
 public:
  XDobjIndexTag(XDobjIndexFile* file, std::string name);
  virtual ~XDobjIndexTag();
  XDobjIndexTag(const XDobjIndexTag&) = delete;
  XDobjIndexTag& operator=(const XDobjIndexTag&) = delete;

  // --- the virtual operations, in their fixed order ---
  // Brings key into the tag's stored form (format-specific; nothing here).
  virtual void EncodeKey(TxdVariant& key, bool trim);
  // Stores both expressions and the options, then CompileKey and CompileFor.
  virtual void DefineTag(const std::string& keyExpression, bool unique, bool ascending,
                         const std::string& forExpression);
  // Stores key (see the .cpp); false when a unique tag already holds it.
  virtual bool AddKey(XDobjIndexKeyData& key);
  virtual std::int64_t RootPosition();
  // Format-specific; false here.
  virtual bool ReadNode(std::int64_t position, XDobjIndexKey& node);
  virtual bool WriteNode(XDobjIndexKey& node);
  // Clear Modified here.
  virtual bool ReadTagHeader();
  virtual bool WriteTagHeader();
  // The stamp of the pages of this tag, taken now; false when the format
  // cannot tell (pages are then always read from the file). Not part of the
  // fixed order above.
  virtual bool PageStamp(orvex::PageStamp& stamp);
  // The first entry not below key (CompareEntry with recNo and partial),
  // looked up in the tag's pages alone, without node objects: true with
  // entry filled (key in stored form, record number and pointer) when that
  // entry compares equal. False whenever the pages do not decide it (the key
  // absent or beyond every key, a page that does not look sound, a format
  // that cannot: false here); the search on the path then decides. Pages
  // come from NodePage. Not part of the fixed order above.
  virtual bool FindInPages(const TxdVariant& key, std::int64_t recNo, int partial, XDobjIndexKeyData& entry);
  // Replace the evaluators (the key one with StrWidth() as STR's default width).
  virtual void CompileKey();
  virtual void CompileFor();
  // Evaluates the key expression on the table's record buffer into key; ok
  // tells whether the value was stored. False without a key evaluator.
  virtual bool EvaluateKey(TxdVariant& key, bool& ok);
  // True when a FOR evaluator exists, yields Boolean and the value is true.
  virtual bool EvaluateFor();

  // --- cursor and search ---
  // Navigation codes of the table: XDO_dBaseDBF::kCurrent (-5), kLast (-4),
  // kFirst (-3), kPrevious (-2), kNext (-1).
  // The record number reached, 0 with BOF or EOF set.
  std::int64_t GoToKey(int code);
  std::int64_t SyncToRecord(std::int64_t recNo);
  // Positions on key (brought into stored form here); the record number when
  // an equal key in range was found, else 0 (see the .cpp).
  std::int64_t FindKey(const XDobjIndexKeyData& key);
  // FindKey with the exact flag set, leaving the path and the current key as
  // they were.
  std::int64_t LookupKey(const XDobjIndexKeyData& key);
  // Keeps the tag in step with a written (newRecord false) or appended
  // record; true when a key changed. Runs under the index lock: it reads the
  // path afresh, and every changed page is written before it returns; a
  // cursor held before comes back to the record written.
  bool KeyUpdate(std::int64_t recNo, bool newRecord);
  // Empty texts remove the bound. True when the range changed.
  bool SetRange(std::string_view low, std::string_view high, bool partialHigh, bool highEqualTested,
                bool lowIncluded);
  bool HasRange() const { return range_.HasLow || range_.HasHigh; }
  // 0 in range; see the .cpp for the other values.
  int RangeTest();
  void ReloadPath(orvex::ReloadMode mode);
  // Drops the path, writing modified nodes, then a modified header.
  void ReleasePath();

  // --- node-level operations for the formats ---
  // Makes sure node has a parent, growing a new root at node's position when
  // it has none (node then moves to a freshly allocated page).
  void EnsureParent(XDobjIndexKey& node);
  // Registers a new left sibling of node in node's parent: entry (the
  // sibling's last key, pointing to its page) goes before node's entry.
  void SplitLeft(XDobjIndexKey& node, const XDobjIndexKeyData& entry);
  // Deletes the entry at the cursor of the current leaf (see the .cpp).
  void DeleteEntry();
  // The page at position was written: a kept copy of it is no longer as
  // read. ForgetPages forgets every kept page.
  void ForgetPage(std::int64_t position);
  void ForgetPages();
  // This handle raised the change counter on disk from from to to, under the
  // index lock: kept pages stay valid when from is the counter they were
  // checked against.
  void CounterRaisedHere(std::uint32_t from, std::uint32_t to);
  // For a format's ReadNode: the node page at position from the file's kept
  // pages (or read now and kept) when the change counter was checked in the
  // operation running; null otherwise (the format reads the page itself).
  const std::uint8_t* NodePage(std::int64_t position);

  // --- state ---
  XDobjIndexFile* File() const { return file_; }
  XDO_dBaseDBF* Table() const;
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& KeyExpression() const { return keyExpression_; }
  const std::string& ForExpression() const { return forExpression_; }
  bool HasFor() const { return hasFor_; }
  bool Unique() const { return unique_; }
  bool Descending() const { return descending_; }
  char KeyType() const { return keyType_; }
  int KeyLength() const { return keyLength_; }
  int EntryLength() const { return entryLength_; }
  int InteriorCapacity() const { return interiorCapacity_; }
  std::int64_t HeaderPosition() const { return headerPosition_; }
  // The root position held (RootPosition() may read it from the header).
  std::int64_t HeldRootPosition() const { return rootPosition_; }
  void SetRootPosition(std::int64_t position) {
    rootPosition_ = position;
    modified_ = true;
  }
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  const XDobjIndexKeyData& CurrentKey() const { return currentKey_; }
  bool Modified() const { return modified_; }
  void SetModified(bool value) { modified_ = value; }
  bool Updating() const { return updating_; }
  void SetUpdating(bool value) { updating_ = value; }
  bool KeyChanged() const { return keyChanged_; }
  // The cursor is held: a path of node objects, or a key found in the pages
  // alone whose path is made when a move needs it.
  bool HasPath() const { return root_ != nullptr || pathDeferred_; }
  const orvex::IndexRange& Range() const { return range_; }
  // The default width of STR() while the key is evaluated.
  virtual int StrWidth() const { return 10; }
  TxdExpHandler* KeyEvaluator() const { return keyEval_.get(); }
  TxdExpHandler* ForEvaluator() const { return forEval_.get(); }

 protected:
  // Evaluates and encodes the key of the table's record buffer into key
  // (record number and pointer recNo). False when there is no key evaluator.
  bool CurrentRecordKey(XDobjIndexKeyData& key, std::int64_t recNo);
  // Evaluates the key and FOR on the saved record instead of the buffer.
  bool SavedRecordKey(XDobjIndexKeyData& key, std::int64_t recNo);

  void SetKeyLayout(char keyType, int keyLength, int entryLength, int interiorCapacity) {
    keyType_ = keyType;
    keyLength_ = keyLength;
    entryLength_ = entryLength;
    interiorCapacity_ = interiorCapacity;
  }
  void SetHeaderPosition(std::int64_t position) { headerPosition_ = position; }
  void SetOptions(bool unique, bool descending, bool hasFor) {
    unique_ = unique;
    descending_ = descending;
    hasFor_ = hasFor;
  }
  void SetExpressions(std::string keyExpression, std::string forExpression) {
    keyExpression_ = std::move(keyExpression);
    forExpression_ = std::move(forExpression);
  }
  // The held root position, for RootPosition overrides.
  std::int64_t& RootField() { return rootPosition_; }
  XDobjIndexKey* PathRoot() const { return root_.get(); }
  // Where a format's ReadNode takes entry objects from (orvex::NodeFiller).
  orvex::EntryPool* Entries() { return &entryPool_; }
  // Joins the neighbours of a node that leaves the tree (format-specific;
  // nothing here).
  virtual void UnlinkNode(XDobjIndexKey& node);
  // CompareEntry of key with an entry held as the bytes of the tag's stored
  // type (key is of that type) and its record number.
  int CompareStored(const TxdVariant& key, std::string_view stored, std::int64_t entryRecNo,
                    std::int64_t recNo, int partial) const;
  // For FindInPages: the interior page at position was seen to hold its
  // entries in ascending order in the pages' present state (reset by every
  // write of the page and every change by another workstation), and marking
  // it so. Only while kept pages are checked (NodePage gives pages).
  bool PageKnownToAscend(std::int64_t position);
  void MarkPageAscending(std::int64_t position);

 private:
  // Path
  // The node object for the page at position, read: a node that left the
  // path earlier when it still holds that page as read and the page stamp
  // says the file has not changed since, else a node object (one given up by
  // the path, its entry objects refilled, or a new one) filled by ReadNode.
  std::unique_ptr<XDobjIndexKey> ObtainNode(std::int64_t position, int level);
  std::unique_ptr<XDobjIndexKey> TakeNode();
  // The epoch of the pages now: raised whenever the page stamp differs from
  // the one seen last; within one operation the stamp taken at its start
  // stands. Nodes read in an earlier epoch are read again.
  bool CurrentEpoch(std::uint64_t& epoch);
  // Takes the page stamp now, for the operation that makes a fresh path.
  void TakeStamp();
  // Drops the kept node of the page at position (if any), keeping its object
  // to be read into.
  void DropSpare(std::int64_t position);
  // How many interior nodes are kept (see the .cpp).
  std::size_t SpareInteriorLimit() const;
  // Whether interior nodes of the path's level are kept (see the .cpp).
  bool KeepsInteriorLevel(int level) const;
  // Keeps a node object that left the path (it has no child) for TakeNode.
  void Recycle(std::unique_ptr<XDobjIndexKey> node);
  void MakeRoot();
  XDobjIndexKey* Leaf() const;
  // Makes the child of entry index the node's child object (see the .cpp).
  void LoadChild(XDobjIndexKey& node, int index);
  void DropBelow(XDobjIndexKey& node);
  void WriteIfModified(XDobjIndexKey& node);
  // Search
  int SearchNode(XDobjIndexKey& node, std::int64_t recNo, const TxdVariant& key, int partial);
  bool EntriesAscend(const XDobjIndexKey& node) const;
  // Where SearchNode's walk over node's entries may begin (see the .cpp).
  int FirstToCompare(const XDobjIndexKey& node, std::int64_t recNo, const TxdVariant& key, int partial) const;
  int Search(std::int64_t recNo, const TxdVariant& key, int partial);
  int CompareEntry(const TxdVariant& key, const XDobjIndexKeyData& entry, std::int64_t recNo,
                   int partial) const;
  // Equal keys (c == 0) decided by record number as CompareEntry does.
  int BreakTie(int c, std::int64_t entryRecNo, std::int64_t recNo) const;
  // FindKeyWith's search of the pages alone: true when the key was found;
  // the cursor then stands on it with its path deferred.
  bool FindWithoutPath(const XDobjIndexKeyData& key, int partial);
  // Makes the deferred path, to the current key: true when the cursor's
  // entry is in the tag still. Else (another workstation removed it since)
  // the cursor stands where it was: before the next entry for a move of
  // direction 1, after the previous one for -1, on the next one for 0.
  bool EnsurePath(int direction);
  // Moves
  bool First();
  bool Last();
  bool Next();
  bool Prior();
  // From node down to the first (toLast false) or last key below it.
  bool Descend(XDobjIndexKey& node, bool toLast);
  bool CopyLeafEntry();
  // The tag's first key into the current key, the path left as it is.
  void CopyFirstKey();
  bool DescendCurrent();
  bool AtFirstKey() const;
  bool AtLastKey() const;
  // Counts a move from one leaf to the next (direction 1) or the previous
  // (-1). A walk in one direction over a sound tree passes each leaf once, so
  // more moves than the file has pages mean node links that repeat or loop:
  // the file is corrupted.
  void CountLeafMove(int direction);
  // Keys
  void ReplaceInParent(XDobjIndexKey& node);
  int CompareHigh(const XDobjIndexKeyData& key) const;
  std::int64_t FindKeyWith(const XDobjIndexKeyData& key, bool exact);
  void ApplyRangeFlags();
  void InsertAtCursor(XDobjIndexKeyData& entry, int result);
  void EncodeBound(std::string_view text, bool& has, XDobjIndexKeyData& bound);

  XDobjIndexFile* file_;
  std::string name_;
  std::string keyExpression_;
  std::string forExpression_;
  std::unique_ptr<TxdExpHandler> keyEval_;
  std::unique_ptr<TxdExpHandler> forEval_;
  bool hasFor_ = false;
  bool unique_ = false;
  bool descending_ = false;
  char keyType_ = 'C';
  int keyLength_ = 0;
  int entryLength_ = 0;
  int interiorCapacity_ = 0;
  std::int64_t headerPosition_ = 0;
  std::int64_t rootPosition_ = 0;
  std::unique_ptr<XDobjIndexKey> root_;
  // Node objects that left the path holding their page as read, by
  // position, most recently used first in two lists, interior nodes and
  // leaves (a search passes the few interior nodes far more often than any
  // one leaf); put back on the path as they are, or given up to be read into
  // again (no allocation). freeNodes_ are objects to read into.
  struct SpareNode {
    std::int64_t position = 0;
    bool leaf = false;
    std::unique_ptr<XDobjIndexKey> node;
  };
  using SpareList = std::list<SpareNode>;
  // Where a kept node stands in its list, by page number (position / 512);
  // meaningful only while the page's bit in spareBits_ is set.
  struct SpareSlot {
    SpareList::iterator at;
  };
  // The slot of a node kept for position; null when none is kept.
  SpareSlot* FindSpare(std::int64_t position);
  // Takes the node at spare off its list; its page's bit is cleared and the
  // list element kept for the next Recycle, so passing nodes between the
  // path and the lists allocates nothing.
  std::unique_ptr<XDobjIndexKey> Unspare(SpareList::iterator spare);
  SpareList spareInterior_;
  SpareList spareLeaves_;
  orvex::PageTable<SpareSlot> spareAt_;
  // One bit per page number, set exactly while a node is kept for that page:
  // the truth about which slots of spareAt_ hold a node. Only set bits lead
  // to a slot, so pages without a kept node (most pages a search passes) and
  // the replacing of a slot cost no read of spareAt_; the bits, far fewer
  // bytes than the slots, stay in the processor's caches.
  std::vector<std::uint64_t> spareBits_;
  bool SpareBit(std::uint64_t page) const {
    return page / 64 < spareBits_.size() && (spareBits_[page / 64] >> (page % 64) & 1) != 0;
  }
  void SetSpareBit(std::uint64_t page, bool value);
  SpareList spareShells_;  // list elements without a node
  std::vector<std::unique_ptr<XDobjIndexKey>> freeNodes_;
  orvex::EntryPool entryPool_;
  // Keeps node as an object to read into, or gives its entries to the pool.
  void Discard(std::unique_ptr<XDobjIndexKey> node);
  orvex::PageStamp stampSeen_;
  bool stampKnown_ = false;
  bool stampUsable_ = false;  // the format can stamp this tag's pages
  // Set while ObtainNode reads a node after checking the stamp: NodePage may
  // take the page from the file's kept pages.
  bool keptPagesChecked_ = false;
  // The stamp seen last was taken by the operation running (see TakeStamp).
  bool stampFresh_ = false;
  int operationDepth_ = 0;
  std::uint64_t epoch_ = 1;

  // Marks one public operation: the stamp taken in it holds to its end.
  class OperationScope {
   public:
    explicit OperationScope(XDobjIndexTag& tag) : tag_(tag) {
      if (tag_.operationDepth_++ == 0) tag_.stampFresh_ = false;
    }
    ~OperationScope() {
      if (--tag_.operationDepth_ == 0) tag_.stampFresh_ = false;
    }
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

   private:
    XDobjIndexTag& tag_;
  };
  XDobjIndexKeyData currentKey_;
  // Set by FindWithoutPath: the cursor stands on currentKey_, but its path
  // is not made (root_ is null); EnsurePath makes it when a move needs it.
  bool pathDeferred_ = false;
  XDobjIndexKeyData pageEntry_;  // FindWithoutPath's entry, kept for its buffer
  // By page number: the epoch an interior page was seen ascending in.
  orvex::PageTable<std::uint64_t> ascendingIn_;
  // Leaf moves in one direction since the path was made or the walk turned.
  std::int64_t leafMoves_ = 0;
  // Children loaded by the search running (SearchNode).
  std::int64_t searchLoads_ = 0;
  int leafMoveDirection_ = 0;
  bool bof_ = false;
  bool eof_ = false;
  orvex::IndexRange range_;
  bool modified_ = false;
  bool updating_ = false;
  bool keyChanged_ = false;
};

class XDobjIndexFile {
 public:
  // Makes the file object for an index file of table (may be null). The file
  // is opened by the format's Open.
  XDobjIndexFile(XDO_dBaseDBF* table, std::unique_ptr<XDO_DiskFile> disk);
  virtual ~XDobjIndexFile();
  XDobjIndexFile(const XDobjIndexFile&) = delete;
  XDobjIndexFile& operator=(const XDobjIndexFile&) = delete;

  // --- the virtual operations, in their fixed order ---
  // 0 here (format-specific): the tag made, or null.
  virtual XDobjIndexTag* AddTag(const std::string& name, const std::string& keyExpression, bool unique,
                                bool ascending, const std::string& forExpression);
  virtual bool DeleteTag(const std::string& name);
  virtual std::int64_t AllocateNode();
  virtual std::int64_t EndOfFile();
  virtual bool ReadPage(std::int64_t position, void* buffer, std::size_t count);
  // Counts the write (PageWrites), drops the page from every tag's kept
  // nodes and brings the kept page bytes up to date.
  virtual void WritePage(std::int64_t position, const void* buffer, std::size_t count);
  virtual void Reindex();
  virtual bool RenameTo(const std::string& newTableName);
  virtual bool UpdateKeys(std::int64_t recNo, bool newRecord);
  virtual bool ChangedByOthers();
  virtual void SetLockProtocol(TxdLokProtocol protocol);
  // The system's tables are not encrypted: nothing to re-encipher.
  virtual void Recrypt();

  // --- other operations ---
  // LockRegionWaiting on the index region of the protocol; "Can not Lock
  // file %s" after the retries. UnlockIndex releases one level.
  void LockIndex();
  bool UnlockIndex();
  // The index lock is held by this object, and which taking of it (raised
  // each time the lock is taken anew).
  bool IndexLockHeld() const;
  std::uint64_t IndexLockTerm() const { return indexLockTerm_; }
  // Case-insensitive, in list order; null when absent.
  XDobjIndexTag* FindTag(std::string_view name) const;
  XDobjIndexTag* TagAt(std::size_t index) const { return tags_.Item(index); }
  std::size_t TagCount() const { return tags_.Count(); }

  XDO_dBaseDBF* Table() const { return table_; }
  XDO_DiskFile& Disk() { return *disk_; }
  // Name and extension, without path.
  const std::string& IndexFileName() const { return fileName_; }
  bool Valid() const { return valid_; }
  bool Corrupted() const { return corrupted_; }
  bool RecordOrder() const { return recordOrder_; }
  // The exact-match flag searches use, and the table handler's flag it is
  // copied from at open and at every FindKey (null: keep Exact as set).
  bool Exact = false;
  const bool* TableExact = nullptr;
  TxdLokProtocol LockProtocol() const { return protocol_; }
  const orvex::LockValues& LockValuesHeld() const { return lockValues_; }
  // Page writes made through this object (WritePage).
  std::uint64_t PageWrites() const { return pageWrites_; }

  // --- node pages kept in memory ---
  // The pages of tag nodes this handle read or wrote are kept (up to a byte
  // budget per file) for as long as the change counter on disk stays at the
  // value they were checked against: another workstation raises it with
  // every change it makes. A tag checks the counter once per operation
  // (CheckPages) before it takes pages from here; the handle's own writes
  // keep the kept copies up to date.
  static constexpr std::size_t kDefaultPageCacheBytes = std::size_t{128} << 20;
  // The budget of files opened from now on; 0 keeps no pages.
  static void SetDefaultPageCacheBytes(std::size_t bytes);
  static std::size_t DefaultPageCacheBytes();
  // Empties the kept pages and sets this file's budget.
  void SetPageCacheBytes(std::size_t bytes) { pages_.SetBudget(bytes); }
  const orvex::IndexPageCache& PageCache() const { return pages_; }
  // The change counter now on disk is counter: kept pages checked against
  // another value are dropped.
  void CheckPages(std::uint32_t counter);
  // This handle raised the counter on disk from from to to under the index
  // lock: pages checked against from stay valid.
  void PagesCounterRaised(std::uint32_t from, std::uint32_t to);
  // Drops every kept page (the file was rebuilt).
  void ForgetAllPages() { pages_.Clear(); }
  // The 512 bytes of the node page at position, kept or read now and kept;
  // valid until the next page operation of this file. Null when the page
  // cannot be read whole. Only for callers that checked the counter in the
  // operation running.
  const std::uint8_t* CachedNodePage(std::int64_t position);
  // While the store has room, a missing page is read with the pages around
  // it in one read of this many bytes (a tree built bottom-up lies in long
  // runs of its own pages).
  static constexpr std::size_t kReadAheadBytes = 64 * 1024;
  // WritePage of a whole node page, which is then kept as written.
  void WriteNodePage(std::int64_t position, const std::uint8_t* page);
  // The next free position, -1 until the first allocation.
  std::int64_t NextFree() const { return nextFree_; }
  // Raises ECorvaneError "Index file %s is corrupted" with the full path.
  [[noreturn]] void RaiseCorrupted() const;
  // The bytes [position, position + length) lie inside the file (its size
  // is looked up again only when the size seen last is too small).
  bool PageInFile(std::int64_t position, std::int64_t length);

 protected:
  TxdCollection<XDobjIndexTag>& Tags() { return tags_; }
  void SetNextFree(std::int64_t position) { nextFree_ = position; }
  void SetValid(bool value) { valid_ = value; }
  void MarkCorrupted() { corrupted_ = true; }
  void SetRecordOrder(bool value) { recordOrder_ = value; }

 private:
  XDO_dBaseDBF* table_;
  std::unique_ptr<XDO_DiskFile> disk_;
  std::string fileName_;
  TxdCollection<XDobjIndexTag> tags_;
  std::int64_t nextFree_ = -1;
  std::int64_t sizeSeen_ = 0;  // the file size PageInFile saw last
  std::uint64_t pageWrites_ = 0;
  std::uint64_t indexLockTerm_ = 0;
  orvex::IndexPageCache pages_{DefaultPageCacheBytes()};
  std::vector<std::uint8_t> readAhead_;  // pages read together (CachedNodePage)
  std::uint32_t pagesCounter_ = 0;       // the counter the kept pages were checked against
  bool pagesChecked_ = false;            // pagesCounter_ holds a value
  bool recordOrder_ = false;
  bool valid_ = false;
  bool corrupted_ = false;
  TxdLokProtocol protocol_ = TxdLokProtocol::Default;
  orvex::LockValues lockValues_ = orvex::LockValuesOf(TxdLokProtocol::Default);
};

// Inline: searches compare every entry they pass.
inline int XDobjIndexTag::CompareStored(const TxdVariant& key, std::string_view stored,
                                        std::int64_t entryRecNo, std::int64_t recNo, int partial) const {
  const bool text = key.Type() == orvex::VariantType::Text;
  return BreakTie(orvex::CompareKeyBytes(key.Bytes(), stored, text, partial), entryRecNo, recNo);
}

inline int XDobjIndexTag::BreakTie(int c, std::int64_t entryRecNo, std::int64_t recNo) const {
  if (c != 0) return c;
  if (recNo == orvex::kPassEqualKeys) return 1;
  if (recNo != -1 && file_->RecordOrder()) {
    if (entryRecNo < recNo) return 1;
    if (entryRecNo > recNo) return -1;
  }
  return 0;
}
