// The payment order form 0401060 rendered to PDF and read back with
// poppler-utils: every element at its place with its text, every rule of the
// form drawn, and the print rules on orders chosen to hit them.
#include <gtest/gtest.h>

#include <QFile>

#include "payments/MUtils.h"
#include "platform/errors.h"
#include "printing/FormTexts.h"
#include "printing/ReportLayout.h"
#include "printing/uPrnPlat.h"
#include "tests/printing/form_check.h"
#include "tests/printing/print_fixture.h"

namespace orvex::test {
namespace {

// Adds an order to a generated workspace, has TqrPlatForm write it to a PDF, and compares the
// words, pixels and fonts read back with the form's tables of texts and shapes. The tables count
// from the band's corner while the PDF is measured from the paper's, so kDx and kDy are added to
// table coordinates. The form is handed no order: AddOrder leaves the new record current, so
// records and settings have to be in place before the form is rendered.
constexpr double kDx = kOrderBandLeft, kDy = kOrderBandTop;

class PaymentOrderForm : public PrintWorkspace {
 protected:
  // The form is local to the call, so nothing of an earlier rendering is carried over in it. A
  // test that renders several times passes its own file names.
  std::vector<PdfWord> Render(const std::string& name = "order.pdf") {
    TqrPlatForm form;
    form.ExportPdf(PdfPath(name));
    return PdfWords(PdfPath(name));
  }
};

TEST_F(PaymentOrderForm, PrintsEveryElementAtItsPlace) {
  AddOrder(FullOrder());
  const auto words = Render();
  // DATE is expected empty although FullOrder fills it with 10.01.2003, and SUMMA 1234.5 shows up
  // twice, as 1234-50 and in words. DEST lists just the first of its two lines, since the purpose
  // contains a line break.
  ExpectTextsAtPlaces(words, kOrderTexts, kDx, kDy,
                      {{"QRLabel30", "0401060"},
                       {"QRLabel7", "Поступ. в банк плат."},
                       {"QRLabel33", "Списано со сч. плат."},
                       {"QRLabel1", "ПЛАТЕЖНОЕ ПОРУЧЕНИЕ №"},
                       {"QRDBText9", "154"},
                       {"N8Status_s", "01"},
                       {"DatePl", "05.01.2003"},
                       {"VidPL", "Электронный"},
                       {"QRLabel2", "Дата"},
                       {"QRLabel6", "Вид платежа"},
                       {"QRLabel4", "Сумма"},
                       {"SummaStr", "Одна тысяча двести тридцать четыре рубля 50 копеек"},
                       {"QRLabel5", "прописью"},
                       {"DINN", "7701234567"},
                       {"DKPP", "770101001"},
                       {"QRLabel9", "Сумма"},
                       {"Summa", "1234-50"},
                       {"QRLabel17", "ИНН"},
                       {"QRLabel20", "КПП"},
                       {"DName", "ООО \"Ромашка\""},
                       {"QRLabel10", "Сч №"},
                       {"DCount", "40702810900000001234"},
                       {"QRLabel8", "Плательщик"},
                       {"DBNAME", "ПАО Сбербанк г. Москва"},
                       {"QRLabel11", "БИК"},
                       {"DBBik", "044525225"},
                       {"QRLabel12", "Сч №"},
                       {"DBKS", "30101810400000000225"},
                       {"QRLabel13", "Банк плательщика"},
                       {"KBNAME", "ГУ Банка России по ЦФО"},
                       {"QRLabel15", "БИК"},
                       {"KBBIK", "044583001"},
                       {"QRLabel16", "Сч №"},
                       {"KBKS", "30101810500000000653"},
                       {"QRLabel14", "Банк получателя"},
                       {"KINN", "7707083893"},
                       {"KKPP", "773601001"},
                       {"QRLabel18", "Сч №"},
                       {"KCOUNT", "40101810800000010041"},
                       {"QRLabel32", "ИНН"},
                       {"QRLabel31", "КПП"},
                       {"KNAME", "УФК по г. Москве (ИФНС России № 1 по г. Москве)"},
                       {"QRLabel21", "Вид оп."},
                       {"VID", "01"},
                       {"QRLabel25", "Срок плат."},
                       {"DATE", ""},
                       {"QRLabel22", "Наз пл."},
                       {"QRLabel24", "Очер. плат"},
                       {"SHIFT", "5"},
                       {"QRLabel23", "Код"},
                       {"QRLabel26", "Рез. поле"},
                       {"QRLabel45", "Получатель"},
                       {"N1KBK", "18210101011011000110"},
                       {"N2OKATO", "45286555000"},
                       {"N3OSN_PL", "ТП"},
                       {"N4NAL_PER", "КВ.04.2002"},
                       {"N5NOM_ND", "0"},
                       {"N6DATA_ND", "0"},
                       {"N7TIP_PL", "НС"},
                       {"DEST", "Налог на прибыль за 4 квартал 2002 г."},
                       {"QRLabel19", "Назначение платежа"},
                       {"QRLabel28", "Подписи"},
                       {"QRLabel29", "Отметки Банка"},
                       {"QRLabel27", "М.П."}});
  // The purpose's second line is the VAT text, one line pitch lower.
  const FormTextBox& dest = BoxOf(kOrderTexts, "DEST");
  // Measured with the data font rather than fixed, so the lookup follows a change of that font.
  // LineAt forgives 0.5 mm in height, no more.
  const double pitch = TTextMeasure::LineHeightMm(FormFont(TFormFont::Data));
  const PdfLine vat = LineAt(words, dest.left + kDx, dest.top + kDy + pitch);
  EXPECT_EQ(vat.text, "Без НДС");
  // The left edge needs its own check because LineAt also accepts a line that begins far right of
  // the x it is given.
  EXPECT_NEAR(vat.xMin, dest.left + kDx, kPositionToleranceMm);
}

TEST_F(PaymentOrderForm, DrawsEveryRuleOfTheForm) {
  // With just a number in the record there is little data text that could be mistaken for a rule.
  AddOrder({{"NOMPL", "1"}});
  Render();
  constexpr int kDpi = 200;
  const QImage page = PdfPageImage(PdfPath("order.pdf"), kDpi);
  ExpectShapesDrawn(page, kDpi, kOrderShapes, kDx, kDy);
  // Away from every rule and caption the paper stays white.
  EXPECT_GT(DarkestNear(page, kDpi, 60 + kDx, 160 + kDy, 2), 250);
  // The lowest value in a square reaching 2 mm to each side has to be 251 or more, where 255 is
  // pure white.
  EXPECT_GT(DarkestNear(page, kDpi, 140 + kDx, 220 + kDy, 2), 250);
}

TEST_F(PaymentOrderForm, AppliesThePrintRules) {
  struct Case {
    const char* what;
    FieldValues changes;
    bool dateInWords;
    ExpectedTexts expected;
  };
  // The status of two blanks differs from the empty one: SetFields clears a field for an empty
  // string but stores blanks as text, and both have to hide the tax fields. For 0.07 the amount in
  // words is left to a separate test, because its leading blank moves it off the box edge.
  const Case cases[] = {
      {"no originator status: fields 101 and 104-110 empty",
       {{"N8STATUS_S", ""}},
       false,
       {{"N8Status_s", ""},
        {"N1KBK", ""},
        {"N2OKATO", ""},
        {"N3OSN_PL", ""},
        {"N4NAL_PER", ""},
        {"N5NOM_ND", ""},
        {"N6DATA_ND", ""},
        {"N7TIP_PL", ""},
        {"KINN", "7707083893"}}},
      {"blank status counts as none", {{"N8STATUS_S", "  "}}, false, {{"N1KBK", ""}, {"N7TIP_PL", ""}}},
      {"date in words with DATEHEAD", {}, true, {{"DatePl", "05 Января 2003"}}},
      {"one million",
       {{"SUMMA", "1000000"}},
       false,
       {{"Summa", "1000000-00"}, {"SummaStr", "Один миллион рублей 00 копеек"}}},
      {"kopecks only", {{"SUMMA", "0.07"}}, false, {{"Summa", "0-07"}}},
      {"empty kind of payment", {{"VIDPL", ""}}, false, {{"VidPL", "почтой"}}},
      {"term of payment never printed", {{"DATE", "31.12.2003"}}, false, {{"DATE", ""}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FieldValues order = FullOrder();
    for (const auto& [field, value] : c.changes) order[field] = value;
    // Orders pile up in the table from case to case; the one just posted is current and is the one
    // expected on paper.
    AddOrder(order);
    // Written for both values, since the workspace lasts for the whole loop and the T of the date
    // case would otherwise stay in force for the cases after it.
    SetSetting("DATEHEAD", c.dateInWords ? "T" : "F");
    ExpectTextsAtPlaces(Render("case" + std::to_string(++n) + ".pdf"), kOrderTexts, kDx, kDy, c.expected);
  }
}

// Below one rouble the amount in words has no rouble part and begins with a
// blank, which is printed: the kopecks stand one blank right of the box edge.
TEST_F(PaymentOrderForm, KopecksOnlyInWordsKeepTheirLeadingBlank) {
  FieldValues order = FullOrder();
  order["SUMMA"] = "0.07";
  AddOrder(order);
  const auto words = Render();
  const FormTextBox& box = BoxOf(kOrderTexts, "SummaStr");
  const PdfLine line = LineAt(words, box.left + kDx, box.top + kDy);
  EXPECT_EQ(line.text, "07 копеек");
  // A blank is 569 of 2048 font units wide, at 9 pt about 2.50 pt or 0.88 mm. It is not part of
  // the first word's box, so it shows as an offset, and the tolerance of 0.05 mm is small enough
  // to notice when it is missing.
  const double blank = 569.0 / 2048 * 9 * 25.4 / 72;  // Liberation Sans Bold, 9 pt
  EXPECT_NEAR(line.xMin, box.left + kDx + blank, 0.05);
}

TEST_F(PaymentOrderForm, DateInFiguresFollowsTheShortDateFormat) {
  AddOrder(FullOrder());
  // The separator takes the place of the slashes in the pattern, which gives 05-01-2003. Both
  // variables are global and are not put back here; the fixture's SetUp sets them again.
  ShortDateFormat = "dd/mm/yyyy";
  DateSeparator = '-';
  ExpectTextsAtPlaces(Render(), kOrderTexts, kDx, kDy, {{"DatePl", "05-01-2003"}});
}

TEST_F(PaymentOrderForm, UnspellableAmountEndsTheJobWithoutAFile) {
  FieldValues order = FullOrder();
  // A negative amount cannot be put into words. The exception has to reach the caller of
  // ExportPdf, and the file check shows that no begun PDF is left behind.
  order["SUMMA"] = "-5";
  AddOrder(order);
  TqrPlatForm form;
  EXPECT_THROW(form.ExportPdf(PdfPath("never.pdf")), EConvertError);
  EXPECT_FALSE(QFile::exists(PdfPath("never.pdf")));
}

TEST_F(PaymentOrderForm, PrintsTextThatCanBeFoundWithEmbeddedFonts) {
  AddOrder(FullOrder());
  Render();
  const QStringList fonts = PdfFontRows(PdfPath("order.pdf"));
  // Without this the loop would pass on a PDF that lists no fonts.
  ASSERT_FALSE(fonts.isEmpty());
  for (const QString& row : fonts) {
    // Cells are counted from the end because a font type such as CID TrueType is two words and
    // shifts the columns after it. The last five are emb, sub, uni and the two numbers of the
    // object ID, so size minus 5 is the embedded flag.
    const QStringList cells = row.split(' ', Qt::SkipEmptyParts);
    ASSERT_GE(cells.size(), 5) << row.toStdString();
    EXPECT_TRUE(cells[0].startsWith("Liberation")) << row.toStdString();
    EXPECT_EQ(cells[cells.size() - 5], "yes") << "not embedded: " << row.toStdString();
  }
}

}  // namespace
}  // namespace orvex::test
