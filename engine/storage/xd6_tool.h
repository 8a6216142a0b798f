// Values and containers the whole engine shares.
//
// TxdVariant     a typed byte buffer: index keys, sort keys, expression results.
// TxdHugeSet     a bit set of record numbers (filter results).
// TxdCollection  a list that owns its items, freeing them through FreeItem.
//
// TxdVariant layout by type (bytes in host order, as the values are only ever
// compared and converted in memory; on-disk key forms are built by the index
// formats):
//
//   | type        | code | size        | bytes                          |
//   |-------------|------|-------------|--------------------------------|
//   | None        | 0    | any         | meaningless                    |
//   | Text        | 1    | text length | the stored bytes, no NUL added |
//   | Number      | 2    | 8           | IEEE double                    |
//   | Date        | 3    | 4           | int32 Julian day number        |
//   | Logical     | 4    | 1           | nonzero = true                 |
//   | Raw         | 5    | byte count  | any bytes                      |
//
// Invariants: Size() <= Capacity(); a buffer exists exactly when Capacity() > 0.
// A value with size 0 is empty. Storing a value that fits the capacity never
// allocates, so a value evaluated once per record keeps its buffer. Reading a
// number or date from fewer bytes than its width takes the missing bytes as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

enum class VariantType : std::uint8_t {
  None = 0,
  Text = 1,
  Number = 2,
  Date = 3,
  Logical = 4,
  Raw = 5,
};

// TxdVariant::Compare of two non-None values of one type, text (text true)
// or raw, without collation: what index searches compare, also for callers
// that hold the bytes without a TxdVariant. Inline: searches call it for
// every entry they pass.
inline int CompareKeyBytes(std::string_view left, std::string_view right, bool text, int partial) {
  if (left.empty() || right.empty()) {
    if (left.empty() && right.empty()) return 0;
    return left.empty() ? -1 : 1;
  }
  // memcmp compares as unsigned bytes, as the rules ask.
  const std::size_t shorter = left.size() < right.size() ? left.size() : right.size();
  const int c = std::memcmp(left.data(), right.data(), shorter);
  if (c != 0) return c < 0 ? -1 : 1;
  if (left.size() == right.size()) return 0;
  if (left.size() < right.size()) return text ? (partial > 0) - (partial < 0) : -1;
  return 1;
}

}  // namespace orvex

class TxdVariant {
 public:
  // capacity bytes are allocated at once (0 allocates nothing).
  explicit TxdVariant(std::size_t capacity = 0);
  TxdVariant(const TxdVariant& other);
  TxdVariant(TxdVariant&& other) noexcept;
  TxdVariant& operator=(const TxdVariant& other);
  TxdVariant& operator=(TxdVariant&& other) noexcept;
  virtual ~TxdVariant();

  // Copies size, type and bytes; nothing when other is null.
  void Assign(const TxdVariant* other);
  void Assign(const TxdVariant& other) { Assign(&other); }

  // Frees the buffer; type None, size 0, capacity 0.
  void Clear();

  // Size n. A buffer smaller than n is replaced by one of n bytes that holds
  // the old bytes; bytes beyond the old size are zero. The type is kept.
  void SetSize(std::size_t n);
  // Grows the capacity to at least n bytes, keeping size, type and bytes.
  void Reserve(std::size_t n);
  // Changes the type tag only (for keys built in place through Buffer()).
  void SetType(orvex::VariantType type) { type_ = type; }

  void SetText(std::string_view text);
  void SetNumber(double value);
  void SetDate(int dayNumber);
  void SetLogical(bool value);
  void SetRaw(std::string_view bytes);
  void SetRaw(const void* bytes, std::size_t count);
  // Appends bytes; the type becomes Raw.
  void AppendRaw(std::string_view bytes);
  void AppendRaw(const void* bytes, std::size_t count);

  // Text and raw: the bytes; number: orvex::FloatToStr (shortest form, system
  // decimal separator); date: TxdDBFDate::ToDisplayText; logical: "T"/"F";
  // empty or None: "".
  std::string AsText() const;
  // AsText into out as a NUL-terminated string of at most outSize - 1 bytes
  // (cut when longer); returns the bytes written before the NUL. Writes
  // nothing when outSize is 0.
  std::size_t ToBuffer(char* out, std::size_t outSize) const;
  // Text: read with the system decimal separator (orvex::EConvertError for
  // bad text); number and raw: the 8 bytes as a double; date: the day number;
  // logical: 1 or 0; empty or None: 0.
  double AsNumber() const;
  // Text: TxdDBFDate::FromText; number: its integer part through ToStorageText
  // and FromText (0 or less gives 0); date and raw: the 4-byte integer;
  // anything else: 0.
  int AsDate() const;
  // Text: first byte one of "TtYyJj"; number: integer part not 0; logical and
  // raw: first byte not 0; anything else: false.
  bool AsLogical() const;

  // Replaces the value by the upper-case text (code page 1251 rules) of AsText.
  void ToUpper();
  // Text only: grows to n bytes filled with blanks; a longer text is kept.
  void PadTo(std::size_t n);
  // Text only: drops trailing blanks.
  void TrimTrailing();

  // Three-way compare of this value (left) with other: -1, 0 or 1.
  //   - left None: -1 when other holds a value, else 0; other null: 1;
  //   - differing types: a Raw side takes the other side's type, any other
  //     pair raises ECorvaneError "Variant types mismatch for compare";
  //   - emptiness first (both empty 0, left only -1, other only 1);
  //   - text: unsigned bytes, mapped through collation (256 entries) when
  //     given; equal prefix: shorter is smaller, but a shorter left value
  //     gives partial (0: a prefix counts as equal, -1: as smaller);
  //   - raw: bytes without collation and without the partial rule;
  //   - number as doubles, date as integers, logical false < true.
  // position (when not null) receives the 1-based index of the deciding byte
  // of a text or raw compare, the shorter length + 1 when the compared bytes
  // are all equal, and 0 when no bytes were compared.
  int Compare(const TxdVariant* other, int* position = nullptr, const std::uint8_t* collation = nullptr,
              int partial = 0) const;
  int Compare(const TxdVariant& other, int* position = nullptr, const std::uint8_t* collation = nullptr,
              int partial = 0) const {
    return Compare(&other, position, collation, partial);
  }
  // Compare with every Number operand taken as Raw (byte order compare).
  int CompareLoose(const TxdVariant* other, int* position = nullptr, const std::uint8_t* collation = nullptr,
                   int partial = 0) const;
  int CompareLoose(const TxdVariant& other, int* position = nullptr, const std::uint8_t* collation = nullptr,
                   int partial = 0) const {
    return CompareLoose(&other, position, collation, partial);
  }

  char* Buffer() { return buffer_.get(); }
  const char* Buffer() const { return buffer_.get(); }
  std::size_t Size() const { return size_; }
  std::size_t Capacity() const { return capacity_; }
  orvex::VariantType Type() const { return type_; }
  bool IsEmpty() const { return size_ == 0 || !buffer_; }
  // The bytes in use.
  std::string_view Bytes() const { return {buffer_.get(), size_}; }

 private:
  // Makes room for n bytes, discarding the contents when it must grow.
  void EnsureCapacityDiscard(std::size_t n);
  // Makes room for n bytes, keeping the first size_ bytes.
  void EnsureCapacityKeep(std::size_t n);
  void Store(orvex::VariantType type, const void* bytes, std::size_t count);
  // The first 8 (4) bytes as a double (int32); missing bytes read as 0.
  double ReadDouble() const;
  std::int32_t ReadInt32() const;
  int CompareAs(const TxdVariant* other, bool numberAsRaw, int* position, const std::uint8_t* collation,
                int partial) const;

  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  orvex::VariantType type_ = orvex::VariantType::None;
};

// A bit set of non-negative numbers in pages of 16,384 bytes (131,072 bits),
// allocated zero-filled on demand. Number n is bit n mod 8 of byte
// (n div 8) mod 16,384 of page n div 131,072. Max() is the highest number
// ever included or removed, -1 when the set is new or cleared.
class TxdHugeSet {
 public:
  static constexpr std::size_t kPageBytes = 16384;
  static constexpr std::int64_t kPageBits = 131072;

  enum class Operation : int { Remove = 0, Add = 1, Toggle = 2 };

  TxdHugeSet() = default;
  TxdHugeSet(const TxdHugeSet&) = delete;
  TxdHugeSet& operator=(const TxdHugeSet&) = delete;

  // Zeroes every page (pages stay allocated); Max() becomes -1.
  void ClearAll();
  // Removes, adds or toggles n; creates the pages up to n's page and raises
  // Max() to n. A negative n changes nothing.
  void Include(std::int64_t n, Operation operation = Operation::Add);
  // False above Max() and for negative n, else n's bit.
  bool Contains(std::int64_t n) const;
  std::int64_t Max() const { return max_; }
  std::size_t PageCount() const { return pages_.size(); }

 private:
  std::vector<std::unique_ptr<std::uint8_t[]>> pages_;
  std::int64_t max_ = -1;
};

// A list of items that it owns: every item leaving the list through Remove,
// RemoveAt or ClearAll goes through FreeItem, which deletes it. A list that
// does not own its items overrides FreeItem to do nothing.
//
// The destructor clears the list, but C++ runs it with the base FreeItem
// (delete). A derived class that overrides FreeItem must therefore call
// ClearAll() in its own destructor.
template <class T>
class TxdCollection {
 public:
  TxdCollection() = default;
  TxdCollection(const TxdCollection&) = delete;
  TxdCollection& operator=(const TxdCollection&) = delete;
  virtual ~TxdCollection() { ClearAll(); }

  // Appends item, taking ownership (null is ignored).
  void Add(T* item) {
    if (item) items_.push_back(item);
  }
  // Inserts item before position index (index == Count() appends).
  void Insert(std::size_t index, T* item) {
    if (!item) return;
    if (index > items_.size()) index = items_.size();
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), item);
  }
  // Takes item out of the list and frees it; nothing when not in the list.
  void Remove(T* item) {
    T* taken = Extract(item);
    if (taken) FreeItem(taken);
  }
  // Takes the item at index out and frees it; nothing for a bad index.
  void RemoveAt(std::size_t index) {
    T* taken = ExtractAt(index);
    if (taken) FreeItem(taken);
  }
  // Takes item out of the list without freeing it: the caller owns it now.
  // Null when item is not in the list.
  T* Extract(T* item) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i] == item) return ExtractAt(i);
    }
    return nullptr;
  }
  T* ExtractAt(std::size_t index) {
    if (index >= items_.size()) return nullptr;
    T* item = items_[index];
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    return item;
  }
  // Frees every item (last first) and empties the list.
  void ClearAll() {
    while (!items_.empty()) {
      T* item = items_.back();
      items_.pop_back();
      FreeItem(item);
    }
  }

  std::size_t Count() const { return items_.size(); }
  bool Empty() const { return items_.empty(); }
  // The item at index, null for a bad index.
  T* Item(std::size_t index) const { return index < items_.size() ? items_[index] : nullptr; }
  T* operator[](std::size_t index) const { return Item(index); }
  T* First() const { return items_.empty() ? nullptr : items_.front(); }
  T* Last() const { return items_.empty() ? nullptr : items_.back(); }
  // Index of item, -1 when it is not in the list.
  std::ptrdiff_t IndexOf(const T* item) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i] == item) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
  }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 protected:
  virtual void FreeItem(T* item) { delete item; }

 private:
  std::vector<T*> items_;
};
