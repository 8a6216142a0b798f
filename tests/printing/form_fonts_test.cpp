// The Windows family names resolve to the registered Liberation faces.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>

#include "printing/FormFonts.h"

// Registers the form fonts, then checks each replaced family twice: as Qt resolves it for drawing
// and as FormFontFamily names it.
TEST(FormFonts, WindowsNamesAreDrawnWithLiberationFaces) {
  ASSERT_TRUE(orvex::RegisterFormFonts());
  const struct {
    const char* asked;
    const char* drawn;
  } cases[] = {
      {"Arial", "Liberation Sans"}, {"MS Sans Serif", "Liberation Sans"}, {"Courier New", "Liberation Mono"}};
  for (const auto& c : cases) {
    QFont font(c.asked, 9);
    EXPECT_EQ(QFontInfo(font).family(), c.drawn) << c.asked;
    EXPECT_EQ(orvex::FormFontFamily(c.asked), c.drawn) << c.asked;
  }
  // A family without a replacement comes back under its own name.
  EXPECT_EQ(orvex::FormFontFamily("Times New Roman"), "Times New Roman");
}
