// Checks of a rendered form against its layout table: each element's printed
// text at its position (paper = band + margins) within 0.5 mm, and each
// shape's rule present on the rendered page.
#pragma once

#include <QString>
#include <map>
#include <string>
#include <vector>

#include "tests/printing/form_layouts.h"
#include "tests/printing/pdf_probe.h"

namespace orvex::test {

inline constexpr double kPositionToleranceMm = 0.5;

// Expected first printed line of an element; "" means nothing printed there.
using ExpectedTexts = std::map<std::string, QString>;

template <std::size_t N>
const FormTextBox& BoxOf(const FormTextBox (&table)[N], const std::string& name) {
  for (const FormTextBox& box : table)
    if (name == box.name) return box;
  ADD_FAILURE() << "no element " << name;
  return table[0];
}

// Every element named in expected, at its place with its text.
template <std::size_t N>
void ExpectTextsAtPlaces(const std::vector<PdfWord>& words, const FormTextBox (&table)[N], double dx,
                         double dy, const ExpectedTexts& expected) {
  for (const auto& [name, text] : expected) {
    const FormTextBox& box = BoxOf(table, name);
    const double x = box.left + dx, y = box.top + dy;
    if (text.isEmpty()) {
      EXPECT_FALSE(AnyWordIn(words, x + 0.2, y + 0.2, box.width - 0.4, box.height - 0.4))
          << name << " should print nothing";
      continue;
    }
    const PdfLine line = box.centred ? LineAcross(words, x + box.width / 2, y) : LineAt(words, x, y);
    ASSERT_TRUE(line.found) << name << ": nothing at " << x << ", " << y;
    EXPECT_TRUE(line.text.startsWith(text)) << name << ": \"" << line.text.toStdString() << "\"";
    EXPECT_NEAR(line.yMin, y, kPositionToleranceMm) << name;
    if (box.centred)
      EXPECT_NEAR((line.xMin + line.xMax) / 2, x + box.width / 2, kPositionToleranceMm) << name;
    else
      EXPECT_NEAR(line.xMin, x, kPositionToleranceMm) << name;
  }
}

// The rule of every shape is dark at five points along it (each side of a
// rectangle at its middle).
template <std::size_t N>
void ExpectShapesDrawn(const QImage& page, int dpi, const FormShapeBox (&table)[N], double dx, double dy) {
  for (const FormShapeBox& s : table) {
    std::vector<std::pair<double, double>> points;
    const double l = s.left + dx, t = s.top + dy;
    if (s.shape == 'H') {
      for (double f : {0.02, 0.25, 0.5, 0.75, 0.98}) points.emplace_back(l + f * s.width, t + s.height / 2);
    } else if (s.shape == 'V') {
      for (double f : {0.02, 0.25, 0.5, 0.75, 0.98}) points.emplace_back(l + s.width / 2, t + f * s.height);
    } else {
      points = {{l + s.width / 2, t},
                {l + s.width / 2, t + s.height},
                {l, t + s.height / 2},
                {l + s.width, t + s.height / 2}};
    }
    for (const auto& [x, y] : points)
      EXPECT_LT(DarkestNear(page, dpi, x, y, 0.1), 110)
          << s.shape << " shape at " << s.left << ", " << s.top << " missing at " << x << ", " << y;
  }
}

}  // namespace orvex::test
