// Small ED807 directories for tests, written the way the Bank of Russia
// publishes them: an XML declaration naming windows-1251, the root ED807 in
// the namespace urn:cbr-ru:ed:v2.0, one BICDirectoryEntry per bank with its
// ParticipantInfo, SWBICS and Accounts. The test writes the element bodies as
// UTF-8 XML text (attributes in whatever order it likes); WriteEd807 adds
// the envelope and stores the file in windows-1251.
#pragma once

#include <string>

#include "platform/codepage.h"
#include "tests/support/test_support.h"

namespace orvex::test {

inline const char* const kEd807Declaration = "<?xml version=\"1.0\" encoding=\"WINDOWS-1251\"?>\n";

inline std::string Ed807Root(const std::string& entries) {
  return std::string(kEd807Declaration) +
         "<ED807 xmlns=\"urn:cbr-ru:ed:v2.0\" EDNo=\"100\" EDDate=\"2024-05-02\" EDAuthor=\"4583001999\" "
         "CreationReason=\"FCBD\" CreationDateTime=\"2024-05-02T06:00:00Z\" InfoTypeCode=\"FIRR\" "
         "BusinessDay=\"2024-05-02\" DirectoryVersion=\"1\">\n" +
         entries + "</ED807>\n";
}

// One entry: the ParticipantInfo attributes (as XML text) and the Accounts
// elements; an empty info leaves ParticipantInfo out.
inline std::string Ed807Entry(const std::string& bic, const std::string& infoAttributes,
                              const std::string& accounts = "") {
  std::string e = "  <BICDirectoryEntry BIC=\"" + bic + "\">\n";
  if (!infoAttributes.empty()) {
    e += "    <ParticipantInfo " + infoAttributes + " Srvcs=\"5\" XchType=\"1\" UID=\"" + bic +
         "0\" ParticipantStatus=\"PSAC\">\n      <RstrList Rstr=\"URRS\" RstrDate=\"2023-01-01\"/>\n"
         "    </ParticipantInfo>\n";
  }
  e += "    <SWBICS SWBIC=\"TESTRUMM\" DefaultSWBIC=\"1\"/>\n" + accounts + "  </BICDirectoryEntry>\n";
  return e;
}

inline std::string Ed807Account(const std::string& account, const std::string& type,
                                const std::string& status) {
  return "    <Accounts Account=\"" + account + "\" RegulationAccountType=\"" + type +
         "\" CK=\"00\" AccountCBRBIC=\"044525000\" DateIn=\"2010-01-01\" AccountStatus=\"" + status +
         "\">\n      <AccRstrList AccRstr=\"LMRS\" AccRstrDate=\"2020-01-01\"/>\n    </Accounts>\n";
}

// A plain bank: name, settlement type and name, the CRSA account.
inline std::string Ed807Bank(const std::string& bic, const std::string& name, const std::string& tnp,
                             const std::string& nnp, const std::string& account) {
  return Ed807Entry(bic,
                    "NameP=\"" + name + "\" Rgn=\"45\" Ind=\"101000\" Tnp=\"" + tnp + "\" Nnp=\"" + nnp +
                        "\" Adr=\"ул. Тестовая, 1\" DateIn=\"2001-02-03\" PtType=\"20\"",
                    Ed807Account(account, "CRSA", "ACAC"));
}

inline void WriteEd807(const std::string& path, const std::string& utf8Xml) {
  WriteFile(path, Utf8ToCp1251(utf8Xml));
}

}  // namespace orvex::test
