// The editor's window-free rules: the 210 characters of purpose and VAT
// description with their cut, the VAT texts of each rate, DEST split and
// join, the tax-field guidance and the tax period, the ЕНП defaults and the
// identifier conditions.
#include <gtest/gtest.h>

#include <string>

#include "payments/OrderRules.h"

namespace orvex::order {
namespace {

// Each letter takes two bytes in UTF-8, so a rule that counted bytes instead of characters would
// miss the expected numbers by a wide margin.
std::string Cyr(std::size_t n) {  // n Cyrillic letters (two bytes each)
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += "ж";
  return s;
}

TEST(DestRule, CountsCharactersAndTheLineBreak) {
  // The line break that joins purpose and VAT text counts as two characters even when both are
  // empty, which leaves 210 - 2 = 208 for the caption.
  EXPECT_EQ(DestTotal("", ""), 2);
  EXPECT_EQ(DestCaption("", ""), " Назначение платежа (208)");
  // 200 letters and "Без НДС": T = 209, one character left.
  EXPECT_EQ(DestCharsLeft(Cyr(200), "Без НДС"), 1);
  // "Без НДС" has 7 characters. With 200 letters T = 200 + 2 + 7 = 209 and one more character may
  // be typed; with 201 letters T is exactly 210 and typing is refused.
  EXPECT_FALSE(DestRefusesTypedChar(Cyr(200), "Без НДС"));
  EXPECT_TRUE(DestRefusesTypedChar(Cyr(201), "Без НДС"));
  // The count is not clamped at zero: 220 + 2 = 222 characters give 210 - 222 = -12.
  EXPECT_EQ(DestCaption(Cyr(220), ""), " Назначение платежа (-12)");
}

// All three lengths are in characters, not bytes; expected is what remains of the purpose.
struct CutCase {
  std::size_t purpose, vat, expected;
};

class PurposeCut : public ::testing::TestWithParam<CutCase> {};

// Each cut takes the VAT length plus 2 off the end of the purpose, and cuts repeat while T is
// above 210. For 220 letters and no VAT text T is 222, so six cuts of 2 leave 208. For 5 and 300
// the first cut empties the purpose while T stays at 302, so an empty purpose has to end the loop
// too.
TEST_P(PurposeCut, CutsByTheVatLengthPlusTwoUntilItFits) {
  const CutCase& c = GetParam();
  const std::string vat = Cyr(c.vat);
  const std::string cut = CutPurpose(Cyr(c.purpose), vat);
  EXPECT_EQ(CharCount(cut), c.expected);
  // Cut whole characters only: the text stays valid UTF-8 letters.
  EXPECT_EQ(cut, Cyr(c.expected));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, PurposeCut, ::testing::Values(
    CutCase{150, 70, 78},    // one cut of 72: T = 150
    CutCase{208, 0, 208},    // exactly 210: nothing to cut
    CutCase{209, 0, 207},    // T 211: one cut of 2
    CutCase{220, 0, 208},    // cuts of 2 until T <= 210
    CutCase{100, 120, 0},    // 100 - 122 leaves nothing
    CutCase{5, 300, 0}));    // VAT alone too long: the purpose empties, no endless loop
// clang-format on

TEST(DestRule, SplitsAtTheFirstLineBreakAndJoinsBack) {
  // Expected halves of one DEST text. Only the first CR LF separates them: later breaks stay
  // inside the VAT part, and a text without a break is all purpose.
  struct Case {
    const char* dest;
    const char* purpose;
    const char* vat;
  };
  const Case cases[] = {
      {"Оплата\r\nБез НДС", "Оплата", "Без НДС"},
      {"Оплата по счету", "Оплата по счету", ""},
      {"a\r\nb\r\nc", "a", "b\r\nc"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    const DestParts p = SplitDest(c.dest);
    EXPECT_EQ(p.purpose, c.purpose) << c.dest;
    EXPECT_EQ(p.vat, c.vat) << c.dest;
  }
  EXPECT_EQ(JoinDest("Оплата", "Без НДС"), "Оплата\r\nБез НДС");
  // The break is written even between two empty parts, so the joined text is never empty.
  EXPECT_EQ(JoinDest("", ""), "\r\n");
}

// The amount already includes the tax, and the text is what the editor's VAT description should
// hold for that rate.
struct VatCase {
  double amount;
  int rate;
  const char* text;
};

class VatTexts : public ::testing::TestWithParam<VatCase> {};

// The tax is taken out of the amount as amount * rate / (100 + rate): 1000 at 22% gives 22000 /
// 122 = 180.327, written 180-33. Rate 0 gives a fixed text with no sum in it.
TEST_P(VatTexts, WritesRateAndAmount) {
  const VatCase& c = GetParam();
  EXPECT_EQ(VatText(c.amount, c.rate), c.text);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(EachButton, VatTexts, ::testing::Values(
    VatCase{1100, 0, "Без НДС"},
    VatCase{1100, 10, "В т.ч. НДС - 10% - 100-00"},
    VatCase{100, 10, "В т.ч. НДС - 10% - 9-09"},
    VatCase{0, 10, "В т.ч. НДС - 10% - 0-00"},
    VatCase{1220, 22, "В т.ч. НДС - 22% - 220-00"},
    VatCase{1000, 22, "В т.ч. НДС - 22% - 180-33"},
    VatCase{1050, 5, "В т.ч. НДС - 5% - 50-00"},
    VatCase{1070, 7, "В т.ч. НДС - 7% - 70-00"},
    VatCase{100, 7, "В т.ч. НДС - 7% - 6-54"},
    // Whole kopecks, rounded to the nearest kopeck.
    VatCase{0.55, 10, "В т.ч. НДС - 10% - 0-05"},
    VatCase{0.61, 22, "В т.ч. НДС - 22% - 0-11"},
    VatCase{2.05, 5, "В т.ч. НДС - 5% - 0-10"},
    // No thousands separator, however large.
    VatCase{12345678.90, 22, "В т.ч. НДС - 22% - 2226269-97"}));
// clang-format on

// At these rates no whole-kopeck amount gives an exact half kopeck, so the
// rounding is to the nearest kopeck on either side, and away from zero for
// a negative amount.
TEST(VatTexts, RoundsToTheNearestKopeckOnBothSides) {
  // The tax on 5 kopecks is 5 * 10 / 110 = 0.4545 kopecks and drops to zero, while 6 kopecks give
  // 0.5454 and round up to one. The two amounts sit on either side of the half.
  EXPECT_EQ(VatAmountText(0.05, 10), "0-00");  // 0.4545 kopecks
  EXPECT_EQ(VatAmountText(0.06, 10), "0-01");  // 0.5454 kopecks
  EXPECT_EQ(VatAmountText(1.00, 10), "0-09");  // 9.0909 kopecks
  EXPECT_EQ(VatAmountText(1.05, 10), "0-10");  // 9.5454 kopecks
  // The minus sign has to survive although the ruble part is zero; -9.5454 kopecks round to -10.
  EXPECT_EQ(VatAmountText(-1.05, 10), "-0-10");
  // An amount with a fraction of a kopeck counts as its whole kopecks.
  EXPECT_EQ(VatAmountText(1100.004, 10), "100-00");
}

TEST(Names, LineBreaksBecomeOneBlankEachAndTheEndsAreTrimmed) {
  // CR LF counts as one break and gives one blank, not two; the blanks and the break at the ends
  // disappear.
  EXPECT_EQ(FlattenName("  ООО \"Ромашка\"\r\nг. Москва\n "), "ООО \"Ромашка\" г. Москва");
  // Two breaks in a row give two blanks, because runs of blanks are not collapsed.
  EXPECT_EQ(FlattenName("a\r\n\r\nb"), "a  b");
  EXPECT_EQ(FlattenName("a\rb"), "a b");
  // This conversion leaves the outer blanks in place, unlike FlattenName.
  EXPECT_EQ(LineBreaksToBlanks(" x\r\ny "), " x y ");
  EXPECT_EQ(ReplaceNumeroSign("Счет №15 и №16"), "Счет N15 и N16");
}

// Covers three separate checks: the kind of account, whether a client's details are complete
// enough to be stored in the directory, and which typed characters the KBK control lets through.
TEST(Identifiers, TreasuryAccountsDirectoryConditionsAndKbkDigits) {
  EXPECT_TRUE(IsTreasuryAccount("03100643000000018500"));
  EXPECT_FALSE(IsTreasuryAccount("40702810900000001234"));
  // A leading zero alone does not make a treasury account, and neither does an empty text.
  EXPECT_FALSE(IsTreasuryAccount("0"));
  EXPECT_FALSE(IsTreasuryAccount(""));

  // The base case has a 20-character account and a 9-character bank code. Each refusal below
  // changes one argument only, so a failure points at one condition.
  const std::string acc20 = "40702810900000001234";
  EXPECT_TRUE(GoesIntoClientDirectory("770123456", acc20, "044525901"));
  EXPECT_TRUE(GoesIntoClientDirectory("770123456789", acc20, "044525901"));
  // Eight characters are too few for the first argument, while the 9 and 12 above pass.
  EXPECT_FALSE(GoesIntoClientDirectory("77012345", acc20, "044525901"));
  // The account must have exactly 20 characters: 19 and 21 are both refused.
  EXPECT_FALSE(GoesIntoClientDirectory("770123456", acc20.substr(0, 19), "044525901"));
  EXPECT_FALSE(GoesIntoClientDirectory("770123456", acc20 + "1", "044525901"));
  EXPECT_FALSE(GoesIntoClientDirectory("770123456", acc20, "04452590"));

  // Backspace arrives as a typed character, so it has to be accepted along with the digits or the
  // operator could not erase with it.
  for (char32_t c : {U'0', U'5', U'9', U'\b'}) EXPECT_TRUE(KbkEditAccepts(c));
  // The slash stands directly before '0' in the character table and so guards the lower bound of
  // the digit range.
  for (char32_t c : {U'a', U' ', U'-', U'\r', U'ж', U'/'}) EXPECT_FALSE(KbkEditAccepts(c));
}

// The switch is not a test for a non-zero number: "00" enables the block, while a single "0" and
// an empty status do not.
TEST(TaxBlock, StatusSwitchAndCodeNames) {
  EXPECT_TRUE(StatusEnablesTaxBlock("01  Налогоплательщик"));
  EXPECT_TRUE(StatusEnablesTaxBlock("00"));
  EXPECT_FALSE(StatusEnablesTaxBlock("0"));
  EXPECT_FALSE(StatusEnablesTaxBlock(""));
  EXPECT_EQ(CodeListName("35", "Новый статус"), "35  Новый статус");
  // The two blanks between code and name are written even when both are empty.
  EXPECT_EQ(CodeListName("", ""), "  ");
}

// One basis code with the guidance expected for it. The message is given by its beginning only,
// which keeps the tables short.
struct GuidanceCase {
  const char* basis;
  const char* messageStart;  // "" for no message
  const char* value;         // null for none
};

// Checks guidance that consists of a message, a value or neither. It insists that no period dialog
// is asked for, so bases that open the dialog need their own checks.
void ExpectGuidance(const Guidance& g, const GuidanceCase& c) {
  SCOPED_TRACE(c.basis);
  // rfind with position 0 tests for a prefix. An empty prefix matches every message, so the case
  // of no message needs the separate check below.
  EXPECT_EQ(g.message.rfind(c.messageStart, 0), 0u) << g.message;
  if (*c.messageStart == '\0') {
    EXPECT_TRUE(g.message.empty()) << g.message;
  }
  EXPECT_EQ(g.value.has_value(), c.value != nullptr);
  // The presence of the value was compared without stopping the test, so both sides are checked
  // again before either is dereferenced.
  if (c.value && g.value) {
    EXPECT_EQ(*g.value, c.value);
  }
  EXPECT_FALSE(g.periodDialog);
}

// Among these bases only ЗД also fills the field, with "0"; the others just tell the operator what
// to enter. Codes are compared with case, so "тп" gives nothing, like an empty or unlisted basis.
TEST(TaxBlock, DocumentDateGuidanceByBasis) {
  const GuidanceCase cases[] = {
      {"ТП", "Введите в показатель (\"Дата НД\") дату декларации (расчета)", nullptr},
      {"ЗД", "В случае добровольного погашения задолженности", "0"},
      {"ТР", "Введите в показатель (\"Дата НД\") дату требования об уплате", nullptr},
      {"РС", "Введите в показатель (\"Дата НД\") дату решения о рассрочке.", nullptr},
      {"ОТ", "Введите в показатель (\"Дата НД\") дату решения о отсрочке.", nullptr},
      {"ВУ", "Введите в показатель (\"Дата НД\") дату принятия арбитражным судом", nullptr},
      {"РТ", "Введите в показатель (\"Дата НД\") дату решения о реструктуризации.", nullptr},
      {"ПР", "Введите в показатель (\"Дата НД\") дату решения о приостановлении взыскания.", nullptr},
      {"АП", "Введите в показатель (\"Дата НД\") дату акта проверки.", nullptr},
      {"АР", "Введите в показатель (\"Дата НД\") дату вынесения исполнительного документа", nullptr},
      {"тп", "", nullptr},  // case counts
      {"0", "", nullptr},
      {"", "", nullptr},
  };
  for (const GuidanceCase& c : cases) ExpectGuidance(DocDateGuidance(c.basis), c);
  // The table compares only beginnings, so one message is pinned here in full.
  EXPECT_EQ(DocDateGuidance("ЗД").message,
            "В случае добровольного погашения задолженности по истекшим налоговым периодам при отсутствии "
            "требования об уплате налогов (сборов) от налогового органа (\"ЗД\"), в показателе (\"Дата НД\") "
            "проставляется ноль (\"0\").");
}

// ТП and ЗД share one message and the value "0". The other listed bases ask for a number and set
// no value, and ПБ gives no guidance at all.
TEST(TaxBlock, DocumentNumberGuidanceByBasis) {
  const GuidanceCase cases[] = {
      {"ТР", "Введите в показатель (\"Номер НД\") номер требовния об уплате", nullptr},
      {"РС", "Введите в показатель (\"Номер НД\") номер решения о рассрочке.", nullptr},
      {"ОТ", "Введите в показатель (\"Номер НД\") номер решения об отсрочке.", nullptr},
      {"РТ", "Введите в показатель (\"Номер НД\") номер решения о реструктуризации.", nullptr},
      {"ПР", "Введите в показатель (\"Номер НД\") номер решения о приостановлении взыскания.", nullptr},
      {"ВУ", "Введите в показатель (\"Номер НД\") номер дела или материала", nullptr},
      {"АП", "Введите в показатель (\"Номер НД\") номер атка проверки.", nullptr},
      {"АР", "Введите в показатель (\"Номер НД\") номер исполнительного документа", nullptr},
      {"ТП", "При уплате текущих платежей (\"ТП\")", "0"},
      {"ЗД", "При уплате текущих платежей (\"ТП\")", "0"},
      {"ПБ", "", nullptr},
  };
  for (const GuidanceCase& c : cases) ExpectGuidance(DocNumberGuidance(c.basis), c);
  // The shared message opens with ТП, so the part that names ЗД has to be looked for further
  // inside it.
  EXPECT_NE(DocNumberGuidance("ЗД").message.find("от налогового орагана (\"ЗД\")"), std::string::npos);
}

// Three outcomes are possible for the period: a message alone, a value "0" with a message, or a
// request for the period dialog.
TEST(TaxBlock, TaxPeriodGuidanceByBasis) {
  const GuidanceCase cases[] = {
      {"ТР", "Введите в показатель (\"Налогового периода\") срок уплаты", nullptr},
      {"РС", "Введите в показатель (\"Налогового периода\") дату уплаты части рассроченной", nullptr},
      {"ОТ", "Введите в показатель (\"Налогового периода\") дату завершения отсрочки.", nullptr},
      {"РТ", "Введите в показатель (\"Налогового периода\") дату уплаты части реструктурируемой", nullptr},
      {"ВУ", "Введите в показатель (\"Налогового периода\") дату завершения внешнего управления.", nullptr},
      {"ПР", "Введите в показатель (\"Налогового периода\") дату завершения приостановления", nullptr},
  };
  for (const GuidanceCase& c : cases) ExpectGuidance(TaxPeriodGuidance(c.basis), c);
  for (const char* basis : {"АП", "АР"}) {
    const Guidance g = TaxPeriodGuidance(basis);
    // Stops the test before the next line would dereference an empty optional.
    ASSERT_TRUE(g.value.has_value());
    EXPECT_EQ(*g.value, "0");
    // The caller is told to set the field first and show the message afterwards.
    EXPECT_TRUE(g.valueBeforeMessage);
    EXPECT_EQ(g.message.rfind("Если платеж осуществляется", 0), 0u);
  }
  // Every basis tried here without guidance of its own leads to the dialog, the empty one and
  // lower-case "ап" included, and then neither message nor value is set.
  for (const char* basis : {"ТП", "ЗД", "", "0", "ап"}) {
    const Guidance g = TaxPeriodGuidance(basis);
    EXPECT_TRUE(g.periodDialog) << basis;
    EXPECT_TRUE(g.message.empty());
    EXPECT_FALSE(g.value.has_value());
  }
}

// The middle part of a period is asked for, brought to its final form and then joined with type
// and year. Month types offer the given month as two digits, КВ and ПЛ offer "01", and ГД is not
// asked and gets "00".
TEST(TaxBlock, TaxPeriodParts) {
  struct Case {
    const char* type;
    bool asked;
    const char* defaultText;
    const char* answer;
    const char* middle;
  };
  // A one-digit answer is padded, "7" to "07". A month answer is cut to two characters, "123" to
  // "12", but the quarter answer "004" passes whole. An empty answer stays empty and does not
  // become "00".
  const Case cases[] = {
      {"МС", true, "05", "05", "05"},   {"МС", true, "05", "7", "07"},  {"МС", true, "05", "123", "12"},
      {"Д2", true, "05", "11", "11"},   {"мс", true, "05", "03", "03"}, {"КВ", true, "01", "2", "02"},
      {"КВ", true, "01", "004", "004"}, {"ПЛ", true, "01", "2", "02"},  {"ГД", false, "", "", "00"},
      {"МС", true, "05", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "/" + c.answer);
    const PeriodQuestion q = PeriodMiddleQuestion(c.type, 5);
    EXPECT_EQ(q.asked, c.asked);
    EXPECT_EQ(q.defaultText, c.defaultText);
    EXPECT_EQ(PeriodMiddlePart(c.type, c.answer), c.middle);
  }
  EXPECT_EQ(PeriodMiddleQuestion("КВ", 5).prompt, "Введите номер квартала платежа (01-04) :");
  EXPECT_EQ(PeriodMiddleQuestion("ПЛ", 5).prompt, "Введите номер полугодия (01 или 02) :");
  EXPECT_EQ(PeriodMiddleQuestion("Д1", 12).prompt, "Введите номер месяца платежа (01-12) :");
  EXPECT_EQ(PeriodMiddleQuestion("Д1", 12).defaultText, "12");

  // Type, middle part and year are joined by dots.
  EXPECT_EQ(ComposeTaxPeriod("МС", "05", "2003"), "МС.05.2003");
  EXPECT_EQ(ComposeTaxPeriod("ГД", "00", "2003"), "ГД.00.2003");
  // The field keeps 10 characters (not bytes).
  EXPECT_EQ(ComposeTaxPeriod("КВ", "004", "20031"), "КВ.004.200");
  // The dots are written even when all three parts are missing.
  EXPECT_EQ(ComposeTaxPeriod("", "", ""), "..");
}

// Empty and blank fields turn into "0", and anything the operator has typed stays as it is.
TEST(Enp, ZeroDefaultsKeepTypedValues) {
  EXPECT_EQ(EnpFieldValue(""), "0");
  EXPECT_EQ(EnpFieldValue("0"), "0");
  EXPECT_EQ(EnpFieldValue(" "), "0");
  EXPECT_EQ(EnpFieldValue("45379000"), "45379000");
  EXPECT_EQ(EnpFieldValue("ТП"), "ТП");
  EXPECT_TRUE(IsEnpKbk("18201061201010000510"));
  // Blanks around the code do not prevent the match.
  EXPECT_TRUE(IsEnpKbk(" 18201061201010000510 "));
  EXPECT_FALSE(IsEnpKbk("18210202000011000160"));
}

}  // namespace
}  // namespace orvex::order
