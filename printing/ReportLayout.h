// The laid-out page: every line of text and every shape of a prepared report
// at its place on the paper, in millimetres from the paper's top left corner.
// Nothing in it depends on the device it will be drawn on: text is measured
// once with the form fonts at a large reference size without hinting, and the
// painter (ReportPainter.h) scales those same glyph runs to the device, so a
// PDF, a printer page and the preview break and place every line alike.
//
// Text lines: Left/Top is the top left corner of the line (its top is the
// font's ascent above the baseline), Width its advance. A line belongs to a
// label whose Clip box it never leaves: a fixed box keeps only the lines that
// fit in its height whole.
#pragma once

#include <QFont>
#include <QString>
#include <vector>

#include "printing/ReportModel.h"

namespace orvex {

struct TLaidLine {
  QString Element;  // the label's name
  QString Text;     // without the trailing blanks of a wrapped line
  TReportFont Font;
  double Left = 0;
  double Top = 0;
  double Width = 0;
  double Ascent = 0;  // top to baseline
  double Height = 0;  // line pitch
};

struct TLaidLabel {
  QString Element;
  QString Text;      // the whole text after the print event
  TReportBox Clip;   // paper coordinates; for auto width, the grown box
  bool Cut = false;  // lines were dropped at the box's bottom
  std::vector<TLaidLine> Lines;
};

struct TLaidShape {
  QString Element;
  TReportShapeType Shape = TReportShapeType::HorLine;
  TReportBox Box;  // paper coordinates
  double PenMm = 0;
};

struct TLaidPage {
  double PaperWidth = 0;
  double PaperHeight = 0;
  std::vector<TLaidLabel> Labels;
  std::vector<TLaidShape> Shapes;

  // The label of that name, or null.
  const TLaidLabel* Label(const QString& element) const;
};

// Text measurement with the form fonts (RegisterFormFonts must have run).
class TTextMeasure {
 public:
  // The reference font: the family's Liberation face at kReferencePixels per
  // em, unhinted, so advances scale linearly to any size.
  static QFont ReferenceFont(const TReportFont& font);
  static constexpr int kReferencePixels = 1000;
  // Millimetres per em of a font of that point size.
  static double EmMm(const TReportFont& font) { return font.PointSize * 25.4 / 72.0; }

  static double AdvanceMm(const TReportFont& font, const QString& text);
  static double AscentMm(const TReportFont& font);
  static double LineHeightMm(const TReportFont& font);

  // Breaks text into lines no wider than widthMm (at word boundaries, a
  // longer word anywhere), honouring its line breaks ("\r\n", "\n", "\r").
  // widthMm <= 0: only the text's own line breaks.
  static std::vector<QString> BreakLines(const TReportFont& font, const QString& text, double widthMm);
};

// Lays out one label whose text is final, at paper offset (dx, dy).
TLaidLabel LayOutLabel(const TReportCustomLabel& label, const TReportFont& font, const QString& text,
                       double dx, double dy);

}  // namespace orvex
