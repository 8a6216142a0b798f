// Reads the Bank of Russia's BIK directory in its ED807 form: an XML file
// (as distributed, windows-1251; any encoding the XML declaration names and
// Qt can decode) whose root element is ED807 in the namespace
// urn:cbr-ru:ed:v2.0. Only the parts the bank directory keeps are read:
//
//   ED807
//     BICDirectoryEntry @BIC                       one per bank
//       ParticipantInfo @NameP @Nnp @Tnp @PtType @Ind @Adr @Rgn @DateIn
//       Accounts @Account @RegulationAccountType @AccountStatus   0..n
//
// Attributes may come in any order; other elements and attributes are
// ignored. An entry without ParticipantInfo (or without a BIC) is skipped and
// counted. The correspondent account is the entry's CRSA account; of several,
// the first whose status is ACAC, else the first. Texts are returned as the
// file has them (entities resolved), in UTF-8.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvex {

inline constexpr const char* kEd807Namespace = "urn:cbr-ru:ed:v2.0";

struct Ed807Bank {
  std::string bic;
  std::string nameP;
  std::string nnp;
  std::string tnp;
  std::string ptType;
  std::string ind;
  std::string adr;
  std::string rgn;
  std::string dateIn;                // as written, normally YYYY-MM-DD
  std::string correspondentAccount;  // empty when the entry has no CRSA account
};

struct Ed807Directory {
  std::vector<Ed807Bank> banks;  // in file order
  int skipped = 0;               // entries without ParticipantInfo or BIC
};

// A file that cannot be read, is not well-formed XML, or is not an ED807
// directory. what() is "FILE:LINE: reason" (no line when the file could not
// be opened).
class Ed807Error : public std::runtime_error {
 public:
  Ed807Error(const std::string& file, long long line, const std::string& reason);
  long long Line() const { return line_; }
  const std::string& Reason() const { return reason_; }

 private:
  long long line_;
  std::string reason_;
};

// Called with 0..100 as the file is read.
using Ed807Progress = std::function<void(int percent)>;

Ed807Directory ReadEd807(const std::string& path, const Ed807Progress& progress = {});

}  // namespace orvex
