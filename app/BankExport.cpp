// The register's export of payment orders to the bank (see BankExport.h).
// The orders are read first, then the operator is asked for the file, so a
// record-set error shows before any dialog; the file is written whole or not
// at all (payments/ClientBankExchange).
#include "app/BankExport.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <utility>

#include "data/ExchangeOrders.h"
#include "platform/widgets/DialogService.h"
#include "platform/widgets/QtText.h"

namespace orvex {

namespace {

const QString kWindowsFilter = "Файл обмена, кодировка Windows (*.txt)";
const QString kDosFilter = "Файл обмена, кодировка DOS (*.txt)";

SaveFileChoice StandardChooser(QWidget* parent, const QString& caption, const QString& suggested) {
  QString filter = kWindowsFilter;
  const QString path =
      QFileDialog::getSaveFileName(parent, caption, suggested, kWindowsFilter + ";;" + kDosFilter, &filter);
  return {path, filter == kDosFilter ? ExchangeEncoding::Dos : ExchangeEncoding::Windows};
}

SaveFileChooser& Chooser() {
  static SaveFileChooser chooser;
  return chooser;
}

QString SuggestedPath(const std::string& folder) {
  const QString dir = ToQ(folder).replace(QLatin1Char('\\'), QLatin1Char('/'));  // "\\" separates too
  const QString base = !dir.isEmpty() && QFileInfo(dir).isDir() ? dir : QDir::currentPath();
  return QDir(base).filePath(kBankExportFileName);
}

// The bookmarks in the order of the set, each once.
std::vector<TBookmark> InSetOrder(TDataSet& plat, std::vector<TBookmark> bookmarks) {
  std::sort(bookmarks.begin(), bookmarks.end(),
            [&](const TBookmark& a, const TBookmark& b) { return plat.CompareBookmarks(a, b) < 0; });
  bookmarks.erase(
      std::unique(bookmarks.begin(), bookmarks.end(),
                  [&](const TBookmark& a, const TBookmark& b) { return plat.CompareBookmarks(a, b) == 0; }),
      bookmarks.end());
  return bookmarks;
}

// The count first, then a blank line before the orders left out or changed.
QString ReportText(const ExchangeResult& result) {
  QStringList lines;
  for (const std::string& line : ExchangeReport(result)) lines << ToQ(line);
  if (lines.size() > 1) lines.insert(1, QString());
  return lines.join("\n");
}

}  // namespace

void SetSaveFileChooser(SaveFileChooser chooser) {
  Chooser() = std::move(chooser);
}

void ExportOrdersToBank(QWidget* parent, TDataSet& plat, std::vector<TBookmark> selected,
                        const std::string& folder) {
  if (selected.empty() && plat.Active() && !plat.IsEmpty()) selected.push_back(plat.GetBookmark());
  const QString caption = kBankExportCaption;
  if (selected.empty()) {
    Dialogs().Information(caption, "Нет платежных поручений для выгрузки.");
    return;
  }
  const std::vector<ExchangeOrder> orders = ExchangeOrdersAt(plat, InSetOrder(plat, std::move(selected)));
  const SaveFileChooser& chooser = Chooser();
  const SaveFileChoice choice = chooser ? chooser(parent, caption, SuggestedPath(folder))
                                        : StandardChooser(parent, caption, SuggestedPath(folder));
  if (choice.path.isEmpty()) return;
  ExchangeOptions options;
  options.encoding = choice.encoding;
  const ExchangeResult result = WriteExchangeFile(FromQ(choice.path), orders, options);
  Dialogs().Information(caption, ReportText(result));
}

}  // namespace orvex
