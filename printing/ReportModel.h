// The report model of the print forms: a page (paper size and margins in
// millimetres), one title band printed once, and on the band text labels,
// data labels bound to a field of a record set, and shapes.
//
// Geometry: every element's box is given in millimetres from the top left
// corner of the band; the band itself sits at the page's top and left
// margins, so paper coordinates = band coordinates + (left margin, top
// margin).
//
// Preparing a report (Prepare) asks every label for its text, runs its print
// event, and lays the whole page out (ReportLayout.h) before anything is drawn:
// an error in a print event leaves the job before the first output call, so no
// half page ever reaches a printer or a file.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TDataSet;

namespace orvex {

struct TLaidPage;

// A font as the forms name it: a Windows family name (drawn with its
// Liberation stand-in, FormFonts.h), a size in points and the weight.
struct TReportFont {
  QString Family = "Arial";
  double PointSize = 10;
  bool Bold = false;
};

enum class TReportAlignment { Left, Center };

// A box in millimetres: left, top, width, height.
struct TReportBox {
  double Left = 0;
  double Top = 0;
  double Width = 0;
  double Height = 0;
};

// Anything placed on the band.
class TReportElement {
 public:
  explicit TReportElement(QString name, TReportBox box) : Name(std::move(name)), Box(box) {}
  virtual ~TReportElement() = default;
  TReportElement(const TReportElement&) = delete;
  TReportElement& operator=(const TReportElement&) = delete;

  QString Name;
  TReportBox Box;
};

class TReportCustomLabel;
// Called with the label and its text just before the label is laid out; what
// the handler leaves in text is printed. An exception ends the job.
using TReportPrintEvent = std::function<void(TReportCustomLabel& sender, QString& text)>;

// A text element: one or more lines of text in a font.
//   AutoSize true:  the box takes the width of its text from its left edge
//                   (kept centred on the design box when centred); the text
//                   breaks only at its own line breaks.
//   AutoSize false: the text is laid out in the box, wrapped at word
//                   boundaries (a word wider than the box at any character);
//                   lines that do not fit in the box's height are cut off.
class TReportCustomLabel : public TReportElement {
 public:
  using TReportElement::TReportElement;

  // The text before the print event.
  virtual QString SourceText() const = 0;

  std::optional<TReportFont> Font;  // the report's font when unset
  TReportAlignment Alignment = TReportAlignment::Left;
  bool AutoSize = true;
  bool WordWrap = true;
  TReportPrintEvent OnPrint;
};

// A label with a fixed caption.
class TReportLabel : public TReportCustomLabel {
 public:
  TReportLabel(QString name, TReportBox box, QString caption)
      : TReportCustomLabel(std::move(name), box), Caption(std::move(caption)) {}
  QString SourceText() const override { return Caption; }

  QString Caption;
};

// A label that prints the text of a field of the current record of a record
// set; empty when the set is closed or empty, or the field does not exist.
class TReportDBText : public TReportCustomLabel {
 public:
  TReportDBText(QString name, TReportBox box, TDataSet* dataSet, std::string dataField)
      : TReportCustomLabel(std::move(name), box), DataSet(dataSet), DataField(std::move(dataField)) {}
  QString SourceText() const override;

  TDataSet* DataSet;
  std::string DataField;
};

enum class TReportShapeType { HorLine, VertLine, Rectangle };

// A horizontal line along the middle of its box, a vertical line along the
// middle of its box, or the outline of its box.
class TReportShape : public TReportElement {
 public:
  TReportShape(QString name, TReportBox box, TReportShapeType shape)
      : TReportElement(std::move(name), box), Shape(shape) {}

  TReportShapeType Shape;
  int PenWidth = 2;  // in pen units of kPenUnitMm
};

// Millimetres per unit of a shape's pen width: width 2 draws the 0.3 mm
// rules of the printed bank forms.
inline constexpr double kPenUnitMm = 0.15;

// The title band: the area the elements stand on, printed once.
class TReportBand {
 public:
  double Width = 0;
  double Height = 0;

  template <class T, class... Args>
  T& Add(Args&&... args) {
    auto element = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *element;
    elements_.push_back(std::move(element));
    return ref;
  }
  const std::vector<std::unique_ptr<TReportElement>>& Elements() const { return elements_; }
  // The element of that name (case-sensitive), or null.
  TReportElement* Find(const QString& name) const;

 private:
  std::vector<std::unique_ptr<TReportElement>> elements_;
};

// A4 portrait unless changed.
struct TReportPage {
  double PaperWidth = 210.0;
  double PaperHeight = 297.0;
  double TopMargin = 0;
  double BottomMargin = 0;
  double LeftMargin = 0;
  double RightMargin = 0;
};

class TReport {
 public:
  TReport() = default;
  virtual ~TReport() = default;
  TReport(const TReport&) = delete;
  TReport& operator=(const TReport&) = delete;

  // Runs every label's print event in band order and lays the page out.
  // Throws whatever a print event throws; nothing is drawn by this.
  TLaidPage Prepare();

  QString Title;  // the job's name and the preview window's caption
  TReportPage Page;
  TReportFont Font;  // for labels that set none
  int Copies = 1;
  TReportBand TitleBand;
};

}  // namespace orvex
