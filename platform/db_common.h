// Shared vocabulary of the data-set framework: its exception, the data-set
// states, field kinds and types, the record-buffer and bookmark types, the
// codes the derived data sets exchange with the framework, and the message
// texts the framework raises.
//
// A record buffer is a block of bytes whose layout belongs to the derived data
// set; the framework owns the memory and hands out plain pointers to it. A
// bookmark is an opaque byte string of the derived set's bookmark size; an
// empty bookmark means "no record".
#pragma once

#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/sysutils.h"

// Every failure of the framework and of the data sets built on it.
class EDatabaseError : public orvex::Error {
 public:
  explicit EDatabaseError(const std::string& message) : orvex::Error(message) {}
};

// Raised to end an operation silently (an event handler chose to abort it);
// the application's error box shows nothing for it.
class EAbort : public orvex::Error {
 public:
  EAbort() : orvex::Error("Operation aborted") {}
};

enum class TDataSetState {
  Inactive,
  Browse,
  Edit,
  Insert,
  SetKey,
  CalcFields,
  Filter,
  NewValue,
  OldValue,
  InternalCalc,
};

// Edit and insert: the states in which a record is being changed.
inline bool IsEditMode(TDataSetState s) {
  return s == TDataSetState::Edit || s == TDataSetState::Insert;
}

enum class TFieldKind { Data, Calculated, Lookup, InternalCalc };

enum class TFieldType {
  Unknown,
  String,
  Smallint,
  Integer,
  LargeInt,
  Boolean,
  Float,
  Currency,
  Date,
  DateTime,
  Memo,
  Blob,
};

const char* FieldTypeName(TFieldType type);

// What GetRecord is asked for, relative to the cursor of the derived set.
enum class TGetMode { Current, Next, Prior };
// What GetRecord delivered: a record, or the cursor ran off an end.
enum class TGetResult { OK, Bof, Eof, Error };
// Where the record of a buffer stands: a record of the set, a record being
// inserted, or a stand-in for the position before the first or after the last.
enum class TBookmarkFlag { Current, Bof, Eof, Inserted };

// What an OnPostError/OnEditError/OnDeleteError handler decides.
enum class TDataAction { Fail, Abort, Retry };

enum class TBlobStreamMode { Read, Write, ReadWrite };

// Locate options and filter options are small flag sets.
struct TLocateOptions {
  bool CaseInsensitive = false;
  bool PartialKey = false;
};

struct TFilterOptions {
  bool CaseInsensitive = false;
  bool NoPartialCompare = false;
  bool operator==(const TFilterOptions&) const = default;
};

using TRecordBuffer = char*;
using TBookmark = std::string;

// Notifications the data set sends to its data sources and their links.
enum class TDataEvent {
  FieldChange,      // info: the field
  RecordChange,     // the active record changed as a whole (edit began)
  DataSetChange,    // the buffered records were reread
  DataSetScroll,    // info: the distance the buffer window moved
  LayoutChange,     // fields were added, removed or rebound
  UpdateRecord,     // controls must write their pending text into fields
  UpdateState,      // the state (or activity) changed
  CheckBrowseMode,  // controls must finish what they are doing
};

namespace orvex::dbmsg {

inline constexpr std::string_view kDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr std::string_view kDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr std::string_view kNotEditing = "Dataset not in edit or insert mode";
inline constexpr std::string_view kDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr std::string_view kDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr std::string_view kRecordNotFound = "Record not found";
inline constexpr std::string_view kFieldNotFound = "Field '%s' not found";
inline constexpr std::string_view kFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr std::string_view kFieldNameMissing = "Field name missing";
inline constexpr std::string_view kDuplicateFieldName = "Duplicate field name '%s'";
inline constexpr std::string_view kFieldTypeMismatch =
    "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr std::string_view kFieldAccessError = "Cannot access field '%s' as type %s";
inline constexpr std::string_view kFieldRangeError =
    "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr std::string_view kInvalidBoolValue = "'%s' is not a valid boolean value for field '%s'";
inline constexpr std::string_view kInvalidInteger = "'%s' is not a valid integer value";
inline constexpr std::string_view kInvalidDateTime = "'%s' is not a valid date and time";
inline constexpr std::string_view kFieldRequired = "Field '%s' must have a value";
inline constexpr std::string_view kNoDataSet = "Field '%s' has no dataset";
inline constexpr std::string_view kCircularDataLink = "Circular datalinks are not allowed";
inline constexpr std::string_view kInvalidFieldSize = "Invalid field size";

// Raises EDatabaseError with the format filled.
[[noreturn]] void DatabaseError(std::string_view fmt, std::initializer_list<FormatArg> args = {});

}  // namespace orvex::dbmsg
