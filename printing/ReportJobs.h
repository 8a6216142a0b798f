// The print jobs of a report: print at once on the default printer, preview,
// and PDF export. Every job prepares the report first (print events and the
// whole page's layout), so an error in a print event leaves the job before a
// printer, a file or a window is opened.
//
// The choices an operator makes (which printer when there is no default one,
// which file a PDF goes to) go through replaceable hooks, so tests can answer
// them.
#pragma once

#include <QString>
#include <functional>

#include "printing/ReportModel.h"

class QPrinter;
class QWidget;

namespace orvex {

struct TPrintHooks {
  // Points the printer at the system's default printer; false when there is
  // none.
  std::function<bool(QPrinter& printer)> UseDefaultPrinter;
  // The printer dialog (a PDF file may be chosen there); false when the
  // operator cancels.
  std::function<bool(QPrinter& printer, QWidget* parent)> ChoosePrinter;
  // The file a PDF goes to, suggested first; empty when the operator cancels.
  std::function<QString(QWidget* parent, const QString& suggested)> ChoosePdfFile;
  // Shows an error that ended a command of the preview window.
  std::function<void(const std::exception& error, QWidget* parent)> ShowError;
};

// The hooks in force; the defaults use the system's printers and Qt's dialogs.
TPrintHooks& PrintHooks();
// Puts the default hooks back.
void ResetPrintHooks();

// Prints the report at once in report.Copies copies on the default printer;
// with no printer the printer dialog asks where to. False when the operator
// cancelled the dialog (nothing printed). Throws print-event errors and
// output failures.
bool PrintReport(TReport& report, QWidget* parent);

// Shows the preview window modally; returns when it closes.
void PreviewReport(TReport& report, QWidget* parent);

// Writes the report to a PDF file (one copy). No file is made when a print
// event fails.
void ExportReportPdf(TReport& report, const QString& fileName);

// "<title>.pdf" with characters that file names should not hold replaced.
QString SuggestedPdfName(const QString& title);

}  // namespace orvex
