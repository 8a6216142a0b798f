// Painting of laid-out pages and the output devices' set-up.
#include "printing/ReportPainter.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QPrinter>
#include <QSaveFile>

#include "platform/errors.h"

namespace orvex {
namespace {

// PDF files are drawn at this resolution (dots per inch): 0.02 mm steps.
constexpr int kPdfResolution = 1200;

// Kept per axis because a device may have different horizontal and vertical resolutions.
struct Scale {
  double x;  // device pixels per millimetre
  double y;
};

Scale ScaleOf(const QPainter& painter) {
  const QPaintDevice* device = painter.device();
  // At 1200 dots per inch this gives 1200 / 25.4, about 47.24 pixels per millimetre.
  return {device->logicalDpiX() / 25.4, device->logicalDpiY() / 25.4};
}

void PaintShape(QPainter& painter, const TLaidShape& shape, Scale s) {
  QPen pen(Qt::black);
  // A pen has a single width, so the two scales are averaged; a 0.3 mm rule at 1200 dpi is about
  // 14.2 pixels wide.
  pen.setWidthF(shape.PenMm * (s.x + s.y) / 2);
  // Flat caps end a rule exactly at its box, where square caps would lengthen it by half the pen
  // width at each end.
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  const TReportBox& b = shape.Box;
  switch (shape.Shape) {
    case TReportShapeType::HorLine: {
      const double y = (b.Top + b.Height / 2) * s.y;
      painter.drawLine(QPointF(b.Left * s.x, y), QPointF((b.Left + b.Width) * s.x, y));
      break;
    }
    case TReportShapeType::VertLine: {
      const double x = (b.Left + b.Width / 2) * s.x;
      painter.drawLine(QPointF(x, b.Top * s.y), QPointF(x, (b.Top + b.Height) * s.y));
      break;
    }
    case TReportShapeType::Rectangle:
      painter.drawRect(QRectF(b.Left * s.x, b.Top * s.y, b.Width * s.x, b.Height * s.y));
      break;
  }
}

void PaintLine(QPainter& painter, const TLaidLine& line, Scale s) {
  // Skipping an empty line moves nothing, since each line carries its own Top.
  if (line.Text.isEmpty()) return;
  const double pixelsPerReference = TTextMeasure::EmMm(line.Font) / TTextMeasure::kReferencePixels;
  painter.save();
  // Moves the origin to the baseline, where drawText places its text. This must come before the
  // scaling, which would otherwise shrink the offset too.
  painter.translate(line.Left * s.x, (line.Top + line.Ascent) * s.y);
  // For 9 points at 1200 dpi the factor is 0.15, so the 1000-pixel em becomes 150 device pixels,
  // which is 9/72 inch.
  painter.scale(pixelsPerReference * s.x, pixelsPerReference * s.y);
  painter.setFont(TTextMeasure::ReferenceFont(line.Font));
  painter.setPen(Qt::black);
  painter.drawText(QPointF(0, 0), line.Text);
  painter.restore();
}

void CheckBegun(QPainter& painter, const QString& what) {
  // The QPainter constructor doesn't report a failed start; without this test the job would seem
  // to succeed with nothing drawn.
  if (!painter.isActive())
    throw Error("Cannot write " + what.toStdString() + ": the output could not be started");
}

}  // namespace

void PaintPage(QPainter& painter, const TLaidPage& page) {
  const Scale s = ScaleOf(painter);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.fillRect(QRectF(0, 0, page.PaperWidth * s.x, page.PaperHeight * s.y), Qt::white);
  // Shapes go on the white background before the labels, so text stays on top where they overlap.
  for (const TLaidShape& shape : page.Shapes) PaintShape(painter, shape, s);
  for (const TLaidLabel& label : page.Labels)
    for (const TLaidLine& line : label.Lines) PaintLine(painter, line, s);
  painter.restore();
}

void SetUpPaper(QPagedPaintDevice& device, const TLaidPage& page) {
  // The fuzzy match lets a size close to a standard one, such as A4, be taken as that standard
  // size.
  const QPageSize size(QSizeF(page.PaperWidth, page.PaperHeight), QPageSize::Millimeter, QString(),
                       QPageSize::FuzzyOrientationMatch);
  device.setPageLayout(
      QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
}

void SetUpPrinter(QPrinter& printer, const TLaidPage& page, const QString& jobName) {
  // Puts the origin at the paper's corner instead of the printable area's, as the page's
  // coordinates expect.
  printer.setFullPage(true);
  printer.setDocName(jobName);
  printer.setCreator(QStringLiteral("Orvex"));
  SetUpPaper(printer, page);
}

void PrintPage(QPrinter& printer, const TLaidPage& page) {
  // For PDF output the copies are drawn as repeated pages, so a count of 3 gives three pages.
  // Otherwise one page is drawn and the copy count set on the printer does the rest.
  const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
  const int pages = toFile ? std::max(1, printer.copyCount()) : 1;
  QPainter painter(&printer);
  CheckBegun(painter, printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName());
  for (int i = 0; i < pages; ++i) {
    // Called only between copies; a call after the last one would add a blank page.
    if (i > 0) printer.newPage();
    PaintPage(painter, page);
  }
  painter.end();
}

void WritePdf(const TLaidPage& page, const QString& fileName, const QString& title) {
  // Written aside and put in place whole: a failed job leaves an existing
  // file as it was and no partial one.
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly))
    throw Error("Cannot write " + fileName.toStdString() + ": " + file.errorString().toStdString());
  {
    // The inner block destroys the writer before commit, so nothing still writes to the file. If
    // WritePdfPage throws, commit is never reached and QSaveFile discards the temporary file.
    QPdfWriter writer(&file);
    WritePdfPage(writer, page, fileName, title);
  }
  // Commit also fails when an earlier write did, so errors such as a full disk surface here.
  if (!file.commit())
    throw Error("Cannot write " + fileName.toStdString() + ": " + file.errorString().toStdString());
}

void WritePdfPage(QPdfWriter& writer, const TLaidPage& page, const QString& fileName, const QString& title) {
  // Set before the painter starts, because ScaleOf takes its scale from the device's resolution.
  writer.setResolution(kPdfResolution);
  writer.setTitle(title);
  writer.setCreator(QStringLiteral("Orvex"));
  SetUpPaper(writer, page);
  QPainter painter(&writer);
  CheckBegun(painter, fileName);
  PaintPage(painter, page);
  painter.end();
}

}  // namespace orvex
