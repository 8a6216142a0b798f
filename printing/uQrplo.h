// The payment ordinance print form 0401066: the report TQRPlOrd, one A4
// page with the payment order's parties, banks, amount and tax fields and the
// partial-payment data of the current ordinance.
//
// It prints the current record of the data module's hdsPlat together with
// the current record of hdsPlO (made current by the ordinance window's
// SeleOrder). With no ordinance record current the ordinance elements print
// empty. Printing moves no record set.
#pragma once

#include <QString>

#include "printing/ReportModel.h"

class QWidget;

class TQRPlOrd : public orvex::TReport {
 public:
  TQRPlOrd();

  // Shows the preview window; returns when it closes.
  void Preview(QWidget* parent);
  // Prints at once in Copies copies (the printer dialog when there is no
  // printer); false when the operator cancelled.
  bool Print(QWidget* parent);
  void ExportPdf(const QString& fileName);

  // The label of that name on the band, or null.
  orvex::TReportCustomLabel* Label(const QString& name) const;

  // --- print events ---
  void HDSPLATFieldPrint(orvex::TReportCustomLabel& sender, QString& value);
  void QRLabelPrint(orvex::TReportCustomLabel& sender, QString& value);
  void DatePlPrint(orvex::TReportCustomLabel& sender, QString& value);
  void SummaPrint(orvex::TReportCustomLabel& sender, QString& value);
  void SummaStrPrint(orvex::TReportCustomLabel& sender, QString& value);
  void SummaOstPrint(orvex::TReportCustomLabel& sender, QString& value);
  void VidPlPrint(orvex::TReportCustomLabel& sender, QString& value);

 private:
  void BuildForm();
  void ConnectPrintEvents();
  void SetJobTitle();
};

// The start-up instance.
extern TQRPlOrd* QRPlOrd;
