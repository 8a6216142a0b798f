// Drawing a laid-out page on a paint device: a printer, a PDF writer, the
// preview or an image. The painter's coordinates must start at the paper's
// top left corner (printers are set to full-page mode for that); millimetres
// become device pixels by the device's own resolution.
//
// Text is drawn as text (searchable in a PDF, its fonts embedded): each line
// is the reference-font glyph run of the layout, scaled to the line's size,
// so it stands exactly where the layout measured it.
#pragma once

#include <QString>

#include "printing/ReportLayout.h"

class QPainter;
class QPagedPaintDevice;
class QPdfWriter;
class QPrinter;

namespace orvex {

// Draws the page; the painter is left as it was.
void PaintPage(QPainter& painter, const TLaidPage& page);

// A4 (or the page's paper), portrait, no margins of the device's own.
void SetUpPaper(QPagedPaintDevice& device, const TLaidPage& page);
void SetUpPrinter(QPrinter& printer, const TLaidPage& page, const QString& jobName);

// Prints the page on a printer already set up and chosen. A printer that
// writes a PDF file gets one page per copy asked for (a print system's
// printer makes its copies itself). Throws orvex::Error when the printer
// cannot start (a file that cannot be written, for example).
void PrintPage(QPrinter& printer, const TLaidPage& page);

// Writes the page as a one-page PDF file (text, embedded fonts); throws
// orvex::Error when the file cannot be written.
void WritePdf(const TLaidPage& page, const QString& fileName, const QString& title);
// The same on a writer already made (fileName names it in errors).
void WritePdfPage(QPdfWriter& writer, const TLaidPage& page, const QString& fileName, const QString& title);

}  // namespace orvex
