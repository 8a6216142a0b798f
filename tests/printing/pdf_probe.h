// Reading back what a PDF shows, with Debian's poppler-utils: the words and
// their boxes (pdftotext -bbox), the pages as grey images (pdftoppm), the
// fonts (pdffonts) and the page count (pdfinfo). Positions are in
// millimetres from the paper's top left corner.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <vector>

namespace orvex::test {

struct PdfWord {
  QString text;
  double xMin, yMin, xMax, yMax;  // mm
};

// Every word of every page, in reading order; fails the test when
// pdftotext does not run.
std::vector<PdfWord> PdfWords(const QString& pdf);
// The words whose text is exactly text.
std::vector<PdfWord> WordsNamed(const std::vector<PdfWord>& words, const QString& text);
// The text of the words whose boxes start inside the box (mm), joined by
// blanks in reading order.
QString TextInBox(const std::vector<PdfWord>& words, double left, double top, double width, double height);

// Page 1 at dpi dots per inch, 8-bit grey.
QImage PdfPageImage(const QString& pdf, int dpi);
// Darkest pixel value (0 black .. 255 white) within radius mm of (x, y) mm.
int DarkestNear(const QImage& page, int dpi, double xMm, double yMm, double radiusMm);

int PdfPageCount(const QString& pdf);
// pdffonts rows: "name type encoding emb sub uni object ID".
QStringList PdfFontRows(const QString& pdf);

}  // namespace orvex::test

namespace orvex::test {

// The words of one printed line: those whose top is within 0.5 mm of y and
// that start at x or right of it (0.5 mm tolerance), left to right, as long
// as each follows the previous one within gapMm.
struct PdfLine {
  QString text;  // words joined by single blanks
  double xMin = 0, yMin = 0, xMax = 0;
  bool found = false;
};
PdfLine LineAt(const std::vector<PdfWord>& words, double x, double y, double gapMm = 2.0);
// The line of words (grouped as LineAt does) on the row at y that spans x,
// for text centred on x.
PdfLine LineAcross(const std::vector<PdfWord>& words, double x, double y, double gapMm = 2.0);
// Any word whose box reaches into the rectangle (mm).
bool AnyWordIn(const std::vector<PdfWord>& words, double left, double top, double width, double height);

}  // namespace orvex::test
