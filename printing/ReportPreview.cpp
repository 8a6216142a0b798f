// The preview window: a tool bar over Qt's print preview widget, which shows
// the page as the printer would print it.
#include "printing/ReportPreview.h"

#include <QAction>
#include <QLabel>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QToolBar>
#include <QVBoxLayout>

#include "printing/ReportJobs.h"
#include "printing/ReportPainter.h"

namespace orvex {
namespace {

// Shows one laid-out page in a dialog where the operator can zoom it, print it or save it as a
// PDF. The constructor prepares a printer for the page, then builds the toolbar and the preview
// widget on that same printer. When the widget needs the page it emits paintRequested, and the
// handler draws the stored page_; printing and saving take page_ too, so nothing is laid out
// again. Printing may change the shared printer, so it is set up anew afterwards. Dialogs and
// error messages go through PrintHooks().
constexpr double kZoomStep = 1.25;

}  // namespace

TReportPreview::TReportPreview(TLaidPage page, QString title, QWidget* parent)
    : QDialog(parent),
      page_(std::move(page)),
      title_(std::move(title)),
      printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
  // The members are passed, not the parameters: page and title have been moved from by now.
  SetUpPrinter(*printer_, page_, title_);
  PrintHooks().UseDefaultPrinter(*printer_);
  // Comes last because it hands printer_.get() to the preview widget, which then finds the paper
  // already set.
  BuildForm();
}

// Defined here, where QPrinter is a complete type: the header just forward-declares it, and
// unique_ptr needs the full type to delete it.
TReportPreview::~TReportPreview() = default;

QAction* TReportPreview::AddCommand(const char* name, const QString& text, const QString& hint,
                                    void (TReportPreview::*handler)()) {
  QAction* action = toolBar_->addAction(text);
  action->setObjectName(QString::fromLatin1(name));
  action->setToolTip(hint);
  // triggered also carries a checked flag; Qt drops it for a handler without parameters.
  connect(action, &QAction::triggered, this, handler);
  return action;
}

void TReportPreview::BuildForm() {
  setObjectName(QStringLiteral("ReportPreview"));
  setWindowTitle(QStringLiteral("Предварительный просмотр - ") + title_);
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
  resize(900, 1000);

  toolBar_ = new QToolBar(this);
  toolBar_->setObjectName(QStringLiteral("tbPreview"));
  toolBar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  AddCommand("actPrint", QStringLiteral("Печать…"), QStringLiteral("Выбрать принтер и напечатать"),
             &TReportPreview::actPrintClick);
  AddCommand("actSavePdf", QStringLiteral("Сохранить в PDF"), QStringLiteral("Сохранить документ в файл PDF"),
             &TReportPreview::actSavePdfClick);
  toolBar_->addSeparator();
  AddCommand("actZoomIn", QStringLiteral("Крупнее"), QStringLiteral("Увеличить"),
             &TReportPreview::actZoomInClick);
  AddCommand("actZoomOut", QStringLiteral("Мельче"), QStringLiteral("Уменьшить"),
             &TReportPreview::actZoomOutClick);
  AddCommand("actActualSize", QStringLiteral("100%"), QStringLiteral("Натуральная величина"),
             &TReportPreview::actActualSizeClick);
  AddCommand("actFitWidth", QStringLiteral("По ширине"), QStringLiteral("По ширине окна"),
             &TReportPreview::actFitWidthClick);
  AddCommand("actFitPage", QStringLiteral("Страница"), QStringLiteral("Страница целиком"),
             &TReportPreview::actFitPageClick);
  toolBar_->addSeparator();
  AddCommand("actFirstPage", QStringLiteral("|<"), QStringLiteral("Первая страница"),
             &TReportPreview::actFirstPageClick);
  AddCommand("actPriorPage", QStringLiteral("<"), QStringLiteral("Предыдущая страница"),
             &TReportPreview::actPriorPageClick);
  // Added between the two pairs of page commands, since the toolbar shows its items in the order
  // they are added.
  pageInfo_ = new QLabel(toolBar_);
  pageInfo_->setObjectName(QStringLiteral("lPageInfo"));
  pageInfo_->setContentsMargins(8, 0, 8, 0);
  toolBar_->addWidget(pageInfo_);
  AddCommand("actNextPage", QStringLiteral(">"), QStringLiteral("Следующая страница"),
             &TReportPreview::actNextPageClick);
  AddCommand("actLastPage", QStringLiteral(">|"), QStringLiteral("Последняя страница"),
             &TReportPreview::actLastPageClick);
  toolBar_->addSeparator();
  // reject belongs to QDialog; a pointer to a base class member converts to the type AddCommand
  // expects, so closing needs no handler here.
  AddCommand("actClose", QStringLiteral("Закрыть"), QStringLiteral("Закрыть просмотр"), &QDialog::reject);

  preview_ = new QPrintPreviewWidget(printer_.get(), this);
  preview_->setObjectName(QStringLiteral("pvPage"));
  connect(preview_, &QPrintPreviewWidget::paintRequested, this, &TReportPreview::PreviewPaintRequested);
  connect(preview_, &QPrintPreviewWidget::previewChanged, this, &TReportPreview::PreviewChanged);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(toolBar_);
  layout->addWidget(preview_, 1);
  // This is a mode, not a single zoom: the widget refits the page when the window is resized,
  // until another zoom command replaces the mode.
  preview_->fitToWidth();
}

void TReportPreview::PreviewPaintRequested(QPrinter* printer) {
  QPainter painter(printer);
  PaintPage(painter, page_);
}

void TReportPreview::PreviewChanged() {
  pageInfo_->setText(QStringLiteral("Стр. %1 из %2").arg(preview_->currentPage()).arg(preview_->pageCount()));
}

// Errors are caught here because an exception must not leave a slot and pass through Qt's event
// loop. When the printer dialog is cancelled, nothing is printed and the printer is not set up
// again.
void TReportPreview::actPrintClick() {
  try {
    if (!PrintHooks().ChoosePrinter(*printer_, this)) return;
    PrintPage(*printer_, page_);
    SetUpPrinter(*printer_, page_, title_);  // a PDF file chosen there is not kept for the next print
    printer_->setOutputFileName(QString());
  } catch (const std::exception& e) {
    PrintHooks().ShowError(e, this);
  }
}

void TReportPreview::actSavePdfClick() {
  try {
    // An empty name means that no file was chosen, so nothing is written.
    const QString file = PrintHooks().ChoosePdfFile(this, SuggestedPdfName(title_));
    if (file.isEmpty()) return;
    WritePdf(page_, file, title_);
  } catch (const std::exception& e) {
    PrintHooks().ShowError(e, this);
  }
}

void TReportPreview::actZoomInClick() {
  // The widget multiplies its present factor by the step: 1.0 becomes 1.25, then 1.5625. Zooming
  // out divides by the same step, so one click undoes the other.
  preview_->zoomIn(kZoomStep);
}
void TReportPreview::actZoomOutClick() {
  preview_->zoomOut(kZoomStep);
}
void TReportPreview::actFitWidthClick() {
  preview_->fitToWidth();
}
void TReportPreview::actFitPageClick() {
  preview_->fitInView();
}
void TReportPreview::actActualSizeClick() {
  // In a fit mode the factor is recalculated on resize; custom mode is what keeps it at 1.0.
  preview_->setZoomMode(QPrintPreviewWidget::CustomZoom);
  preview_->setZoomFactor(1.0);
}
void TReportPreview::ShowPage(int page) {
  // Pages count from 1. With a single page, Next asks for 2 and Previous for 0, and both stay on
  // page 1, so the page commands need no checks of their own.
  preview_->setCurrentPage(std::clamp(page, 1, preview_->pageCount()));
}
void TReportPreview::actFirstPageClick() {
  ShowPage(1);
}
void TReportPreview::actPriorPageClick() {
  ShowPage(preview_->currentPage() - 1);
}
void TReportPreview::actNextPageClick() {
  ShowPage(preview_->currentPage() + 1);
}
void TReportPreview::actLastPageClick() {
  ShowPage(preview_->pageCount());
}

}  // namespace orvex
