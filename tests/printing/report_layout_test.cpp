// The layout of labels: fixed boxes wrap at word boundaries (a word wider
// than the box anywhere) and keep only the lines that fit whole; auto-width
// labels take their text's width; long names and purposes measured against
// the boxes of the forms; and a cut box prints nothing below its bottom.
#include <gtest/gtest.h>

#include <QStringList>

#include "printing/FormFonts.h"
#include "printing/FormTexts.h"
#include "printing/ReportLayout.h"
#include "printing/ReportPainter.h"
#include "tests/printing/pdf_probe.h"
#include "tests/support/test_support.h"

namespace orvex::test {
namespace {

// A name of exactly 160 characters and a purpose with its VAT line of 210,
// in the mixed case names are written in.
const QString kName160 = QString(
    "Общество с ограниченной ответственностью \"Торгово-производственная компания Северо-Западный "
    "дом строительных материалов и инженерного оборудования\" г. Санкт-Пет");
const QString kPurpose210 = QString(
    "Оплата по счету № 1234 от 28.10.2026 за поставку строительных материалов и инженерного "
    "оборудования по договору поставки № 56/2026-П от 01.09.2026, доставка и разгрузка на объекте\r\nВ т.ч. "
    "НДС 20% - 123456789-90");

class ReportLayout : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(RegisterFormFonts()); }
  TReportFont data_ = FormFont(TFormFont::Data);
};

TLaidLabel Lay(const QString& text, TReportBox box, bool autoSize, TReportAlignment alignment,
               TReportFont font) {
  TReportLabel label("l", box, text);
  label.AutoSize = autoSize;
  label.Alignment = alignment;
  return LayOutLabel(label, font, text, 20, 10);
}

TEST_F(ReportLayout, FixedBoxesWrapAtWordBoundaries) {
  const QString text = "Оплата по договору поставки строительных материалов и оборудования для объекта";
  const TLaidLabel laid = Lay(text, {0, 0, 40, 30}, false, TReportAlignment::Left, data_);
  ASSERT_GT(laid.Lines.size(), 2u);
  QStringList words;
  for (const TLaidLine& line : laid.Lines) {
    EXPECT_LE(line.Width, 40.0) << line.Text.toStdString();
    EXPECT_DOUBLE_EQ(line.Left, 20.0);
    words += line.Text.split(' ');
  }
  EXPECT_EQ(words.join(' '), text);  // every word whole, none lost
  EXPECT_FALSE(laid.Cut);
  EXPECT_NEAR(laid.Lines[1].Top - laid.Lines[0].Top, TTextMeasure::LineHeightMm(data_), 1e-9);
}

TEST_F(ReportLayout, AWordWiderThanTheBoxBreaksAnywhereAndLineBreaksHold) {
  const QString word(30, QChar(0x428));  // "ШШШ…"
  const TLaidLabel laid = Lay(word + "\r\nБез НДС", {0, 0, 20, 40}, false, TReportAlignment::Left, data_);
  ASSERT_GE(laid.Lines.size(), 3u);
  QString joined;
  for (std::size_t i = 0; i + 1 < laid.Lines.size(); ++i) {
    EXPECT_LE(laid.Lines[i].Width, 20.0);
    joined += laid.Lines[i].Text;
  }
  EXPECT_EQ(joined, word);
  EXPECT_EQ(laid.Lines.back().Text, "Без НДС");
}

TEST_F(ReportLayout, FixedBoxesKeepOnlyTheLinesThatFitWhole) {
  const double pitch = TTextMeasure::LineHeightMm(data_);
  const QString text = QString("слово ").repeated(60);
  for (const double height : {pitch - 0.01, pitch, 2 * pitch + 0.5, 10.6, 21.2}) {
    const TLaidLabel laid = Lay(text, {0, 0, 30, height}, false, TReportAlignment::Left, data_);
    EXPECT_TRUE(laid.Cut);
    EXPECT_EQ(laid.Lines.size(), static_cast<std::size_t>(height / pitch)) << height;
    if (!laid.Lines.empty()) {
      EXPECT_LE(laid.Lines.back().Top + pitch, laid.Clip.Top + height + 1e-9) << height;
    }
  }
}

TEST_F(ReportLayout, AutoWidthTakesTheTextsWidthAndCentredKeepsTheCentre) {
  const QString text = "Электронный";
  const double width = TTextMeasure::AdvanceMm(data_, text);
  const TLaidLabel left = Lay(text, {100, 5, 9.3, 4.5}, true, TReportAlignment::Left, data_);
  EXPECT_DOUBLE_EQ(left.Clip.Width, width);
  EXPECT_DOUBLE_EQ(left.Lines.at(0).Left, 120.0);
  const TLaidLabel centred = Lay(text, {100, 5, 9.3, 4.5}, true, TReportAlignment::Center, data_);
  EXPECT_NEAR(centred.Lines.at(0).Left + width / 2, 20 + 100 + 9.3 / 2, 1e-9);
  const TLaidLabel fixed = Lay(text, {100, 5, 40, 4.5}, false, TReportAlignment::Center, data_);
  EXPECT_NEAR(fixed.Lines.at(0).Left + width / 2, 20 + 100 + 20, 1e-9);
  EXPECT_EQ(Lay("", {0, 0, 10, 10}, false, TReportAlignment::Left, data_).Lines.size(), 0u);
}

// The boxes of the forms against the longest texts they are meant for, in
// Arial 9 bold: lines needed and lines the box holds.
TEST_F(ReportLayout, LongNamesAndPurposesFitTheFormsBoxes) {
  ASSERT_EQ(kName160.size(), 160);
  ASSERT_EQ(kPurpose210.size(), 210);
  const double pitch = TTextMeasure::LineHeightMm(data_);
  const struct {
    const char* box;
    QString text;
    double width, height;
    std::size_t lines;
  } cases[] = {
      {"order DName", kName160, 99.7, 21.2, 4},
      {"order KNAME, capitals", kName160.toUpper(), 99.7, 21.2, 4},
      {"order DEST", kPurpose210, 179.4, 24.6, 3},
      {"ordinance Dest", kPurpose210, 114.7, 29.5, 4},
  };
  for (const auto& c : cases) {
    const auto lines = TTextMeasure::BreakLines(data_, c.text, c.width);
    EXPECT_EQ(lines.size(), c.lines) << c.box;
    EXPECT_LE(lines.size() * pitch, c.height) << c.box << ": does not fit";
  }
  // The ordinance's payer box is two lines high: a long name is cut there.
  const TLaidLabel payer = Lay(kName160, {0.9, 45.9, 99.4, 10.6}, false, TReportAlignment::Left, data_);
  EXPECT_TRUE(payer.Cut);
  EXPECT_EQ(payer.Lines.size(), 2u);
}

// Drawn: the words of the kept lines are in the PDF, nothing of the cut
// text reaches below the box, and the next element stays clear.
TEST_F(ReportLayout, ACutBoxPrintsNothingBelowItsBottom) {
  TempDir dir;
  TReport report;
  report.Page.LeftMargin = 20;
  report.TitleBand.Add<TReportLabel>("lBox", TReportBox{0, 20, 60, 10.6},
                                     QString("длинное название банка ").repeated(12));
  report.TitleBand.Add<TReportLabel>("lNext", TReportBox{0, 30.7, 30, 4}, "Банк получателя");
  for (auto& e : report.TitleBand.Elements()) {
    auto* label = dynamic_cast<TReportCustomLabel*>(e.get());
    label->AutoSize = label->Name == "lNext";
    label->Font = label->Name == "lNext" ? FormFont(TFormFont::Caption) : data_;
  }
  const QString pdf = QString::fromStdString(dir.file("cut.pdf"));
  WritePdf(report.Prepare(), pdf, "cut");
  const auto words = PdfWords(pdf);
  EXPECT_FALSE(words.empty());
  for (const PdfWord& w : words) {
    if (w.text == "Банк" || w.text == "получателя") continue;
    EXPECT_LE(w.yMax, 30.6 + 0.01) << w.text.toStdString() << " below the box";
  }
  EXPECT_EQ(LineAt(words, 20, 30.7).text, "Банк получателя");
}

}  // namespace
}  // namespace orvex::test
