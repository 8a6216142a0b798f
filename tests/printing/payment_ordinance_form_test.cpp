// The payment ordinance form 0401066 rendered to PDF and read back: every
// element at its place, every rule drawn, the remaining amount right-aligned
// in 14 characters, and the ordinance's own rules.
#include <gtest/gtest.h>

#include "printing/FormTexts.h"
#include "printing/ReportLayout.h"
#include "printing/uQrplo.h"
#include "tests/printing/form_check.h"
#include "tests/printing/print_fixture.h"

namespace orvex::test {
namespace {

// Renders an order together with a payment ordinance through TQRPlOrd and checks the PDF against
// the ordinance form's tables, shifted by the band corner kDx, kDy. Two records feed the page, the
// current order in hdsPlat and the current ordinance in hdsPlO, so AddOrder comes first and
// AddOrdinance follows while that order is still current. Rules that differ from the order form
// are tested apart: tax fields that need no status, a date in words whatever DATEHEAD says, and an
// amount padded with blanks.
constexpr double kDx = kOrdinanceBandLeft, kDy = kOrdinanceBandTop;
// The advance of a blank in Liberation Sans Bold 9 pt, in millimetres.
constexpr double kBlankMm = 569.0 / 2048 * 9 * 25.4 / 72;

// The values an ordinance adds to its order. No ID is among them, yet SelectOrdinances filters by
// it, so the link has to be made by the data set while the order is current.
FieldValues FullOrdinance() {
  return {{"NOMPPL", "1"},           {"KODPLD", "01"},    {"NOMPLD", "154"},
          {"DATEPLD", "06.01.2003"}, {"SUMMAOST", "500"}, {"SODOP", "Частичная оплата налога"}};
}

class PaymentOrdinanceForm : public PrintWorkspace {
 protected:
  std::vector<PdfWord> Render(const std::string& name = "ordinance.pdf") {
    TQRPlOrd report;
    report.ExportPdf(PdfPath(name));
    return PdfWords(PdfPath(name));
  }
};

TEST_F(PaymentOrdinanceForm, PrintsEveryElementAtItsPlace) {
  AddOrder(FullOrder());
  AddOrdinance(FullOrdinance());
  // Narrows hdsPlO to this order's ID and goes to the first match, here the ordinance just added.
  SelectOrdinances();
  const auto words = Render();
  // KName is expected to break after "по г.", where the order form has the same KNAME whole on one
  // line. SummaOst is missing from the list because its leading blanks put it off the box edge; a
  // test of its own measures that.
  ExpectTextsAtPlaces(words, kOrdinanceTexts, kDx, kDy,
                      {{"QRLabel43", "0401066"},
                       {"N8Status_S", "01"},
                       {"QRLabel1", "ПЛАТЕЖНЫЙ ОРДЕР №"},
                       {"NOMPL", "154"},
                       {"DatePl", "05 Января 2003"},
                       {"VidPl", "Электронный"},
                       {"QRLabel2", "Дата"},
                       {"QRLabel6", "Вид платежа"},
                       {"SummaStr", "Одна тысяча двести тридцать четыре рубля 50 копеек"},
                       {"QRLabel4", "Сумма"},
                       {"QRLabel5", "прописью"},
                       {"QRLabel9", "Сумма"},
                       {"Summa", "1234-50"},
                       {"QRLabel7", "ИНН"},
                       {"DINN", "7701234567"},
                       {"QRLabel3", "КПП"},
                       {"DKPP", "770101001"},
                       {"DName", "ООО \"Ромашка\""},
                       {"QRLabel10", "Сч №"},
                       {"DCOUNT", "40702810900000001234"},
                       {"QRLabel8", "Плательщик"},
                       {"DBNAME", "ПАО Сбербанк г. Москва"},
                       {"QRLabel11", "БИК"},
                       {"DBBIK", "044525225"},
                       {"QRLabel12", "Сч №"},
                       {"DBKS", "30101810400000000225"},
                       {"QRLabel13", "Банк плательщика"},
                       {"KBNAME", "ГУ Банка России по ЦФО"},
                       {"QRLabel15", "БИК"},
                       {"KBBIK", "044583001"},
                       {"QRLabel16", "Сч №"},
                       {"KBKS", "30101810500000000653"},
                       {"QRLabel14", "Банк получателя"},
                       {"QRLabel17", "ИНН"},
                       {"KINN", "7707083893"},
                       {"QRLabel25", "КПП"},
                       {"KKPP", "773601001"},
                       {"QRLabel18", "Сч №"},
                       {"KCOUNT", "40101810800000010041"},
                       {"KName", "УФК по г. Москве (ИФНС России № 1 по г."},
                       {"QRLabel21", "Вид оп."},
                       {"VID", "01"},
                       {"QRLabel24", "Очер. плат"},
                       {"SHIFT", "5"},
                       {"QRLabel22", "Наз пл."},
                       {"QRLabel45", "Получатель"},
                       {"QRLabel26", "Рез. поле"},
                       {"QRLabel46", "Код"},
                       {"QRLabel27", "№ ч.плат."},
                       {"QRLabel28", "Шифр плат. док."},
                       {"QRLabel29", "№ плат. док."},
                       {"QRLabel49", "Дата плат. док."},
                       {"NomPPl", "1"},
                       {"KodPlD", "01"},
                       {"NomPlD", "154"},
                       {"DatePlD", "06.01.2003"},
                       {"QRLabel47", "Сумма"},
                       {"QRLabel48", "ост.пл."},
                       {"QRLabel20", "Содержание операции:"},
                       {"SodOp", "Частичная оплата налога"},
                       {"N1KBK", "18210101011011000110"},
                       {"N2OKATO", "45286555000"},
                       {"N3Osn_Pl", "ТП"},
                       {"N4Nal_Per", "КВ.04.2002"},
                       {"N5Nom_ND", "0"},
                       {"N6Data_ND", "0"},
                       {"N7Tip_Pl", "НС"},
                       {"QRLabel19", "Назначение платежа"},
                       {"QRLabel23", "Отметки банка"},
                       {"Dest", "Налог на прибыль за 4 квартал 2002 г."}});
}

TEST_F(PaymentOrdinanceForm, DrawsEveryRuleOfTheForm) {
  // No ordinance is added, so the page carries rules, captions and hardly any data that could be
  // taken for a rule.
  AddOrder({{"NOMPL", "1"}});
  Render();
  constexpr int kDpi = 200;
  const QImage page = PdfPageImage(PdfPath("ordinance.pdf"), kDpi);
  ExpectShapesDrawn(page, kDpi, kOrdinanceShapes, kDx, kDy);
  // A page that came out dark all over could satisfy the check for rules; this spot has to read
  // above 250 of 255.
  EXPECT_GT(DarkestNear(page, kDpi, 150 + kDx, 150 + kDy, 2), 250);
}

// 14 characters, blanks in front: the figures stand that many blanks right
// of the element's left edge.
TEST_F(PaymentOrdinanceForm, RemainingAmountIsRightAlignedInFourteenCharacters) {
  // The blanks are 14 minus the printed length: 500-00 has 6 characters and gets 8, 98765432-10
  // has 11 and gets 3. An empty amount clears the field and has to print like zero, as 0-00 behind
  // 10 blanks.
  const struct {
    const char* amount;
    const char* printed;
    int blanks;
  } cases[] = {{"500", "500-00", 8},
               {"1234.5", "1234-50", 7},
               {"0", "0-00", 10},
               {"", "0-00", 10},
               {"98765432.1", "98765432-10", 3}};
  AddOrder(FullOrder());
  const FormTextBox& box = BoxOf(kOrdinanceTexts, "SummaOst");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount);
    FieldValues ordinance = FullOrdinance();
    ordinance["SUMMAOST"] = c.amount;
    // Each pass adds another ordinance to the same order without selecting; the one just posted is
    // current and has to be the one printed.
    AddOrdinance(ordinance);
    const auto words = Render("rest" + std::to_string(++n) + ".pdf");
    // LineAt takes lines that begin right of the given x, which lets it find figures up to 10
    // blanks, about 8.8 mm, from the edge.
    const PdfLine line = LineAt(words, box.left + kDx, box.top + kDy);
    EXPECT_EQ(line.text, c.printed);
    // One blank is about 0.88 mm, so a tolerance of 0.05 mm tells neighbouring counts apart. For
    // 1234-50 the offset is 7 blanks, about 6.2 mm.
    EXPECT_NEAR(line.xMin, box.left + kDx + c.blanks * kBlankMm, 0.05);
    EXPECT_NEAR(line.yMin, box.top + kDy, kPositionToleranceMm);
  }
}

// On the order form an empty status blanks the tax fields and DATEHEAD F gives the date in
// figures; here neither has an effect. The empty kind of payment becomes "почтой" on both forms.
TEST_F(PaymentOrdinanceForm, PrintsTaxFieldsWithoutStatusAndTheDateInWords) {
  FieldValues order = FullOrder();
  order["N8STATUS_S"] = "";
  order["VIDPL"] = "";
  AddOrder(order);
  AddOrdinance(FullOrdinance());
  SetSetting("DATEHEAD", "F");
  ExpectTextsAtPlaces(Render(), kOrdinanceTexts, kDx, kDy,
                      {{"N8Status_S", ""},
                       {"N1KBK", "18210101011011000110"},
                       {"N4Nal_Per", "КВ.04.2002"},
                       {"N7Tip_Pl", "НС"},
                       {"DatePl", "05 Января 2003"},
                       {"VidPl", "почтой"}});
}

TEST_F(PaymentOrdinanceForm, WithoutAnOrdinanceItsElementsPrintEmpty) {
  AddOrder(FullOrder());
  AddOrdinance(FullOrdinance());  // of this order, then filtered away
  // The ordinance stays in the table but is hidden from the report, since no record passes an ID
  // of -1.
  module_->hdsPlO.SetFilter("ID=-1");
  module_->hdsPlO.SetFiltered(true);
  // Checked first, because with a record still visible the expectations below would fail for the
  // wrong reason.
  ASSERT_TRUE(module_->hdsPlO.IsEmpty());
  // SummaOst has to be empty here, not the 0-00 printed for an ordinance whose amount is empty.
  // The order's number and the caption QRLabel47 show that the rest of the page is still printed.
  ExpectTextsAtPlaces(Render(), kOrdinanceTexts, kDx, kDy,
                      {{"NomPPl", ""},
                       {"KodPlD", ""},
                       {"NomPlD", ""},
                       {"DatePlD", ""},
                       {"SummaOst", ""},
                       {"SodOp", ""},
                       {"NOMPL", "154"},
                       {"QRLabel47", "Сумма"}});
}

}  // namespace
}  // namespace orvex::test
