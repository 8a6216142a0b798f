// The report model: band look-up, the text of data labels, and Prepare, which
// runs the print events and lays the page out before anything is drawn.
#include "printing/ReportModel.h"

#include "platform/db_dataset.h"
#include "platform/db_fields.h"
#include "printing/ReportLayout.h"

namespace orvex {

// Turns a report into a page in paper coordinates. Prepare walks the band in the order the
// elements were added: a label's SourceText goes through its OnPrint handler to LayOutLabel, while
// a shape is only shifted by the margins. Data labels read their field during that walk, so the
// record current at that moment is the one printed.
QString TReportDBText::SourceText() const {
  if (DataSet == nullptr || !DataSet->Active() || DataSet->IsEmpty()) return {};
  const TField* field = DataSet->FindField(DataField);
  if (field == nullptr) return {};
  return QString::fromStdString(field->DisplayText());
}

TReportElement* TReportBand::Find(const QString& name) const {
  for (const auto& element : elements_)
    if (element->Name == name) return element.get();
  return nullptr;
}

TLaidPage TReport::Prepare() {
  TLaidPage page;
  page.PaperWidth = Page.PaperWidth;
  page.PaperHeight = Page.PaperHeight;
  const double dx = Page.LeftMargin;
  const double dy = Page.TopMargin;
  for (const auto& element : TitleBand.Elements()) {
    if (auto* label = dynamic_cast<TReportCustomLabel*>(element.get())) {
      QString text = label->SourceText();
      // Runs before the font and box are read, so a handler may change the label as well as the
      // text. Changes to the label last into the next Prepare; text is a local copy.
      if (label->OnPrint) label->OnPrint(*label, text);
      page.Labels.push_back(LayOutLabel(*label, label->Font.value_or(Font), text, dx, dy));
    } else if (auto* shape = dynamic_cast<TReportShape*>(element.get())) {
      const TReportBox& b = shape->Box;
      page.Shapes.push_back({shape->Name,
                             shape->Shape,
                             {b.Left + dx, b.Top + dy, b.Width, b.Height},
                             shape->PenWidth * kPenUnitMm});
    }
  }
  return page;
}

}  // namespace orvex
