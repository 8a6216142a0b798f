// What the two bank forms share: their fonts, the tables their elements are
// built from, and the rules that turn field values into printed text.
//
//   rule                      example
//   amount with "-"           1234.5 -> "1234-50", 0.07 -> "0-07"
//   remaining amount          500 -> "        500-00" (14 characters)
//   date in words             2003-01-05 -> "05 Января 2003"
//   date in figures           the short date format of the process
//   field text                stored text without trailing blanks; memo
//                             text with its line breaks; dates in the short
//                             date format; empty for a closed or empty set
#pragma once

#include <QString>
#include <string>

#include "printing/ReportModel.h"

class TDataSet;

namespace orvex {

// Captions Arial 8, data Arial 9 bold, titles Arial 12 bold, the form code
// Courier New 8 bold.
enum class TFormFont { Caption, Data, Title, Code };
TReportFont FormFont(TFormFont font);

enum class TFormBox { Auto, AutoCentred, Fixed, FixedCentred };

// One text element of a form: name, box in band millimetres, font, kind of
// box and design caption (the fixed text, or what a print event replaces).
struct TFormText {
  const char* Name;
  double Left, Top, Width, Height;
  TFormFont Font;
  TFormBox Box;
  const char* Caption;
};

struct TFormShape {
  TReportShapeType Shape;
  double Left, Top, Width, Height;
};

// The short names the templates' element tables are written with.
namespace form_table {
inline constexpr TFormFont C8 = TFormFont::Caption;
inline constexpr TFormFont D9 = TFormFont::Data;
inline constexpr TFormFont T12 = TFormFont::Title;
inline constexpr TFormFont K8 = TFormFont::Code;
inline constexpr TFormBox Auto = TFormBox::Auto;
inline constexpr TFormBox Fixed = TFormBox::Fixed;
inline constexpr TFormBox FixedCentred = TFormBox::FixedCentred;
}  // namespace form_table

// Adds labels (shapes) to the band, in table order; shapes are named
// "<prefix>1", "<prefix>2", ...
void AddFormTexts(TReportBand& band, const TFormText* texts, std::size_t count);
void AddFormShapes(TReportBand& band, const TFormShape* shapes, std::size_t count, const QString& prefix);
// Sets the box kind of a label as the tables give it.
void ApplyFormBox(TReportCustomLabel& label, TFormBox box);

// The field's value as printed text (table above); empty when the set is
// closed, has no current record, or has no field of that name (compared
// without regard to case).
QString FieldText(const TDataSet* dataSet, const std::string& fieldName);
// The field's value as a number (an empty value is 0) / a date (nullopt when
// empty); nullopt when there is no current record or no such field.
std::optional<double> FieldNumber(const TDataSet* dataSet, const std::string& fieldName);
std::optional<double> FieldDate(const TDataSet* dataSet, const std::string& fieldName);

// Fixed point, two decimals, no grouping, "-" between roubles and kopecks.
QString AmountWithDash(double amount);
// AmountWithDash right-aligned in 14 characters (blanks in front; a longer
// text is kept whole).
QString RemainingAmountText(double amount);
// The date in words ("05 Января 2003") or in the short date format.
QString DateText(double day, bool inWords);
// GetSummaStr of the amount (throws what it throws).
QString AmountInWords(double amount);
// The DATEHEAD flag of the data module's settings record, read afresh;
// false when the settings are not open.
bool DateInWordsSetting();

}  // namespace orvex
