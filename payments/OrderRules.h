// The rules of the payment order editor that need no window: the purpose and
// VAT description sharing 210 characters, the VAT texts, the originator
// status switch, the guidance of the tax fields 107-109 and the composition
// of the tax period, the single tax payment (ЕНП) defaults, the accounts of
// the Federal Treasury, and the conditions under which a payer or recipient
// goes into the client directory.
//
// All texts are UTF-8 (the displayed form); every length is counted in
// characters, not bytes. Nothing here touches a table, a file or the screen.
//
// The memo field DEST holds the purpose and the VAT description as one text:
//
//   purpose | CR LF | VAT description
//
// and the 210 characters are counted over the whole of it, the two
// characters of the line break included.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::order {

// --- purpose and VAT description ------------------------------------------

inline constexpr int kDestLimit = 210;
inline constexpr std::string_view kDestBreak = "\r\n";

// The message shown when purpose and VAT description together are too long.
extern const char* const kDestTooLongMessage;

// Characters (code points) of a UTF-8 text.
std::size_t CharCount(std::string_view utf8);
// The first n characters of a UTF-8 text.
std::string FirstChars(std::string_view utf8, std::size_t n);

// T: length of purpose + 2 + length of VAT description.
int DestTotal(std::string_view purpose, std::string_view vat);
// 210 - T: negative when the texts are too long.
int DestCharsLeft(std::string_view purpose, std::string_view vat);
// The caption of the purpose group: " Назначение платежа (" + (210 - T) + ")".
std::string DestCaption(std::string_view purpose, std::string_view vat);
// Whether a character typed into the purpose or the VAT description is
// discarded: T is 210 or more before the key, whatever the key.
bool DestRefusesTypedChar(std::string_view purpose, std::string_view vat);
// The purpose after the cut: while T is above 210 it loses its last
// (length of VAT description + 2) characters. The cut stops when the purpose
// is empty, so a VAT description of more than 208 characters alone leaves
// the purpose empty (T then stays above 210 and OK refuses it).
std::string CutPurpose(std::string_view purpose, std::string_view vat);

struct DestParts {
  std::string purpose;
  std::string vat;
};
// DEST split at its first CR LF; without one, all of it is the purpose.
DestParts SplitDest(std::string_view dest);
// purpose + CR LF + VAT description.
std::string JoinDest(std::string_view purpose, std::string_view vat);

// --- VAT ------------------------------------------------------------------

// The rates offered by the editor's VAT buttons, in button order; 0 is
// "Без НДС".
inline constexpr int kVatRates[] = {0, 5, 7, 10, 22};

// The amount V = amount x rate / (100 + rate) as the VAT text writes it: two
// decimals rounded half away from zero, no thousands separator, "-" between
// roubles and kopecks ("100-00", "9-09"). The amount counts in whole
// kopecks first, so the result is the exact decimal rounding.
std::string VatAmountText(double amount, int rate);
// "Без НДС" for rate 0; otherwise "В т.ч. НДС - R% - " + VatAmountText.
std::string VatText(double amount, int rate);

// --- names ------------------------------------------------------------------

// The text of a name memo as it goes into DNAME or KNAME: every line break
// (CR LF, CR or LF) replaced by one blank, leading and trailing blanks removed.
std::string FlattenName(std::string_view text);
// Line breaks replaced by one blank each, nothing trimmed: the form in which
// pasted text enters the one-paragraph purpose.
std::string LineBreaksToBlanks(std::string_view text);
// "№" replaced by the Latin "N" (what typing "№" into the purpose or the VAT
// description puts there).
std::string ReplaceNumeroSign(std::string_view text);

// --- identifiers ----------------------------------------------------------

// Accounts of the Federal Treasury begin with "03" and carry no control key
// that a bank code validates: the editor never marks them.
bool IsTreasuryAccount(std::string_view account);
// Whether one side of an order goes into the client directory on OK: INN of
// at least 9 characters, account of exactly 20, BIK of exactly 9 (values as
// read, trailing blanks removed).
bool GoesIntoClientDirectory(std::string_view inn, std::string_view account, std::string_view bik);
// Whether the plain KBK edit takes a typed character: digits and Backspace.
bool KbkEditAccepts(char32_t typed);

// --- tax fields 101-110 ----------------------------------------------------

// Whether the shown text of the status combo switches the tax block on:
// neither empty nor exactly "0".
bool StatusEnablesTaxBlock(std::string_view shownStatus);

// The NAME of a code the operator adds: code, two blanks, description.
std::string CodeListName(std::string_view value, std::string_view description);

// What entering field 107, 108 or 109 does for a basis of payment.
struct Guidance {
  std::string message;               // empty: no message
  std::optional<std::string> value;  // the field's new value, if any
  bool valueBeforeMessage = false;   // the value is stored before the message
  bool periodDialog = false;         // run the tax-period dialog instead
};
// Field 109 (date of the tax document).
Guidance DocDateGuidance(std::string_view basis);
// Field 108 (number of the tax document).
Guidance DocNumberGuidance(std::string_view basis);
// Field 107 (tax period): a message, or the dialog for any other basis.
Guidance TaxPeriodGuidance(std::string_view basis);

// The tax-period dialog, one step at a time.
inline constexpr const char* kPeriodCaption = "Налоговый период";
extern const char* const kPeriodTypePrompt;
inline constexpr const char* kPeriodTypeDefault = "МС";
// The second question the dialog asks for a type: its prompt and default
// (the month question takes the current month, given as two digits).
struct PeriodQuestion {
  bool asked = false;  // false for "ГД": the middle part is "00"
  std::string prompt;
  std::string defaultText;
};
PeriodQuestion PeriodMiddleQuestion(std::string_view type, int currentMonth);
// The middle part from the answer to that question (ignored for "ГД").
std::string PeriodMiddlePart(std::string_view type, std::string_view answer);
extern const char* const kPeriodYearPrompt;
// type + "." + middle + "." + year, cut to the 10 characters of the field.
std::string ComposeTaxPeriod(std::string_view type, std::string_view middle, std::string_view year);

// --- the single tax payment (ЕНП) --------------------------------------------

inline constexpr const char* kEnpKbk = "18201061201010000510";
inline constexpr const char* kEnpStatus = "01";
// The single treasury account of the ЕНП: its client record in the client
// directory is the recipient the ЕНП command fills in (every other
// requisite, INN, KPP, name and bank, is read from that record).
inline constexpr const char* kEnpAccount = "03100643000000018500";
extern const char* const kEnpRecipientMissingMessage;

// Fields 105-109 in order: N2OKATO, N3OSN_PL, N4NAL_PER, N5NOM_ND, N6DATA_ND.
extern const char* const kEnpZeroFields[5];

// The value a field of 105-109 takes when the ЕНП code is chosen in field
// 104: "0" when it is empty or already "0"; a value the operator typed stays.
std::string EnpFieldValue(std::string_view current);
// Whether a KBK is the ЕНП code (blanks around it ignored).
bool IsEnpKbk(std::string_view kbk);

}  // namespace orvex::order
