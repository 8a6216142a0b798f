// TxdVariant conversions and compare, and the TxdHugeSet bit pages.
//
// Buffer management keeps one rule: a buffer is replaced only when the bytes
// to hold exceed its capacity, and a source that lies inside the value's own
// buffer stays valid until it has been copied (SetText(v.Bytes()) is safe).
#include "engine/storage/xd6_tool.h"

#include <cassert>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/storage/xd6_date.h"
#include "engine/storage/xd6_error.h"
#include "platform/ansi_locale.h"
#include "platform/blanks.h"
#include "platform/sysutils.h"

namespace orvex {
namespace {

// First letters that AsLogical accepts as true; any other first byte of a text reads as false,
// digits such as "1" included.
constexpr std::string_view kTrueLetters = "TtYyJj";

int Sign(int value) {
  return (value > 0) - (value < 0);
}

template <class T>
int CompareScalars(T left, T right) {
  // Uses only <, so the result is 0 whenever neither side is less. For doubles that includes a NaN
  // on either side, which compares as equal to everything.
  if (left < right) return -1;
  if (right < left) return 1;
  return 0;
}

// Byte compare over the shorter length; see TxdVariant::Compare for the rules.
int CompareBytes(std::string_view left, std::string_view right, const std::uint8_t* collation,
                 bool partialRule, int partial, int* position) {
  // Machine order without the deciding byte's place: the compare index
  // searches make (the callers have set emptiness apart).
  if (!collation && !position) return CompareKeyBytes(left, right, partialRule, partial);
  // The explicit loop serves the two cases memcmp can't: it maps each byte through the collation,
  // and it knows the index of the byte that decided.
  const std::size_t shorter = left.size() < right.size() ? left.size() : right.size();
  for (std::size_t i = 0; i < shorter; ++i) {
    std::uint8_t a = static_cast<std::uint8_t>(left[i]);
    std::uint8_t b = static_cast<std::uint8_t>(right[i]);
    if (collation) {
      a = collation[a];
      b = collation[b];
    }
    // Under a collation two different bytes with the same weight count as equal here. "ABCD"
    // against "ABXD" without one stops at i = 2, so position is 3 and the result -1.
    if (a != b) {
      if (position) *position = static_cast<int>(i + 1);
      return a < b ? -1 : 1;
    }
  }
  if (position) *position = static_cast<int>(shorter + 1);
  if (left.size() == right.size()) return 0;
  // Only a shorter left side uses partial. With partial 0, "AB" against "ABC" gives 0, yet "ABC"
  // against "AB" gives 1, so swapping the operands doesn't simply negate the result. Sign keeps
  // the result within -1, 0 and 1 for any partial.
  if (left.size() < right.size()) return partialRule ? Sign(partial) : -1;
  return 1;
}

}  // namespace

}  // namespace orvex

using orvex::VariantType;

// ---- construction ----------------------------------------------------------

TxdVariant::TxdVariant(std::size_t capacity) {
  // Capacity 0 leaves the pointer null, which keeps the rule that a buffer exists exactly when the
  // capacity is above 0.
  if (capacity > 0) {
    buffer_ = std::make_unique<char[]>(capacity);
    capacity_ = capacity;
  }
}

TxdVariant::TxdVariant(const TxdVariant& other) {
  // The members start from their defaults, so Store allocates exactly the source's size, not its
  // capacity: a 5-byte text in a 100-byte buffer is copied into a 5-byte one.
  Assign(&other);
}

// The source must lose its capacity along with its buffer. With a stale capacity, its next Store
// would take the no-growth branch and write through a null pointer.
TxdVariant::TxdVariant(TxdVariant&& other) noexcept
    : buffer_(std::move(other.buffer_)),
      capacity_(std::exchange(other.capacity_, 0)),
      size_(std::exchange(other.size_, 0)),
      type_(std::exchange(other.type_, VariantType::None)) {}

TxdVariant& TxdVariant::operator=(const TxdVariant& other) {
  Assign(&other);
  return *this;
}

TxdVariant& TxdVariant::operator=(TxdVariant&& other) noexcept {
  // Without this test a self-move would reset the value's own capacity, size and type.
  if (this != &other) {
    buffer_ = std::move(other.buffer_);
    capacity_ = std::exchange(other.capacity_, 0);
    size_ = std::exchange(other.size_, 0);
    type_ = std::exchange(other.type_, VariantType::None);
  }
  return *this;
}

TxdVariant::~TxdVariant() = default;

// ---- buffer ----------------------------------------------------------------

void TxdVariant::EnsureCapacityDiscard(std::size_t n) {
  if (n <= capacity_) return;
  buffer_ = std::make_unique<char[]>(n);
  capacity_ = n;
}

void TxdVariant::EnsureCapacityKeep(std::size_t n) {
  // Grows to exactly n with no slack, unlike AppendRaw. A pointer or view taken from Buffer() or
  // Bytes() is dangling after a growth.
  if (n <= capacity_) return;
  auto grown = std::make_unique<char[]>(n);
  if (size_ > 0) std::memcpy(grown.get(), buffer_.get(), size_);
  buffer_ = std::move(grown);
  capacity_ = n;
}

// Every setter and Assign ends here. Type and size are written last, after the bytes are in place,
// and a count of 0 keeps the buffer for later values.
void TxdVariant::Store(VariantType type, const void* bytes, std::size_t count) {
  if (count > capacity_) {
    auto grown = std::make_unique<char[]>(count);
    std::memcpy(grown.get(), bytes, count);  // bytes may lie in the old buffer
    buffer_ = std::move(grown);
    capacity_ = count;
  } else if (count > 0) {
    // The source may overlap the target: storing the view of "CDEF" inside "ABCDEF" moves bytes 2
    // to 5 down to 0, which memcpy doesn't allow.
    std::memmove(buffer_.get(), bytes, count);
  }
  size_ = count;
  type_ = type;
  assert(size_ <= capacity_ && (buffer_ != nullptr) == (capacity_ > 0));
}

void TxdVariant::Assign(const TxdVariant* other) {
  if (!other || other == this) return;
  Store(other->type_, other->buffer_.get(), other->size_);
}

void TxdVariant::Clear() {
  buffer_.reset();
  capacity_ = 0;
  size_ = 0;
  type_ = VariantType::None;
}

void TxdVariant::SetSize(std::size_t n) {
  EnsureCapacityKeep(n);
  // Bytes past size_ may be left over from an earlier, longer value, so they are zeroed even when
  // nothing was allocated. "ABCD" cut to 2 and set back to 4 reads "AB" and two zero bytes.
  if (n > size_) std::memset(buffer_.get() + size_, 0, n - size_);
  size_ = n;
}

void TxdVariant::Reserve(std::size_t n) {
  EnsureCapacityKeep(n);
}

// ---- setters ---------------------------------------------------------------

void TxdVariant::SetText(std::string_view text) {
  Store(VariantType::Text, text.data(), text.size());
}

void TxdVariant::SetNumber(double value) {
  Store(VariantType::Number, &value, sizeof value);
}

void TxdVariant::SetDate(int dayNumber) {
  // Fixes the stored width at the 4 bytes ReadInt32 expects, whatever the width of int.
  const std::int32_t day = dayNumber;
  Store(VariantType::Date, &day, sizeof day);
}

void TxdVariant::SetLogical(bool value) {
  const char byte = value ? 1 : 0;
  Store(VariantType::Logical, &byte, 1);
}

void TxdVariant::SetRaw(std::string_view bytes) {
  Store(VariantType::Raw, bytes.data(), bytes.size());
}

void TxdVariant::SetRaw(const void* bytes, std::size_t count) {
  Store(VariantType::Raw, bytes, count);
}

void TxdVariant::AppendRaw(std::string_view bytes) {
  AppendRaw(bytes.data(), bytes.size());
}

void TxdVariant::AppendRaw(const void* bytes, std::size_t count) {
  const std::size_t total = size_ + count;
  // With capacity 8 and size 6, appending 4 bytes needs 10 and allocates 16; appending 20 needs
  // 26, more than double, and allocates 26.
  if (total > capacity_) {
    // Geometric growth: keys and memo texts are built by repeated appends.
    const std::size_t capacity = total > 2 * capacity_ ? total : 2 * capacity_;
    auto grown = std::make_unique<char[]>(capacity);
    if (size_ > 0) std::memcpy(grown.get(), buffer_.get(), size_);
    if (count > 0) std::memcpy(grown.get() + size_, bytes, count);  // before the old buffer goes
    buffer_ = std::move(grown);
    capacity_ = capacity;
  } else if (count > 0) {
    std::memmove(buffer_.get() + size_, bytes, count);
  }
  size_ = total;
  type_ = VariantType::Raw;
  assert(size_ <= capacity_ && (buffer_ != nullptr) == (capacity_ > 0));
}

// ---- conversions -----------------------------------------------------------

double TxdVariant::ReadDouble() const {
  double value = 0;
  // Copying through a zeroed local array supplies the missing bytes of a short value and avoids
  // reading a double from a char buffer that may hold fewer than 8 bytes.
  char bytes[sizeof value] = {};
  if (size_ > 0) std::memcpy(bytes, buffer_.get(), size_ < sizeof bytes ? size_ : sizeof bytes);
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

std::int32_t TxdVariant::ReadInt32() const {
  std::int32_t value = 0;
  // A one-byte raw value 05 reads as 5 on a little-endian host, since the three missing high bytes
  // are 0.
  char bytes[sizeof value] = {};
  if (size_ > 0) std::memcpy(bytes, buffer_.get(), size_ < sizeof bytes ? size_ : sizeof bytes);
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

std::string TxdVariant::AsText() const {
  if (IsEmpty()) return {};
  switch (type_) {
    case VariantType::Text:
    case VariantType::Raw:
      return std::string(Bytes());
    case VariantType::Number:
      return orvex::FloatToStr(ReadDouble());
    case VariantType::Date:
      return DBFDate().ToDisplayText(ReadInt32());
    case VariantType::Logical:
      return buffer_[0] != 0 ? "T" : "F";
    case VariantType::None:
      break;
  }
  return {};
}

std::size_t TxdVariant::ToBuffer(char* out, std::size_t outSize) const {
  // Also protects the subtraction below: outSize - 1 would wrap to a huge count for 0.
  if (!out || outSize == 0) return 0;
  std::string converted;
  std::string_view text;
  // Text and raw are copied straight from the buffer, without the temporary string AsText would
  // build. "ABCDEF" with outSize 4 writes "ABC" and a NUL and returns 3.
  if (type_ == VariantType::Text || type_ == VariantType::Raw) {
    text = Bytes();
  } else {
    converted = AsText();
    text = converted;
  }
  const std::size_t n = text.size() < outSize - 1 ? text.size() : outSize - 1;
  if (n > 0) std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return n;
}

double TxdVariant::AsNumber() const {
  if (IsEmpty()) return 0;
  switch (type_) {
    case VariantType::Text:
      return orvex::StrToFloat(Bytes());
    case VariantType::Number:
    // Raw bytes are taken as the bit pattern of a double, not parsed: raw "12" doesn't give 12.
    case VariantType::Raw:
      return ReadDouble();
    case VariantType::Date:
      return ReadInt32();
    case VariantType::Logical:
      return buffer_[0] != 0 ? 1 : 0;
    case VariantType::None:
      break;
  }
  return 0;
}

int TxdVariant::AsDate() const {
  if (IsEmpty()) return 0;
  switch (type_) {
    case VariantType::Text:
      return DBFDate().FromText(Bytes());
    case VariantType::Number: {
      // The round trip through the storage text keeps the rules of FromText
      // (a day number is only ever read back from "yyyymmdd").
      double whole = std::trunc(ReadDouble());
      if (!(whole > 0)) return 0;  // also NaN
      // Converting a double beyond the range of int is undefined, so large values are capped
      // before the cast.
      if (whole > INT_MAX) whole = INT_MAX;
      const TxdDBFDate& dates = DBFDate();
      return dates.FromText(dates.ToStorageText(static_cast<int>(whole)));
    }
    case VariantType::Date:
    case VariantType::Raw:
      return ReadInt32();
    case VariantType::Logical:
    case VariantType::None:
      break;
  }
  return 0;
}

bool TxdVariant::AsLogical() const {
  if (IsEmpty()) return false;
  switch (type_) {
    case VariantType::Text:
      return orvex::kTrueLetters.find(buffer_[0]) != std::string_view::npos;
    case VariantType::Number:
      // The fraction is dropped first, so 0.9 is false while -1.5 becomes -1 and is true.
      return std::trunc(ReadDouble()) != 0;
    case VariantType::Logical:
    case VariantType::Raw:
      return buffer_[0] != 0;
    case VariantType::Date:
    case VariantType::None:
      break;
  }
  return false;
}

// ---- text edits ------------------------------------------------------------

void TxdVariant::ToUpper() {
  if (type_ == VariantType::Text || type_ == VariantType::Raw) {
    for (std::size_t i = 0; i < size_; ++i) {
      // Upper-casing is byte for byte, so the size can't change. The cast to unsigned char keeps
      // letters above 127 from turning negative.
      buffer_[i] = static_cast<char>(orvex::AnsiUpperChar(static_cast<unsigned char>(buffer_[i])));
    }
    type_ = VariantType::Text;
    return;
  }
  // AsText builds a separate string before SetText overwrites the buffer. A None value ends up as
  // an empty Text.
  SetText(orvex::AnsiUpperCase(AsText()));
}

void TxdVariant::PadTo(std::size_t n) {
  // Existing bytes are never cut here; capacity grows only if n exceeds it.
  if (type_ != VariantType::Text || size_ >= n) return;
  EnsureCapacityKeep(n);
  std::memset(buffer_.get() + size_, ' ', n - size_);
  size_ = n;
}

void TxdVariant::TrimTrailing() {
  if (type_ != VariantType::Text) return;
  // Only the size shrinks; the buffer and capacity stay, so a later PadTo back to the old width
  // needs no allocation.
  size_ = orvex::TrimRight(Bytes()).size();
}

// ---- compare ---------------------------------------------------------------

int TxdVariant::Compare(const TxdVariant* other, int* position, const std::uint8_t* collation,
                        int partial) const {
  return CompareAs(other, false, position, collation, partial);
}

int TxdVariant::CompareLoose(const TxdVariant* other, int* position, const std::uint8_t* collation,
                             int partial) const {
  return CompareAs(other, true, position, collation, partial);
}

// The order of steps matters: None and null are settled first, then types are matched, then
// emptiness, and only then are bytes read. Position is zeroed at the start, so every early return
// and every non-byte compare reports 0.
int TxdVariant::CompareAs(const TxdVariant* other, bool numberAsRaw, int* position,
                          const std::uint8_t* collation, int partial) const {
  if (position) *position = 0;
  if (type_ == VariantType::None) {
    const bool otherHolds = other && other->type_ != VariantType::None && !other->IsEmpty();
    return otherHolds ? -1 : 0;
  }
  if (!other) return 1;

  VariantType left = type_;
  VariantType right = other->type_;
  // Only the local tags change, not the values. The bytes compare in host order, which isn't
  // numeric order: on a little-endian host 1.0 sorts after 2.0, because their seventh bytes are F0
  // and 00.
  if (numberAsRaw) {
    if (left == VariantType::Number) left = VariantType::Raw;
    if (right == VariantType::Number) right = VariantType::Raw;
  }
  // A raw side adopts the other's type, so eight raw bytes against a Number compare as doubles. In
  // a loose compare, a Number against a Text therefore ends up compared as text, with collation
  // and partial applied.
  if (left != right) {
    if (left == VariantType::Raw) {
      left = right;
    } else if (right == VariantType::Raw) {
      right = left;
    } else {
      // Raised before emptiness is looked at, so even an empty Text against a Date throws.
      throw ECorvaneError("Variant types mismatch for compare");
    }
  }

  const bool leftEmpty = IsEmpty();
  const bool rightEmpty = other->IsEmpty();
  // Past this point both buffers hold at least one byte, which the logical case relies on when it
  // reads byte 0.
  if (leftEmpty || rightEmpty) {
    if (leftEmpty && rightEmpty) return 0;
    return leftEmpty ? -1 : 1;
  }

  switch (left) {
    case VariantType::Text:
      return orvex::CompareBytes(Bytes(), other->Bytes(), collation, true, partial, position);
    case VariantType::Raw:
      // The caller's collation and partial are dropped on purpose: raw keys follow plain byte
      // order.
      return orvex::CompareBytes(Bytes(), other->Bytes(), nullptr, false, 0, position);
    case VariantType::Number:
      return orvex::CompareScalars(ReadDouble(), other->ReadDouble());
    case VariantType::Date:
      return orvex::CompareScalars(ReadInt32(), other->ReadInt32());
    case VariantType::Logical: {
      // Reduced to bool first, so two true values stored as different nonzero bytes compare equal.
      const bool a = buffer_[0] != 0;
      const bool b = other->buffer_[0] != 0;
      if (a == b) return 0;
      return a ? 1 : -1;
    }
    case VariantType::None:
      break;
  }
  return 0;
}

// ---- TxdHugeSet ------------------------------------------------------------

void TxdHugeSet::ClearAll() {
  // Zeroing is needed although max_ is reset: a later Include of a high number would raise max_
  // and make stale lower bits visible to Contains again.
  for (auto& page : pages_) std::memset(page.get(), 0, kPageBytes);
  max_ = -1;
}

void TxdHugeSet::Include(std::int64_t n, Operation operation) {
  if (n < 0) return;
  // The enum has a fixed underlying type, so any int can be cast to it. Unknown values leave
  // before a page is allocated or max_ moves.
  if (operation != Operation::Remove && operation != Operation::Add && operation != Operation::Toggle) {
    return;
  }
  // For n = 131,082 the page is 1, n / 8 is 16,385, which modulo 16,384 is byte 1, and n % 8 is
  // bit 2, giving mask 4.
  const std::size_t page = static_cast<std::size_t>(n / kPageBits);
  while (pages_.size() <= page) pages_.push_back(std::make_unique<std::uint8_t[]>(kPageBytes));
  std::uint8_t& byte = pages_[page][static_cast<std::size_t>(n / 8) % kPageBytes];
  const std::uint8_t mask = static_cast<std::uint8_t>(1u << (n % 8));
  switch (operation) {
    case Operation::Remove:
      // The operands are promoted to int, so ~mask has high bits set; the cast brings the result
      // back to one byte.
      byte = static_cast<std::uint8_t>(byte & ~mask);
      break;
    case Operation::Add:
      byte = static_cast<std::uint8_t>(byte | mask);
      break;
    case Operation::Toggle:
      byte = static_cast<std::uint8_t>(byte ^ mask);
      break;
  }
  // Runs for Remove too, and nothing here lowers max_, so it is an upper bound and not necessarily
  // a member. It moves only after the page exists, so a failed allocation leaves it unchanged.
  if (n > max_) max_ = n;
}

bool TxdHugeSet::Contains(std::int64_t n) const {
  // Numbers above max_ are answered without touching a page, though the page may exist.
  if (n < 0 || n > max_) return false;
  const std::size_t page = static_cast<std::size_t>(n / kPageBits);
  if (page >= pages_.size()) return false;
  const std::uint8_t byte = pages_[page][static_cast<std::size_t>(n / 8) % kPageBytes];
  return (byte >> (n % 8)) & 1u;
}
