// poppler-utils run on the PDFs the tests write.
#include "tests/printing/pdf_probe.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <algorithm>

namespace orvex::test {
namespace {

// Runs poppler's command-line tools on a PDF and turns their output into words, grey pixels, font
// rows and a page count. The tools go through Run, which records a test failure and returns empty
// output when one fails, so its callers carry on with nothing to parse. pdftotext measures in
// points, 1/72 inch; PdfWords converts them to millimetres once, and the box and line searches
// work on that list without reading the file again.
constexpr double kMmPerPoint = 25.4 / 72.0;

QByteArray Run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  // The wait gives up after 30 seconds and is also false for a program that could not be started.
  if (!process.waitForFinished(30000) || process.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
    return {};
  }
  return process.readAllStandardOutput();
}

}  // namespace

std::vector<PdfWord> PdfWords(const QString& pdf) {
  std::vector<PdfWord> words;
  QXmlStreamReader xml(Run("pdftotext", {"-bbox", pdf, "-"}));
  while (!xml.atEnd()) {
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("word")) {
      const auto a = xml.attributes();
      PdfWord w{QString(), a.value("xMin").toDouble() * kMmPerPoint, a.value("yMin").toDouble() * kMmPerPoint,
                a.value("xMax").toDouble() * kMmPerPoint, a.value("yMax").toDouble() * kMmPerPoint};
      // Read last, since readElementText moves the reader on to the end tag, where the attributes
      // are gone.
      w.text = xml.readElementText();
      words.push_back(w);
    }
  }
  return words;
}

std::vector<PdfWord> WordsNamed(const std::vector<PdfWord>& words, const QString& text) {
  std::vector<PdfWord> found;
  std::copy_if(words.begin(), words.end(), std::back_inserter(found),
               [&](const PdfWord& w) { return w.text == text; });
  return found;
}

// A word counts by its top left corner, so one that runs out over the right edge is still included
// whole. Tops may lie up to 0.6 mm above the box.
QString TextInBox(const std::vector<PdfWord>& words, double left, double top, double width, double height) {
  QStringList parts;
  for (const PdfWord& w : words)
    if (w.xMin >= left - 0.01 && w.xMin < left + width && w.yMin >= top - 0.6 && w.yMin < top + height)
      parts << w.text;
  return parts.join(' ');
}

QImage PdfPageImage(const QString& pdf, int dpi) {
  QTemporaryDir dir;
  // With -singlefile pdftoppm adds the extension to this prefix but no page number. The image is
  // in memory before dir is removed on return.
  const QString prefix = dir.filePath("page");
  Run("pdftoppm", {"-gray", "-r", QString::number(dpi), "-f", "1", "-l", "1", "-singlefile", pdf, prefix});
  QImage image(prefix + ".pgm");
  EXPECT_FALSE(image.isNull()) << "no page image of " << pdf.toStdString();
  return image.convertToFormat(QImage::Format_Grayscale8);
}

// Scans a square, not a circle, clipped to the page. At 200 dpi a millimetre is about 7.9 pixels,
// so radius 2 covers roughly 32 pixels a side. A square wholly off the page gives 255, the same as
// white paper.
int DarkestNear(const QImage& page, int dpi, double xMm, double yMm, double radiusMm) {
  const double perMm = dpi / 25.4;
  int darkest = 255;
  const int x0 = static_cast<int>((xMm - radiusMm) * perMm), x1 = static_cast<int>((xMm + radiusMm) * perMm);
  const int y0 = static_cast<int>((yMm - radiusMm) * perMm), y1 = static_cast<int>((yMm + radiusMm) * perMm);
  for (int y = std::max(0, y0); y <= std::min(page.height() - 1, y1); ++y)
    for (int x = std::max(0, x0); x <= std::min(page.width() - 1, x1); ++x)
      darkest = std::min(darkest, qGray(page.pixel(x, y)));
  return darkest;
}

int PdfPageCount(const QString& pdf) {
  const QString info = QString::fromUtf8(Run("pdfinfo", {pdf}));
  const auto match = QRegularExpression("Pages:\\s+(\\d+)").match(info);
  // Output without a Pages line, such as Run's empty result after a failure, gives -1.
  return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QStringList PdfFontRows(const QString& pdf) {
  QStringList rows = QString::fromUtf8(Run("pdffonts", {pdf})).split('\n', Qt::SkipEmptyParts);
  return rows.mid(2);  // the header and its rule
}

}  // namespace orvex::test

namespace orvex::test {

PdfLine LineAt(const std::vector<PdfWord>& words, double x, double y, double gapMm) {
  std::vector<PdfWord> row;
  for (const PdfWord& w : words)
    if (std::abs(w.yMin - y) <= 0.5 && w.xMin >= x - 0.5) row.push_back(w);
  // Reading order need not run left to right along a row, and the gap test below depends on sorted
  // starts.
  std::sort(row.begin(), row.end(), [](const PdfWord& a, const PdfWord& b) { return a.xMin < b.xMin; });
  PdfLine line;
  for (const PdfWord& w : row) {
    // A wide gap keeps neighbouring cells of a row apart: after a word ending at 50 mm, with the
    // default of 2 mm, one starting at 51 joins the line and one at 53 ends it.
    if (line.found && w.xMin - line.xMax > gapMm) break;
    if (!line.found) {
      line = {w.text, w.xMin, w.yMin, w.xMax, true};
    } else {
      line.text += ' ' + w.text;
      line.xMax = w.xMax;
    }
  }
  return line;
}

// Overlap is enough here, unlike in TextInBox, and the strict comparisons leave out a word that
// merely touches an edge.
bool AnyWordIn(const std::vector<PdfWord>& words, double left, double top, double width, double height) {
  return std::any_of(words.begin(), words.end(), [&](const PdfWord& w) {
    return w.xMax > left && w.xMin < left + width && w.yMax > top && w.yMin < top + height;
  });
}

}  // namespace orvex::test

namespace orvex::test {

PdfLine LineAcross(const std::vector<PdfWord>& words, double x, double y, double gapMm) {
  double start = -1e9;
  for (;;) {
    // Adding 0.5 cancels the tolerance that LineAt subtracts, so words from start onwards are
    // considered.
    const PdfLine line = LineAt(words, start + 0.5, y, gapMm);
    if (!line.found || line.xMin > x) return {};
    if (line.xMax >= x) return line;
    // Steps past the line just seen: if it ends at 40 mm, start becomes 40.6, and its words, which
    // begin further left, are not found again. The search ends when a line covers x, begins beyond
    // it, or none is left.
    start = line.xMax + 0.6;
  }
}

}  // namespace orvex::test
