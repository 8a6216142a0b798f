// Fonts, element tables and text rules of the bank forms.
#include "printing/FormTexts.h"

#include "data/Udm.h"
#include "payments/MUtils.h"
#include "platform/db_dataset.h"
#include "platform/db_datetime.h"
#include "platform/db_fields.h"
#include "platform/sysutils.h"

namespace orvex {
namespace {

// Builds form labels and shapes from constant tables and turns field values, amounts and dates
// into printed text. The table functions take one row at a time, and AddFormTexts passes each row
// through FormFont and ApplyFormBox. The field readers share CurrentField, so a closed or empty
// set gives an empty result instead of an error. The only shared state is the settings set in dm,
// which DateInWordsSetting may refresh as it reads.
constexpr int kRemainingAmountWidth = 14;

// The field of the current record; null when there is none.
const TField* CurrentField(const TDataSet* dataSet, const std::string& fieldName) {
  if (dataSet == nullptr || !dataSet->Active() || dataSet->IsEmpty()) return nullptr;
  return dataSet->FindField(fieldName);
}

// Removes only plain blanks: "AB  " becomes "AB", but a text ending in a line break or tab keeps
// it.
QString TrimRight(QString text) {
  while (!text.isEmpty() && text.back() == QChar(' ')) text.chop(1);
  return text;
}

}  // namespace

TReportFont FormFont(TFormFont font) {
  switch (font) {
    case TFormFont::Caption:
      return {"Arial", 8, false};
    case TFormFont::Data:
      return {"Arial", 9, true};
    case TFormFont::Title:
      return {"Arial", 12, true};
    case TFormFont::Code:
      return {"Courier New", 8, true};
  }
  // Reached only by a value outside the enum; the default font is Arial 10, not bold.
  return {};
}

void ApplyFormBox(TReportCustomLabel& label, TFormBox box) {
  label.AutoSize = box == TFormBox::Auto || box == TFormBox::AutoCentred;
  label.Alignment = box == TFormBox::AutoCentred || box == TFormBox::FixedCentred ? TReportAlignment::Center
                                                                                  : TReportAlignment::Left;
  // Matters only for the fixed kinds: LayOutLabel ignores WordWrap when AutoSize is on.
  label.WordWrap = true;
}

void AddFormTexts(TReportBand& band, const TFormText* texts, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const TFormText& t = texts[i];
    // Names are read as Latin-1 and captions as UTF-8, so Cyrillic works in a caption but not in a
    // name.
    auto& label =
        band.Add<TReportLabel>(QString::fromLatin1(t.Name), TReportBox{t.Left, t.Top, t.Width, t.Height},
                               QString::fromUtf8(t.Caption));
    label.Font = FormFont(t.Font);
    ApplyFormBox(label, t.Box);
  }
}

void AddFormShapes(TReportBand& band, const TFormShape* shapes, std::size_t count, const QString& prefix) {
  for (std::size_t i = 0; i < count; ++i) {
    const TFormShape& s = shapes[i];
    // The number comes from the row's position, so inserting a row renames every shape after it.
    band.Add<TReportShape>(prefix + QString::number(i + 1), TReportBox{s.Left, s.Top, s.Width, s.Height},
                           s.Shape);
  }
}

QString FieldText(const TDataSet* dataSet, const std::string& fieldName) {
  const TField* field = CurrentField(dataSet, fieldName);
  if (field == nullptr || field->IsNull()) return {};
  return TrimRight(QString::fromStdString(field->AsString()));
}

std::optional<double> FieldNumber(const TDataSet* dataSet, const std::string& fieldName) {
  const TField* field = CurrentField(dataSet, fieldName);
  // There is no null test here, unlike in FieldDate, so callers can't tell an empty value from a
  // stored 0.
  if (field == nullptr) return std::nullopt;
  return field->AsFloat();
}

std::optional<double> FieldDate(const TDataSet* dataSet, const std::string& fieldName) {
  const TField* field = CurrentField(dataSet, fieldName);
  if (field == nullptr || field->IsNull()) return std::nullopt;
  return field->AsDateTime();
}

QString AmountWithDash(double amount) {
  std::string text = FloatToStrFixed(amount, 2);
  // Only the last separator is replaced, so a minus sign in front stays: -12.5 becomes "-12-50".
  const auto separator = text.rfind(DecimalSeparator);
  if (separator != std::string::npos) text[separator] = '-';
  return QString::fromStdString(text);
}

QString RemainingAmountText(double amount) {
  // Padding never cuts: 123456789012.5 gives the 15 characters "123456789012-50", one more than
  // the column.
  return AmountWithDash(amount).rightJustified(kRemainingAmountWidth, QChar(' '));
}

QString DateText(double day, bool inWords) {
  if (!inWords) return QString::fromStdString(DateToStr(day));
  const DateParts d = DecodeDate(day);
  return QString::fromStdString(DateInWords(d.year, d.month, d.day));
}

QString AmountInWords(double amount) {
  return QString::fromStdString(GetSummaStr(amount));
}

bool DateInWordsSetting() {
  if (dm == nullptr || !dm->hdsSet.Active() || dm->hdsSet.IsEmpty()) return false;
  // Another view of the settings (the settings window, another workstation)
  // may have changed the record since it was read.
  if (dm->hdsSet.State() == TDataSetState::Browse) dm->hdsSet.Refresh();
  // A missing or null flag counts as false, the value for which DateText prints figures.
  const TField* field = dm->hdsSet.FindField("DATEHEAD");
  return field != nullptr && !field->IsNull() && field->AsBoolean();
}

}  // namespace orvex
