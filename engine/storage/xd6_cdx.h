// CDX compound index files: any number of tags of one table in 512-byte
// pages. A tag directory (itself a tag, keyed by the upper-case tag names,
// whose record numbers are the tags' header positions) lists the tags; each
// tag has a 1024-byte header and a B-tree of interior and leaf nodes with
// compressed leaf keys. Positions are byte offsets, multiples of 512;
// integers are little-endian unless marked BE.
//
// File layout:
//
//   offset  length  contents
//   0       1024    tag directory header
//   1024    512...  nodes and further tag headers (two pages each), in the
//                   order they were allocated; pages are only ever appended
//
// Tag header (1024 bytes, orvex::CdxTagHeader):
//
//   bytes    field           meaning (as read)             as written
//   0-3      Root            root node position            the root position
//   4-7      FreeList        -                             0
//   8-11     Counter         counter; the directory's is   kept value
//                            the file's change counter
//   12-13    KeyLength       key length, at most 240       key length
//   14       Options         0x01 unique, 0x08 FOR, 0x80   0x60 | unique | FOR;
//                            directory                     directory 0xE0
//   15       Signature       signature                     1 (2 for GENERAL)
//   16-493   -               not read                      zeros
//   494-501  Collation       collation name, NUL-ended     zeros (GENERAL kept)
//   502-503  Order           0 ascending, else descending  1 for descending
//   504-505  KeyPoolLength   key expression length + 1     (0 when none)
//   506-507  ForPoolLength   FOR expression length + 1     (1 when none)
//   508-509  -               not read                      zeros
//   510-511  KeyExprLength   key expression length + 1     (1 when none)
//   512-     KeyExpression   key expression NUL, then
//            ForExpression   FOR expression NUL
//
// Node (512 bytes), first 12 bytes (orvex::CdxNodeHeader):
//
//   bytes  meaning
//   0-1    attributes: 0 interior, 1 interior root, 2 leaf, 3 leaf root
//   2-3    number of keys
//   4-7    left neighbour, 0xFFFFFFFF none
//   8-11   right neighbour, 0xFFFFFFFF none
//
// Interior entry i at 12 + i * (key length + 8): key (padded with blanks in
// character tags, zero bytes otherwise), record number of the child's last key
// (BE), child position (BE).
//
// Leaf, bytes 12-23 (orvex::CdxLeafHeader, the layout an orvex::CdxLeafLayout):
//
//   bytes  meaning
//   12-13  free bytes of the key area
//   14-17  record number mask
//   18     duplicate count mask
//   19     trailing count mask
//   20     record number bits
//   21     duplicate count bits
//   22     trailing count bits
//   23     bytes per entry
//
// Leaf key area 24-511: entry i at 24 + i * bytes per entry is a little-endian
// integer: record number (low bits), duplicate count (bytes shared with the
// previous key of the node), trailing count (fill bytes not stored, top bits).
// Key bytes are placed from byte 511 downward, key i's bytes directly below
// key i - 1's. Free bytes = 488 - sum(stored bytes + bytes per entry).
//
// Stored key forms: C the text without trailing blanks; N the double in
// big-endian order with the sign bit set when clear and all bits inverted
// when set, trailing zero bytes dropped; D the day number as for N. Encoded
// keys compare as unsigned bytes, a prefix being the smaller.
//
// ---------------------------------------------------------------------------
// Bottom-up building (the index builder, xd6_sort.h, writes whole trees):
//
//   XDobjCDXFile::AllocateNode()          a new page at the end of the file
//   XDobjCDXFile::WritePage(pos, buf, n)  writes a 512-byte node at its page
//   orvex::CdxLeafLayout / LeafLayoutFor(key length, largest record number)
//                                         the leaf bit layout
//   orvex::CdxLeafPacker                  packs leaf entries and places the
//                                         key bytes exactly as a leaf write
//                                         does; Store() writes the 512 bytes
//   orvex::PutInteriorEntry, PutNodeHeader  interior nodes
//   XDobjCDXTag::KeyLength(), KeyType(), Unique(), FillByte(),
//     InteriorCapacity(), MaxRecordNumber(), SetRootPosition(pos)
//   XDobjIndexTag::Table()->StatusReport(code, position, total)
//   XDobjCDXTag::BuildTag                 runs the build (reads every record)
// ---------------------------------------------------------------------------
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/storage/xd6_indx.h"

enum class TxdExpType : std::uint8_t;

namespace orvex {

constexpr int kCdxPageSize = 512;
constexpr int kCdxHeaderSize = 1024;
constexpr int kCdxNodeHeader = 12;      // attributes, count, neighbours
constexpr int kCdxLeafKeyArea = 24;     // first byte of the leaf key area
constexpr int kCdxLeafFreeEmpty = 488;  // free bytes of an empty leaf
constexpr int kCdxMaxKeyLength = 240;
constexpr std::uint32_t kCdxNoNeighbour = 0xFFFFFFFFu;

// Node attributes.
constexpr int kCdxInterior = 0;
constexpr int kCdxInteriorRoot = 1;
constexpr int kCdxLeaf = 2;
constexpr int kCdxLeafRoot = 3;

// Tag header option bits.
constexpr std::uint8_t kCdxOptUnique = 0x01;
constexpr std::uint8_t kCdxOptFor = 0x08;
constexpr std::uint8_t kCdxOptBase = 0x60;
constexpr std::uint8_t kCdxOptDirectory = 0x80;

// The bit layout of a leaf's entries.
struct CdxLeafLayout {
  int BytesPerEntry = 3;
  int RecordBits = 0;
  int DuplicateBits = 0;
  int TrailingBits = 0;
  std::uint32_t RecordMask = 0;
  std::uint8_t DuplicateMask = 0;
  std::uint8_t TrailingMask = 0;
};

// The first kCdxNodeHeader bytes of every node (see the file comment).
// Neighbours are positions, -1 for none (stored as kCdxNoNeighbour).
struct CdxNodeHeader {
  static constexpr int kLeftAt = 4;
  static constexpr int kRightAt = 8;

  int Attributes = 0;  // kCdxInterior ... kCdxLeafRoot
  int Count = 0;
  std::int64_t Left = -1;
  std::int64_t Right = -1;

  static CdxNodeHeader DecodeFrom(const std::uint8_t* page);
  void EncodeTo(std::uint8_t* page) const;
  // A neighbour position as stored, and back.
  static std::uint32_t StoredNeighbour(std::int64_t position);
  static std::int64_t NeighbourFrom(std::uint32_t stored);
};

// Bytes 12-23 of a leaf: its free bytes and the bit layout of its entries.
// Both functions take the page's first byte.
struct CdxLeafHeader {
  int FreeBytes = 0;
  CdxLeafLayout Layout;

  static CdxLeafHeader DecodeFrom(const std::uint8_t* page);
  void EncodeTo(std::uint8_t* page) const;
};

// The fields of a tag header the engine reads and writes (see the file
// comment); the bytes marked "-" there are neither read nor kept: EncodeTo
// writes them as zeros.
struct CdxTagHeader {
  static constexpr int kCounterAt = 8;
  static constexpr int kCollationAt = 494;
  static constexpr int kCollationLength = 8;
  static constexpr int kExpressionArea = 512;  // bytes 512-1023

  std::uint32_t Root = 0;
  std::uint32_t FreeList = 0;
  std::uint32_t Counter = 0;
  std::uint16_t KeyLength = 0;
  std::uint8_t Options = 0;
  std::uint8_t Signature = 0;
  // Up to kCollationLength characters; NUL-padded when shorter.
  std::string Collation;
  std::uint16_t Order = 0;
  std::uint16_t KeyPoolLength = 0;
  std::uint16_t ForPoolLength = 0;
  std::uint16_t KeyExprLength = 0;
  // Each up to its NUL inside the expression area; the FOR expression
  // begins after the key expression's NUL (empty when that is the last byte).
  std::string KeyExpression;
  std::string ForExpression;

  // From kCdxHeaderSize bytes at b.
  static CdxTagHeader DecodeFrom(const std::uint8_t* b);
  // Writes all kCdxHeaderSize bytes at b. The two expressions with their
  // NULs must fit the expression area.
  void EncodeTo(std::uint8_t* b) const;
};

// The layout for keys of keyLength bytes (1..240) and record numbers up to
// largestRecord: duplicate and trailing counts as wide as the key length's
// bit count, record bits = 8 x bytes per entry - both counts' bits, 3 bytes
// per entry, one more byte while the record mask (at most 0xFFFFFFFF) is
// below largestRecord. Readers take the layout from each leaf's bytes 14-23,
// so leaves of any other layout read too.
CdxLeafLayout LeafLayoutFor(int keyLength, std::int64_t largestRecord);

// Writes the 12 common bytes of a node.
void PutNodeHeader(std::uint8_t* page, int attributes, int count, std::int64_t left, std::int64_t right);
// Whether count interior entries of keyLength-byte keys fit one page.
bool InteriorEntriesFit(int count, int keyLength);
// Writes interior entry index: key padded with fill to keyLength, record
// number and child position big-endian. Raises, writing nothing, for an
// entry that would not lie inside the page.
void PutInteriorEntry(std::uint8_t* page, int index, int keyLength, std::uint8_t fill, std::string_view key,
                      std::uint32_t recNo, std::uint32_t child);

// Builds the key area of one leaf the way a leaf write places it: entries from
// byte 24 upward, key bytes from 511 downward, each key sharing its leading
// bytes with the previous key of the leaf.
class CdxLeafPacker {
 public:
  // fill is the tag's fill byte; trailing fill bytes are counted, never
  // stored, so the packer itself does not need it.
  CdxLeafPacker(const CdxLeafLayout& layout, int keyLength, std::uint8_t fill);

  // Empties the key area (488 free bytes) and forgets the previous key.
  void Reset();
  // Bytes key would take after the previous key: stored bytes + bytes per
  // entry.
  int Cost(std::string_view key) const;
  // Places key (already in stored, trimmed form, at most key length bytes)
  // with its record number; false, changing nothing, when it does not fit.
  bool Add(std::string_view key, std::uint32_t recNo);
  // Writes the whole 512-byte node: header, leaf layout, entries, key bytes.
  void Store(std::uint8_t* page, int attributes, std::int64_t left, std::int64_t right) const;

  int FreeBytes() const { return free_; }
  int Count() const { return count_; }
  const CdxLeafLayout& Layout() const { return layout_; }

 private:
  int Shared(std::string_view key) const;

  CdxLeafLayout layout_;
  int keyLength_;
  std::array<std::uint8_t, kCdxPageSize> area_{};
  int count_ = 0;
  int free_ = kCdxLeafFreeEmpty;
  int keyTop_ = kCdxPageSize;  // lowest byte used by key bytes
  std::string previous_;
};

// The 8 bytes of a number in key order (high byte first: the IEEE 754 double
// with its sign bit set when clear and all bits inverted when set), and back.
// Every double keeps its own form, -0 too (just below 0).
void EncodeNumericKey(double value, std::uint8_t* key);
double DecodeNumericKey(const std::uint8_t* key);
// Stored forms of numbers and day numbers (see the file comment): the numeric
// key of the value, -0 taken as 0, without trailing zero bytes.
std::string EncodeCdxNumber(double value);

}  // namespace orvex

class XDobjCDXFile;

class XDobjCDXTag : public XDobjIndexTag {
 public:
  // A new tag: header at two freshly allocated pages, modified, options 0x60.
  XDobjCDXTag(XDobjCDXFile* file, std::string name);
  // An existing tag: reads the header at headerPosition; an invalid one marks
  // the file corrupted (Valid() false).
  XDobjCDXTag(XDobjCDXFile* file, std::string name, std::int64_t headerPosition);
  ~XDobjCDXTag() override;

  void EncodeKey(TxdVariant& key, bool trim) override;
  void DefineTag(const std::string& keyExpression, bool unique, bool ascending,
                 const std::string& forExpression) override;
  bool AddKey(XDobjIndexKeyData& key) override;
  std::int64_t RootPosition() override;
  bool ReadNode(std::int64_t position, XDobjIndexKey& node) override;
  bool WriteNode(XDobjIndexKey& node) override;
  bool ReadTagHeader() override;
  bool WriteTagHeader() override;
  // This object's page writes, and the change counter on disk unless the
  // file is open exclusively for writing. None for the directory: another
  // workstation adds and deletes tags without raising the counter.
  bool PageStamp(orvex::PageStamp& stamp) override;
  bool FindInPages(const TxdVariant& key, std::int64_t recNo, int partial, XDobjIndexKeyData& entry) override;

  // Builds the tree from every record of the table (see the .cpp).
  void BuildTag();
  // Writes an empty root leaf at a new page and makes it the root.
  void WriteEmptyRoot();

  // The header was valid when read (always true for a new tag).
  bool Valid() const { return valid_; }
  // The header names the GENERAL collation: the tag is kept as it is but
  // cannot be searched or maintained.
  bool GeneralCollation() const { return general_; }
  // Raises the refusal for a GENERAL tag; nothing for machine order.
  void CheckUsable() const;
  bool IsDirectory() const { return directory_; }
  void MakeDirectory();
  std::uint8_t Options() const { return options_; }
  std::uint32_t Counter() const { return counter_; }
  void SetCounter(std::uint32_t value) { counter_ = value; }
  // Blanks in character tags, zero bytes otherwise.
  std::uint8_t FillByte() const { return KeyType() == 'C' ? 0x20 : 0x00; }
  // The largest record number a leaf must hold: the table's record count, or
  // the file size for the directory.
  std::int64_t MaxRecordNumber();
  XDobjCDXFile* CdxFile() const;

  // Key type of an existing tag: its key expression evaluated once on the
  // table's current record (the header does not hold it).
  void EnsureKeyType();
  // Compiles the key and FOR expressions and finds the key type, raising
  // their errors (a rebuild asks every tag before it changes the file).
  void PrepareBuild();
  // Gives the tag a new header position (two fresh pages, zero header) for
  // a rebuild; counter 0.
  void Relocate();

 protected:
  void UnlinkNode(XDobjIndexKey& node) override;

 private:
  char KeyTypeOf(TxdExpType type) const;
  void DetermineKeyType();
  void SetDerivedLengths(int keyLength);
  void DecodeLeaf(const std::uint8_t* page, XDobjIndexKey& node);
  // The first length bytes of a stored key without its trailing fill.
  std::string_view TrimmedBytes(const std::uint8_t* bytes, int length) const;
  // For FindInPages: the child of the interior page at position to descend
  // into, -1 when the page does not decide it.
  std::int64_t ChildInPage(std::int64_t position, const std::uint8_t* page, const TxdVariant& key,
                           std::int64_t recNo, int partial);
  // Entries first and first + 1 of an interior page are in ascending order.
  bool InteriorEntriesAscend(const std::uint8_t* page, int first) const;
  bool FindInLeafPage(const std::uint8_t* page, const TxdVariant& key, std::int64_t recNo, int partial,
                      XDobjIndexKeyData& entry);
  void DecodeInterior(const std::uint8_t* page, XDobjIndexKey& node);
  void SetTrimmedKey(XDobjIndexKeyData& entry, const std::uint8_t* bytes, int length);
  orvex::CdxLeafLayout LayoutFor(const XDobjIndexKey& node);
  // Bytes all keys of node take; splitCount receives the number of leading
  // keys whose running total stays below 250.
  int LeafTotal(const XDobjIndexKey& node, const orvex::CdxLeafLayout& layout, std::size_t* splitCount) const;
  void WriteLeaf(XDobjIndexKey& node);
  void WriteInterior(XDobjIndexKey& node);
  void StoreLeaf(XDobjIndexKey& node, std::size_t from, std::size_t to, std::int64_t position, int attributes,
                 std::int64_t left, std::int64_t right, const orvex::CdxLeafLayout& layout);
  void StoreInterior(XDobjIndexKey& node, std::size_t from, std::size_t to, std::int64_t position,
                     int attributes, std::int64_t left, std::int64_t right);
  // Moves the first count entries of node to a new page on its left.
  void SplitOffLeft(XDobjIndexKey& node, std::size_t count, const orvex::CdxLeafLayout& layout);
  // Rewrites the 4-byte neighbour field at offset (4 left, 8 right) of page.
  void PatchNeighbour(std::int64_t page, int offset, std::int64_t value);
  // Raises "Index file %s is corrupted" for a neighbour (-1: none) that is
  // not a node page inside the file.
  void CheckNeighbour(std::int64_t page);

  std::uint8_t options_ = orvex::kCdxOptBase;
  std::uint32_t counter_ = 0;
  bool valid_ = true;
  bool general_ = false;
  bool directory_ = false;
  bool keyTypeKnown_ = false;
};

class XDobjCDXFile : public XDobjIndexFile {
 public:
  // Opens the CDX file name for table (see the .cpp); null when the file is
  // missing and creating was not asked for. A corrupted file is returned
  // with Corrupted() set.
  static std::unique_ptr<XDobjCDXFile> Open(XDO_dBaseDBF* table, const std::string& name, bool create = false,
                                            bool overwrite = false);
  ~XDobjCDXFile() override;

  XDobjIndexTag* AddTag(const std::string& name, const std::string& keyExpression, bool unique,
                        bool ascending, const std::string& forExpression) override;
  bool DeleteTag(const std::string& name) override;
  std::int64_t AllocateNode() override;
  std::int64_t EndOfFile() override;
  void Reindex() override;
  bool UpdateKeys(std::int64_t recNo, bool newRecord) override;
  bool ChangedByOthers() override;

  XDobjCDXTag* Directory() const { return directory_.get(); }
  XDobjCDXTag* CdxTag(std::size_t index) const;
  std::uint32_t ChangeCounter() const { return directory_ ? directory_->Counter() : 0; }
  // Raises the refusal of a tag this program cannot maintain (the GENERAL
  // collation); the table handler asks before it writes a record.
  void CheckMaintainable() const;
  // Writes the change counter raised by updates of a file opened
  // exclusively (they leave it in memory); the table handler calls it when
  // the table is flushed, and closing the file does.
  void WritePendingCounter();
  // The change counter on disk (directory header bytes 8-11): read from the
  // file, except while this handle holds the index lock, under which no
  // other workstation changes the file: it is then read once and remembered
  // (this handle's own raise included) until the lock is given up.
  bool ReadChangeCounter(std::uint32_t& value);
  // WritePage, forgetting a remembered counter its bytes overlap.
  void WritePage(std::int64_t position, const void* buffer, std::size_t count) override;

 private:
  XDobjCDXFile(XDO_dBaseDBF* table, std::unique_ptr<XDO_DiskFile> disk);
  void ReadDirectory();
  void CreateDirectory();
  void MarkStructural();
  void RemoveDirectoryEntry(const std::string& upperName, std::int64_t headerPosition);
  void AddDirectoryEntry(const std::string& upperName, std::int64_t headerPosition);
  void CheckTagsUsable() const;

  std::unique_ptr<XDobjCDXTag> directory_;
  // A page AllocateNode hands out once before the end of the file (a rebuilt
  // tag's first page goes where its placeholder root was); -1: none.
  std::int64_t reusePage_ = -1;
  bool counterPending_ = false;
  std::uint32_t lockedCounter_ = 0;
  std::uint64_t lockedTerm_ = 0;  // the IndexLockTerm it was read in
  bool lockedCounterKnown_ = false;
};
