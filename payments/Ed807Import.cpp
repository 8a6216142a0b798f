// ED807 to bank directory files (see Ed807Import.h).
#include "payments/Ed807Import.h"

#include <stdlib.h>
#include <unistd.h>

#include <QString>
#include <cctype>
#include <filesystem>
#include <memory>
#include <system_error>

#include "engine/storage/xd6_date.h"
#include "engine/storage/xd6_dbf.h"
#include "payments/BankDirectory.h"
#include "platform/codepage.h"

namespace fs = std::filesystem;

namespace orvex {

namespace {

// Percent of the progress given to reading; writing takes the rest.
constexpr int kReadShare = 90;

// Swaps typographic quotes and dashes, which CP866 does not have, for their plain ASCII forms
// before conversion, so they do not end up as replacement characters. One character replaces one,
// so the length stays the same; s is a copy and the caller's text is untouched.
QString PlainForOem(QString s) {
  for (QChar& c : s) {
    switch (c.unicode()) {
      case 0x00AB:
      case 0x00BB:
      case 0x201C:
      case 0x201D:
      case 0x201E:
      case 0x201F:
        c = QLatin1Char('"');
        break;
      case 0x2018:
      case 0x2019:
      case 0x201A:
      case 0x201B:
        c = QLatin1Char('\'');
        break;
      case 0x2010:
      case 0x2011:
      case 0x2012:
      case 0x2013:
      case 0x2014:
      case 0x2015:
      case 0x2212:
        c = QLatin1Char('-');
        break;
      case 0x00A0:
      case 0x2007:
      case 0x202F:
        c = QLatin1Char(' ');
        break;
      default:
        // Control characters, tabs and line breaks among them, become blanks.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char(' ');
    }
  }
  return s;
}

// Day number of an xs:date ("YYYY-MM-DD", a time zone may follow); 0 when
// the text is not a calendar date.
int DayOfIsoDate(const std::string& text) {
  // The length test comes first because it makes the indexing after it valid. Whatever follows the
  // tenth character is ignored.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return 0;
  // With these positions proven to be digits, std::stoi cannot throw. The cast is needed because
  // isdigit is undefined for negative char values.
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return 0;
  }
  const int y = std::stoi(text.substr(0, 4)), m = std::stoi(text.substr(5, 2)),
            d = std::stoi(text.substr(8, 2));
  // "2026-02-30" has the right form but is no calendar date, so it gives 0, which PutBank takes as
  // no date.
  return IsValidYMD(y, m, d) ? DayFromYMD(y, m, d) : 0;
}

// The file of folder whose name equals name regardless of case, or name.
fs::path ExistingOrNew(const fs::path& folder, const std::string& name) {
  // Where file names are case-sensitive, this makes an import replace an existing bnkseek.dbf
  // instead of putting BNKSEEK.DBF beside it.
  const QString wanted = QString::fromStdString(name);
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    if (QString::fromStdString(e.path().filename().string()).compare(wanted, Qt::CaseInsensitive) == 0) {
      return e.path();
    }
  }
  return folder / name;
}

// A private folder inside the target folder, so the finished files can be
// renamed into place on the same file system; removed with what is left in it.
class StagingFolder {
 public:
  explicit StagingFolder(const fs::path& parent) {
    std::string pattern = (parent / ".ed807-import-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so pattern holds the real folder name
    // afterwards.
    if (!mkdtemp(pattern.data())) {
      throw std::system_error(errno, std::generic_category(), "cannot make a folder in " + parent.string());
    }
    path_ = pattern;
  }
  ~StagingFolder() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // A copy would remove the same folder a second time, possibly while the other object still uses
  // it.
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Writes the three tables and counts into the result as it goes. It holds references, so the
// directory and the result must outlive it.
class DirectoryWriter {
 public:
  DirectoryWriter(const Ed807Directory& directory, Ed807ImportResult& result)
      : directory_(directory), result_(result) {}

  void WriteBanks(const fs::path& file, const Ed807Progress& progress) {
    std::unique_ptr<XDO_dBaseFld> t = Create(file, bankdir::BnkseekFields());
    const std::size_t n = directory_.banks.size();
    for (std::size_t i = 0; i < n; ++i) {
      PutBank(*t, directory_.banks[i]);
      if (progress && (i % 256 == 0)) {
        // Multiplies before dividing to keep the fraction: with 1000 banks, i = 256 gives 90 +
        // 2560 / 1000 = 92. An empty list skips the loop, so n is not 0 here.
        progress(kReadShare + static_cast<int>(i * (100 - kReadShare) / n));
      }
    }
    t->Flush();
  }

  void WriteTnp(const fs::path& file) {
    std::unique_ptr<XDO_dBaseFld> t = Create(file, bankdir::TnpFields());
    bankdir::FillTnp(*t);
    t->Flush();
  }

  void WritePzn(const fs::path& file) {
    std::unique_ptr<XDO_dBaseFld> t = Create(file, bankdir::PznFields());
    bankdir::FillPzn(*t);
    t->Flush();
  }

 private:
  static std::unique_ptr<XDO_dBaseFld> Create(const fs::path& file, const std::vector<FieldSpec>& fields) {
    CreateTable(file.string(), fields, bankdir::TableOptions());
    return std::make_unique<XDO_dBaseFld>(file.string(), false, true);
  }

  void PutText(XDO_dBaseFld& t, const char* field, const std::string& utf8) {
    // The width comes from the open table, so a change in the layout carries over to the cut
    // without edits here.
    const int n = t.FieldNumber(field);
    t.SetTextByNumber(n, Ed807StoredText(utf8, t.FieldLength(n)));
  }

  // Columns not named here, such as REAL and RKC, stay as BlankRecord leaves them.
  void PutBank(XDO_dBaseFld& t, const Ed807Bank& b) {
    t.BlankRecord();
    PutText(t, "NEWNUM", b.bic);
    PutText(t, "NAMEP", b.nameP);
    PutText(t, "NNP", b.nnp);
    PutText(t, "TNP", Settlement(b));
    PutText(t, "PZN", b.ptType);
    PutText(t, "IND", b.ind);
    PutText(t, "ADR", b.adr);
    PutText(t, "RGN", b.rgn);
    PutText(t, "KSNP", b.correspondentAccount);
    if (const int day = DayOfIsoDate(b.dateIn); day > 0) t.SetDateByName("DATE_IN", day);
    t.Append();
    ++result_.written;
  }

  // An unrecognised settlement type does not stop the bank: it is stored with an empty TNP and
  // counted. An empty type counts as unrecognised as well.
  std::string Settlement(const Ed807Bank& b) {
    std::string code = Ed807SettlementCode(b.tnp);
    if (code.empty()) NoteUnknown(b.tnp);
    return code;
  }

  void NoteUnknown(const std::string& text) {
    ++result_.unknownSettlement;
    // Keeps one entry per distinct text, so the counts in the list add up to unknownSettlement.
    for (auto& [name, count] : result_.unknownSettlementTypes) {
      if (name == text) {
        ++count;
        return;
      }
    }
    result_.unknownSettlementTypes.emplace_back(text, 1);
  }

  const Ed807Directory& directory_;
  Ed807ImportResult& result_;
};

}  // namespace

std::string Ed807StoredText(const std::string& utf8, int width) {
  std::string stored = Utf8ToCp866(PlainForOem(QString::fromStdString(utf8)).toStdString());
  // Cut after conversion, when a character is one byte, so width counts characters and none is
  // split. A negative width means no cut.
  if (width >= 0 && stored.size() > static_cast<std::size_t>(width))
    stored.resize(static_cast<std::size_t>(width));
  return stored;
}

// "Пгт." is lower-cased, loses its dot, matches "пгт" and returns "4". One final dot is dropped;
// full names such as "Город" do not match.
std::string Ed807SettlementCode(const std::string& utf8) {
  QString wanted = QString::fromStdString(utf8).trimmed().toLower();
  if (wanted.endsWith(QLatin1Char('.'))) wanted.chop(1);
  if (wanted.isEmpty()) return {};
  for (const bankdir::SettlementType& s : bankdir::SettlementTypes()) {
    if (wanted == QString::fromUtf8(s.shortName)) return s.code;
  }
  return {};
}

// Reads the whole XML before touching the folder, writes all three tables in a staging folder and
// then renames them into place. If writing throws, the old files are still there and the staging
// folder is removed on the way out.
Ed807ImportResult ImportEd807(const std::string& xmlPath, const std::string& folder,
                              const Ed807Progress& progress) {
  Ed807Progress readProgress;
  // Scales the reader's percent to its share: 50 becomes 45. Without a callback readProgress stays
  // empty.
  if (progress) readProgress = [&progress](int p) { progress(p * kReadShare / 100); };
  const Ed807Directory directory = ReadEd807(xmlPath, readProgress);

  Ed807ImportResult result;
  result.skipped = directory.skipped;
  const fs::path target = folder.empty() ? fs::path(".") : fs::path(folder);
  fs::create_directories(target);
  StagingFolder staging(target);
  DirectoryWriter writer(directory, result);
  const fs::path banks = staging.path() / bankdir::kBnkseekFile;
  const fs::path tnp = staging.path() / bankdir::kTnpFile;
  const fs::path pzn = staging.path() / bankdir::kPznFile;
  writer.WriteBanks(banks, progress);
  writer.WriteTnp(tnp);
  writer.WritePzn(pzn);
  // The files are closed; each rename replaces one old file whole.
  for (const fs::path& made : {banks, tnp, pzn}) {
    // Looks up the name already in the folder, so the old file's spelling is kept.
    fs::rename(made, ExistingOrNew(target, made.filename().string()));
  }
  if (progress) progress(100);
  return result;
}

}  // namespace orvex
