// Print at once, preview and PDF export of a prepared report.
#include "printing/ReportJobs.h"

#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include "platform/widgets/ErrorBox.h"
#include "printing/ReportLayout.h"
#include "printing/ReportPainter.h"
#include "printing/ReportPreview.h"

namespace orvex {
namespace {

// Runs the print, preview and PDF commands of a report. Each command calls Prepare first and
// passes the finished page on to the painter or the preview window. PrintReport sets up the
// printer before it asks the hooks for a device: first the default printer, then the dialog. The
// hooks are one set shared by the whole process, so a replacement stays in force until
// ResetPrintHooks.
bool SystemDefaultPrinter(QPrinter& printer) {
  const QPrinterInfo info = QPrinterInfo::defaultPrinter();
  if (info.isNull() || info.printerName().isEmpty()) return false;
  printer.setOutputFormat(QPrinter::NativeFormat);
  printer.setPrinterName(info.printerName());
  return printer.isValid();
}

bool PrinterDialog(QPrinter& printer, QWidget* parent) {
  QPrintDialog dialog(&printer, parent);
  dialog.setWindowTitle(QStringLiteral("Печать"));
  return dialog.exec() == QDialog::Accepted;
}

QString PdfFileDialog(QWidget* parent, const QString& suggested) {
  return QFileDialog::getSaveFileName(parent, QStringLiteral("Сохранить в PDF"), suggested,
                                      QStringLiteral("Документ PDF (*.pdf)"));
}

void ErrorBox(const std::exception& error, QWidget*) {
  ShowException(error);
}

TPrintHooks DefaultHooks() {
  return {SystemDefaultPrinter, PrinterDialog, PdfFileDialog, ErrorBox};
}

}  // namespace

TPrintHooks& PrintHooks() {
  // Built on the first call and returned by reference, so assigning to a member replaces that hook
  // for all later jobs.
  static TPrintHooks hooks = DefaultHooks();
  return hooks;
}

void ResetPrintHooks() {
  PrintHooks() = DefaultHooks();
}

bool PrintReport(TReport& report, QWidget* parent) {
  const TLaidPage page = report.Prepare();
  QPrinter printer(QPrinter::HighResolution);
  SetUpPrinter(printer, page, report.Title);
  // Zero or negative Copies become 1. The count is set before the dialog hook runs, so the dialog
  // receives a printer that already carries it.
  printer.setCopyCount(std::max(1, report.Copies));
  if (!PrintHooks().UseDefaultPrinter(printer)) {
    // Cancelling returns before PrintPage, so no painter is ever opened on the printer.
    if (!PrintHooks().ChoosePrinter(printer, parent)) return false;
  }
  PrintPage(printer, page);
  return true;
}

void PreviewReport(TReport& report, QWidget* parent) {
  const TLaidPage page = report.Prepare();
  TReportPreview preview(page, report.Title, parent);
  preview.exec();
}

void ExportReportPdf(TReport& report, const QString& fileName) {
  const TLaidPage page = report.Prepare();
  WritePdf(page, fileName, report.Title);
}

QString SuggestedPdfName(const QString& title) {
  QString name = title.trimmed();
  for (QChar& c : name)
    if (c == '/' || c == '\\' || c == ':' || c == '"' || c == '*' || c == '?' || c == '<' || c == '>' ||
        c == '|')
      c = '_';
  // The title "Form 1/2" gives "Form 1_2.pdf"; a title of blanks alone is empty after trimming and
  // gives "document.pdf".
  return (name.isEmpty() ? QStringLiteral("document") : name) + QStringLiteral(".pdf");
}

}  // namespace orvex
