// ED807 reading with Qt's streaming XML parser (see Ed807Reader.h). The
// parser decodes the declared encoding, resolves entities and checks
// well-formedness; this unit only walks the elements it knows.
#include "payments/Ed807Reader.h"

#include <QFile>
#include <QString>
#include <QXmlStreamReader>

namespace orvex {

Ed807Error::Ed807Error(const std::string& file, long long line, const std::string& reason)
    : std::runtime_error(file + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + reason),
      line_(line),
      reason_(reason) {}

namespace {

struct Account {
  std::string number;
  std::string type;
  std::string status;
};

// The CRSA account of an entry; of several, the first active one.
std::string CorrespondentAccount(const std::vector<Account>& accounts) {
  // Remembers the first CRSA account in case no later one is ACAC; stays null when the entry has
  // no CRSA account, which gives an empty number.
  const Account* first = nullptr;
  for (const Account& a : accounts) {
    if (a.type != "CRSA") continue;
    if (a.status == "ACAC") return a.number;
    if (!first) first = &a;
  }
  return first ? first->number : std::string();
}

// Good for one Run only: the result is moved out at the end, and the reader is left pointing at a
// file local to Run.
class Parser {
 public:
  Parser(const std::string& path, const Ed807Progress& progress) : path_(path), progress_(progress) {}

  Ed807Directory Run() {
    QFile file(QFile::decodeName(QByteArray::fromStdString(path_)));
    if (!file.open(QIODevice::ReadOnly)) {
      throw Ed807Error(path_, 0, "cannot read the file: " + file.errorString().toStdString());
    }
    size_ = file.size();
    r_.setDevice(&file);
    r_.setNamespaceProcessing(true);
    ReadRoot();
    while (!r_.atEnd()) r_.readNext();
    ThrowOnError();
    Report(100);
    return std::move(result_);
  }

 private:
  bool IsEd(const char* name) const {
    return r_.namespaceUri() == QLatin1String(kEd807Namespace) && r_.name() == QLatin1String(name);
  }

  // An attribute that is absent reads as an empty string, the same as one written empty.
  std::string Attribute(const char* name) const {
    return r_.attributes().value(QLatin1String(name)).toString().toStdString();
  }

  void ThrowOnError() const {
    if (!r_.hasError()) return;
    throw Ed807Error(path_, r_.lineNumber(), r_.errorString().toStdString());
  }

  void ReadRoot() {
    // False means either a parse error or no element found, so the parser's own error is thrown
    // first.
    if (!r_.readNextStartElement()) {
      ThrowOnError();
      throw Ed807Error(path_, r_.lineNumber(), "no root element");
    }
    if (!IsEd("ED807")) {
      const std::string ns = r_.namespaceUri().toString().toStdString();
      throw Ed807Error(path_, r_.lineNumber(),
                       "not an ED807 directory: the root element is " + r_.name().toString().toStdString() +
                           (ns.empty() ? std::string(" without a namespace") : " in the namespace " + ns) +
                           ", not ED807 in " + kEd807Namespace);
    }
    // Each branch must leave the reader on the child's end tag, or this loop would take nested
    // elements for children of the root.
    while (r_.readNextStartElement()) {
      if (IsEd("BICDirectoryEntry")) {
        ReadEntry();
      } else {
        r_.skipCurrentElement();
      }
      ReportPosition();
    }
    ThrowOnError();
  }

  void ReadEntry() {
    Ed807Bank bank;
    bank.bic = Attribute("BIC");
    bool haveInfo = false;
    std::vector<Account> accounts;
    while (r_.readNextStartElement()) {
      // A second ParticipantInfo fails this test and is skipped, so the first one's values stand.
      if (IsEd("ParticipantInfo") && !haveInfo) {
        haveInfo = true;
        bank.nameP = Attribute("NameP");
        bank.nnp = Attribute("Nnp");
        bank.tnp = Attribute("Tnp");
        bank.ptType = Attribute("PtType");
        bank.ind = Attribute("Ind");
        bank.adr = Attribute("Adr");
        bank.rgn = Attribute("Rgn");
        bank.dateIn = Attribute("DateIn");
      } else if (IsEd("Accounts")) {
        accounts.push_back(
            {Attribute("Account"), Attribute("RegulationAccountType"), Attribute("AccountStatus")});
      }
      // Moves to the child's end tag, so its attributes have to be read before this.
      r_.skipCurrentElement();
    }
    // A parse error also ends the loop above; throwing here keeps a half-read entry from being
    // stored or counted as skipped.
    ThrowOnError();
    if (!haveInfo || bank.bic.empty()) {
      ++result_.skipped;
      return;
    }
    bank.correspondentAccount = CorrespondentAccount(accounts);
    result_.banks.push_back(std::move(bank));
  }

  void ReportPosition() {
    if (!progress_ || size_ <= 0 || !r_.device()) return;
    // Device position, which can run ahead of the parsed element because the parser reads in
    // blocks; 500 of 2000 bytes gives 25.
    Report(static_cast<int>(r_.device()->pos() * 100 / size_));
  }

  void Report(int percent) {
    if (!progress_ || percent == lastPercent_) return;
    lastPercent_ = percent;
    progress_(percent);
  }

  std::string path_;
  const Ed807Progress& progress_;
  QXmlStreamReader r_;
  qint64 size_ = 0;
  // Starts outside 0..100 so that a first report of 0 is not dropped as a repeat.
  int lastPercent_ = -1;
  Ed807Directory result_;
};

}  // namespace

Ed807Directory ReadEd807(const std::string& path, const Ed807Progress& progress) {
  return Parser(path, progress).Run();
}

}  // namespace orvex
