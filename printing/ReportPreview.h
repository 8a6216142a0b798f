// The preview window of a prepared page: zoom (in, out, to the width, the
// whole page, actual size), page navigation, "Печать…" through the printer
// dialog, and "Сохранить в PDF". It draws the laid-out page it was given, so
// what it prints or saves is exactly what it shows.
#pragma once

#include <QDialog>
#include <memory>

#include "printing/ReportLayout.h"

class QAction;
class QLabel;
class QPrinter;
class QPrintPreviewWidget;
class QToolBar;

namespace orvex {

class TReportPreview : public QDialog {
 public:
  TReportPreview(TLaidPage page, QString title, QWidget* parent = nullptr);
  ~TReportPreview() override;

  QPrintPreviewWidget* PreviewWidget() const { return preview_; }

  // --- handlers (the toolbar's commands) ---
  void actPrintClick();
  void actSavePdfClick();
  void actZoomInClick();
  void actZoomOutClick();
  void actFitWidthClick();
  void actFitPageClick();
  void actActualSizeClick();
  void actFirstPageClick();
  void actPriorPageClick();
  void actNextPageClick();
  void actLastPageClick();
  void PreviewPaintRequested(QPrinter* printer);
  void PreviewChanged();

 private:
  void BuildForm();
  QAction* AddCommand(const char* name, const QString& text, const QString& hint,
                      void (TReportPreview::*handler)());
  void ShowPage(int page);

  TLaidPage page_;
  QString title_;
  std::unique_ptr<QPrinter> printer_;
  QToolBar* toolBar_ = nullptr;
  QPrintPreviewWidget* preview_ = nullptr;
  QLabel* pageInfo_ = nullptr;
};

}  // namespace orvex
