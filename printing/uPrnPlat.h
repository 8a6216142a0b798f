// The payment order print form 0401060: the template TqrPlatForm with its
// report qrPlat, one A4 page laid out as the bank form, and the print events
// that give each element its text.
//
// It prints the current order of the data module's hdsPlat; the date and the
// two amounts are read from PrintDataSet, which every caller sets to hdsPlat
// first. Printing moves no record set.
#pragma once

#include <QWidget>

#include "printing/ReportModel.h"

class TDataSet;

// The record set the date and the amounts are read from.
extern TDataSet* PrintDataSet;

class TqrPlatForm : public QWidget {
 public:
  // A window that is never shown: it only keeps the report.
  explicit TqrPlatForm(QWidget* owner = nullptr);

  orvex::TReport qrPlat;

  // Prints the current order at once in qrPlat.Copies copies on the default
  // printer (the printer dialog when there is none); false when the
  // operator cancelled that dialog. Print-event errors propagate.
  bool Print();
  // Shows the preview window; returns when it closes.
  void Preview();
  // Writes the current order to a PDF file.
  void ExportPdf(const QString& fileName);

  // The label of that name on the band, or null.
  orvex::TReportCustomLabel* Label(const QString& name) const;

  // --- print events ---
  void PolePrint(orvex::TReportCustomLabel& sender, QString& value);
  void DATEPrint(orvex::TReportCustomLabel& sender, QString& value);
  void VidPLPrint(orvex::TReportCustomLabel& sender, QString& value);
  void DatePlPrint(orvex::TReportCustomLabel& sender, QString& value);
  void SummaPrint(orvex::TReportCustomLabel& sender, QString& value);
  void SummaStrPrint(orvex::TReportCustomLabel& sender, QString& value);
  void N1KBKPrint(orvex::TReportCustomLabel& sender, QString& value);
  void N2OKATOPrint(orvex::TReportCustomLabel& sender, QString& value);
  void N3OSN_PLPrint(orvex::TReportCustomLabel& sender, QString& value);
  void N4NAL_PERPrint(orvex::TReportCustomLabel& sender, QString& value);
  void N5NOM_NDPrint(orvex::TReportCustomLabel& sender, QString& value);
  void N6DATA_NDPrint(orvex::TReportCustomLabel& sender, QString& value);
  void N7TIP_PLPrint(orvex::TReportCustomLabel& sender, QString& value);

 private:
  void BuildForm();
  void ConnectPrintEvents();
  void TaxFieldPrint(orvex::TReportCustomLabel& sender, QString& value);
  void SetJobTitle();
};

// The start-up instance.
extern TqrPlatForm* qrPlatForm;

namespace orvex {

// The jobs of the register and the editor: PrintDataSet := hdsPlat, a
// payment order report made for the job (owned by owner while it runs, freed
// after), printed at once in that many copies, or previewed.
bool PrintPaymentOrder(QWidget* owner, int copies);
void PreviewPaymentOrder(QWidget* owner);

}  // namespace orvex
