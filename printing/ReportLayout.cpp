// Text measurement and the layout of labels: line breaking with QTextLayout
// on the unhinted reference font, whole lines only in fixed boxes.
#include "printing/ReportLayout.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

#include "printing/FormFonts.h"

namespace orvex {
namespace {

// A line fits a box when it ends at most this far below the box's bottom
// (rounding of the millimetre figures of the forms).
constexpr double kFitToleranceMm = 1e-6;

// The reference font has 1000 pixels to the em. At 9 points an em is 9 * 25.4 / 72 = 3.175 mm, so
// 500 reference pixels are 1.5875 mm.
double ReferenceToMm(const TReportFont& font, double referencePixels) {
  return referencePixels * TTextMeasure::EmMm(font) / TTextMeasure::kReferencePixels;
}

// Line breaks as QTextLayout understands them.
QString WithLineSeparators(QString text) {
  // The pair has to be replaced first; otherwise its two characters would become two breaks and
  // add an empty line.
  text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
  text.replace(QChar('\n'), QChar::LineSeparator);
  text.replace(QChar('\r'), QChar::LineSeparator);
  return text;
}

// Keeps trailing blanks and separators out of the measured width, which would otherwise shift
// centred lines. A line holding only a break becomes empty but still takes up its row.
QString WithoutTrailingBreaks(QString line) {
  while (!line.isEmpty() && (line.back() == QChar::LineSeparator || line.back() == QChar(' '))) line.chop(1);
  return line;
}

}  // namespace

const TLaidLabel* TLaidPage::Label(const QString& element) const {
  // Names are not checked for duplicates; the first match in band order wins.
  for (const TLaidLabel& label : Labels)
    if (label.Element == element) return &label;
  return nullptr;
}

QFont TTextMeasure::ReferenceFont(const TReportFont& font) {
  QFont f(FormFontFamily(font.Family));
  f.setPixelSize(kReferencePixels);
  f.setWeight(font.Bold ? QFont::Bold : QFont::Normal);
  f.setItalic(false);
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setKerning(true);
  return f;
}

double TTextMeasure::AdvanceMm(const TReportFont& font, const QString& text) {
  const QFontMetricsF metrics(ReferenceFont(font));
  return ReferenceToMm(font, metrics.horizontalAdvance(text));
}

double TTextMeasure::AscentMm(const TReportFont& font) {
  return ReferenceToMm(font, QFontMetricsF(ReferenceFont(font)).ascent());
}

double TTextMeasure::LineHeightMm(const TReportFont& font) {
  return ReferenceToMm(font, QFontMetricsF(ReferenceFont(font)).height());
}

std::vector<QString> TTextMeasure::BreakLines(const TReportFont& font, const QString& text, double widthMm) {
  std::vector<QString> lines;
  // An empty text has no lines at all, not one empty line.
  if (text.isEmpty()) return lines;
  const QString prepared = WithLineSeparators(text);
  QTextLayout layout(prepared, ReferenceFont(font));
  QTextOption option;
  // ManualWrap breaks only at the separators put in above, which is what auto-sized labels need.
  option.setWrapMode(widthMm > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::ManualWrap);
  option.setUseDesignMetrics(true);
  layout.setTextOption(option);
  // Converts the box width to reference pixels: 50 mm at 9 points is 50 / 3.175 * 1000, about
  // 15748. The 1e9 stands for no limit.
  const double lineWidth = widthMm > 0 ? widthMm / EmMm(font) * kReferencePixels : 1e9;
  layout.beginLayout();
  // Each line needs its width before the next one is created, because the width decides where the
  // next line starts.
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
    line.setLineWidth(lineWidth);
  layout.endLayout();
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    lines.push_back(WithoutTrailingBreaks(prepared.mid(line.textStart(), line.textLength())));
  }
  return lines;
}

TLaidLabel LayOutLabel(const TReportCustomLabel& label, const TReportFont& font, const QString& text,
                       double dx, double dy) {
  TLaidLabel laid;
  laid.Element = label.Name;
  laid.Text = text;
  const TReportBox& box = label.Box;
  const double pitch = TTextMeasure::LineHeightMm(font);
  const double ascent = TTextMeasure::AscentMm(font);
  const bool fixed = !label.AutoSize;
  std::vector<QString> lines = TTextMeasure::BreakLines(font, text, fixed && label.WordWrap ? box.Width : 0);
  if (fixed) {
    // Counts whole lines only: a 10 mm box with a 4 mm pitch holds 2. A box lower than one pitch
    // holds none, so its text is dropped and marked as cut.
    const auto capacity = static_cast<std::size_t>(std::floor((box.Height + kFitToleranceMm) / pitch));
    if (lines.size() > capacity) {
      lines.resize(capacity);
      laid.Cut = true;
    }
  }
  std::vector<double> widths;
  double widest = 0;
  for (const QString& line : lines) {
    // Measured on the trimmed line, so widths[i] always belongs to lines[i] as it will be drawn.
    widths.push_back(TTextMeasure::AdvanceMm(font, line));
    widest = std::max(widest, widths.back());
  }
  // The area the text owns: the design box for fixed boxes; for auto width
  // the text's own width from the left edge, or around the box's centre.
  const bool centred = label.Alignment == TReportAlignment::Center;
  TReportBox area = box;
  if (!fixed) {
    area.Width = widest;
    // The height grows with the number of lines but never falls below the design height.
    area.Height = std::max(box.Height, pitch * static_cast<double>(lines.size()));
    // Text wider than the design box spreads to both sides: with Left 10, Width 40 and a 60 mm
    // text, the area starts at 10 + (40 - 60) / 2 = 0.
    if (centred) area.Left = box.Left + (box.Width - widest) / 2;
  }
  laid.Clip = {area.Left + dx, area.Top + dy, area.Width, area.Height};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    TLaidLine line;
    line.Element = label.Name;
    line.Text = lines[i];
    line.Font = font;
    line.Width = widths[i];
    // In an auto-sized centred label the widest line gets offset 0 and shorter ones are centred
    // under it; in a fixed box each line is centred in the design width.
    line.Left = laid.Clip.Left + (centred ? (area.Width - widths[i]) / 2 : 0);
    line.Top = laid.Clip.Top + pitch * static_cast<double>(i);
    line.Ascent = ascent;
    line.Height = pitch;
    laid.Lines.push_back(line);
  }
  return laid;
}

}  // namespace orvex
