// Template of the payment order 0401060. Positions are millimetres from the
// top left corner of the title band, which stands 20 mm from the paper's left
// edge at its top (margins: top 0, bottom 10, left 20, right 10).
#include "printing/uPrnPlat.h"

#include <functional>
#include <iterator>
#include <memory>

#include "data/Udm.h"
#include "printing/FormTexts.h"
#include "printing/ReportJobs.h"

// Builds the payment order form as a report of fixed elements and fills it from the current record
// when it is printed. The two tables place the texts and the ruled lines, and ConnectPrintEvents
// then ties print handlers to elements by name. At print time a handler replaces the element's
// design caption with text from hdsPlat or from PrintDataSet. PrintDataSet starts as null, so it
// must be set before a report runs; the two job functions at the end do that, make a form for the
// one job and free it on return.
TDataSet* PrintDataSet = nullptr;
// The job functions below do not use this instance; they make a form of their own for each job.
TqrPlatForm* qrPlatForm = nullptr;

namespace {

using orvex::TFormBox;
using orvex::TFormFont;
using orvex::TFormShape;
using orvex::TFormText;
using orvex::TReportShapeType;

using namespace orvex::form_table;

// name, left, top, width, height, font, box, design caption
const TFormText kTexts[] = {
    {"QRLabel30", 165.9, 11.4, 13.2, 4.0, K8, Auto, "0401060"},
    {"QRLabel7", 3.2, 16.7, 28.3, 4.5, C8, Auto, "Поступ. в банк плат."},
    {"QRLabel33", 53.2, 16.7, 28.3, 4.5, C8, Auto, "Списано со сч. плат."},
    {"QRLabel1", 0.5, 23.8, 61.6, 5.3, T12, Auto, "ПЛАТЕЖНОЕ ПОРУЧЕНИЕ №"},
    {"N8Status_s", 174.1, 24.9, 4.5, 4.5, D9, Auto, "N8Status_s"},
    {"DatePl", 84.9, 25.9, 34.1, 4.5, D9, FixedCentred, "DatePl"},
    {"VidPL", 128.9, 25.9, 31.8, 4.5, D9, FixedCentred, "VidPL"},
    {"QRLabel2", 98.4, 30.7, 7.1, 4.5, C8, Auto, "Дата"},
    {"QRLabel6", 135.7, 30.7, 17.7, 4.5, C8, Auto, "Вид платежа"},
    {"QRLabel4", 1.1, 36.0, 9.5, 4.5, C8, Auto, "Сумма"},
    {"SummaStr", 20.9, 36.0, 158.8, 14.0, D9, Fixed, "SummaStr"},
    {"QRLabel5", 1.1, 40.7, 13.5, 4.5, C8, Auto, "прописью"},
    {"DINN", 10.6, 50.8, 7.4, 4.5, D9, Auto, "DINN"},
    {"DKPP", 60.9, 50.8, 8.7, 4.5, D9, Auto, "DKPP"},
    {"QRLabel9", 101.9, 51.1, 9.5, 4.5, C8, Auto, "Сумма"},
    {"Summa", 116.9, 51.1, 11.9, 4.5, D9, Auto, "Summa"},
    {"QRLabel17", 1.1, 51.3, 6.3, 4.5, C8, Auto, "ИНН"},
    {"QRLabel20", 51.6, 51.3, 5.8, 4.5, C8, Auto, "КПП"},
    {"DName", 0.5, 56.1, 99.7, 21.2, D9, Fixed, "DName"},
    {"QRLabel10", 101.9, 66.1, 7.9, 4.5, C8, Auto, "Сч №"},
    {"DCount", 116.9, 66.1, 11.1, 4.5, D9, Auto, "DCount"},
    {"QRLabel8", 1.1, 76.5, 16.7, 4.2, C8, Auto, "Плательщик"},
    {"DBNAME", 0.5, 81.0, 99.7, 10.6, D9, Fixed, "DBNAME"},
    {"QRLabel11", 101.9, 81.0, 6.3, 4.5, C8, Auto, "БИК"},
    {"DBBik", 116.9, 81.0, 9.5, 4.5, D9, Auto, "DBBik"},
    {"QRLabel12", 101.9, 86.0, 7.9, 4.5, C8, Auto, "Сч №"},
    {"DBKS", 116.9, 86.0, 8.7, 4.5, D9, Auto, "DBKS"},
    {"QRLabel13", 1.1, 91.5, 25.1, 4.0, C8, Auto, "Банк плательщика"},
    {"KBNAME", 0.5, 96.0, 99.7, 10.6, D9, Fixed, "KBNAME"},
    {"QRLabel15", 101.9, 96.0, 6.3, 4.5, C8, Auto, "БИК"},
    {"KBBIK", 116.9, 96.0, 9.5, 4.5, D9, Auto, "KBBIK"},
    {"QRLabel16", 101.9, 101.1, 7.9, 4.5, C8, Auto, "Сч №"},
    {"KBKS", 116.9, 101.1, 8.7, 4.5, D9, Auto, "KBKS"},
    {"QRLabel14", 1.1, 106.4, 23.3, 4.0, C8, Auto, "Банк получателя"},
    {"KINN", 10.6, 111.1, 7.4, 4.5, D9, Auto, "KINN"},
    {"KKPP", 60.9, 111.1, 8.7, 4.5, D9, Auto, "KKPP"},
    {"QRLabel18", 101.9, 111.1, 7.9, 4.5, C8, Auto, "Сч №"},
    {"KCOUNT", 116.9, 111.1, 13.0, 4.5, D9, Auto, "KCOUNT"},
    {"QRLabel32", 1.1, 111.4, 6.3, 4.5, C8, Auto, "ИНН"},
    {"QRLabel31", 51.6, 111.4, 5.8, 4.5, C8, Auto, "КПП"},
    {"KNAME", 0.5, 116.2, 99.7, 21.2, D9, Fixed, "KNAME"},
    {"QRLabel21", 101.9, 125.9, 10.1, 4.2, C8, Auto, "Вид оп."},
    {"VID", 116.9, 125.9, 5.3, 4.5, D9, Auto, "VID"},
    {"QRLabel25", 136.5, 125.9, 14.6, 4.2, C8, Auto, "Срок плат."},
    {"DATE", 157.2, 125.9, 8.2, 4.5, D9, Auto, "DATE"},
    {"QRLabel22", 101.9, 131.0, 9.8, 4.2, C8, Auto, "Наз пл."},
    {"QRLabel24", 136.5, 131.0, 15.1, 4.2, C8, Auto, "Очер. плат"},
    {"SHIFT", 157.2, 131.0, 8.7, 4.5, D9, Auto, "SHIFT"},
    {"QRLabel23", 101.9, 136.0, 5.3, 4.2, C8, Auto, "Код"},
    {"QRLabel26", 136.5, 136.0, 12.7, 4.2, C8, Auto, "Рез. поле"},
    {"QRLabel45", 1.1, 136.3, 16.4, 4.2, C8, Auto, "Получатель"},
    {"N1KBK", 1.6, 140.8, 10.6, 4.5, D9, Auto, "N1KBK"},
    {"N2OKATO", 47.4, 140.8, 15.1, 4.5, D9, Auto, "N2OKATO"},
    {"N3OSN_PL", 77.3, 140.8, 16.7, 4.5, D9, Auto, "N3OSN_PL"},
    {"N4NAL_PER", 87.3, 140.8, 18.3, 4.5, D9, Auto, "N4NAL_PER"},
    {"N5NOM_ND", 112.4, 140.8, 17.5, 4.5, D9, Auto, "N5NOM_ND"},
    {"N6DATA_ND", 147.6, 140.8, 18.5, 4.5, D9, Auto, "N6DATA_ND"},
    {"N7TIP_PL", 172.2, 140.8, 14.8, 4.5, D9, Auto, "N7TIP_PL"},
    {"DEST", 0.5, 146.1, 179.4, 24.6, D9, Fixed, "DEST"},
    {"QRLabel19", 1.1, 170.9, 28.6, 4.0, C8, Auto, "Назначение платежа"},
    {"QRLabel28", 74.3, 176.2, 11.6, 4.5, C8, Auto, "Подписи"},
    {"QRLabel29", 140.5, 176.2, 20.9, 4.5, C8, Auto, "Отметки Банка"},
    {"QRLabel27", 21.7, 191.0, 5.8, 4.5, C8, Auto, "М.П."},
};

// Short names keep the rows of the shape table readable. They stand in an unnamed namespace, so
// another form's source can define the same letters.
constexpr TReportShapeType H = TReportShapeType::HorLine;
// Lines are placed to meet, so moving one means adjusting its neighbours. The vertical at left
// 100.0 starts at 50.5 and is 90.0 long, so it ends at 140.5, inside the box of the horizontal
// line that spans 140.0 to 141.0.
constexpr TReportShapeType V = TReportShapeType::VertLine;
constexpr TReportShapeType R = TReportShapeType::Rectangle;

// shape, left, top, width, height
const TFormShape kShapes[] = {
    {R, 164.8, 10.8, 15.3, 5.3},  {H, 0.0, 15.0, 35.0, 1.0},    {H, 50.0, 15.0, 35.0, 1.0},
    {R, 173.0, 23.8, 6.9, 6.9},   {H, 84.7, 29.9, 34.9, 1.1},   {H, 127.3, 30.0, 35.0, 1.0},
    {V, 20.1, 35.5, 1.1, 15.1},   {H, 0.0, 50.0, 180.0, 1.0},   {V, 50.0, 50.5, 1.1, 5.0},
    {V, 100.0, 50.5, 1.1, 90.0},  {V, 115.1, 50.5, 1.1, 90.0},  {H, 0.0, 55.0, 100.5, 1.1},
    {H, 100.5, 65.1, 79.6, 1.1},  {H, 0.0, 79.9, 115.6, 1.1},   {H, 100.5, 84.9, 15.1, 1.1},
    {H, 0.0, 95.0, 180.0, 1.0},   {H, 100.5, 100.0, 15.1, 1.1}, {H, 0.0, 110.1, 115.6, 1.1},
    {V, 50.0, 110.6, 1.1, 5.0},   {H, 0.0, 115.1, 100.5, 1.1},  {H, 100.5, 124.9, 79.4, 1.1},
    {V, 134.9, 125.4, 1.1, 15.1}, {V, 155.0, 125.4, 1.1, 15.1}, {H, 100.5, 129.9, 15.1, 1.1},
    {H, 135.5, 129.9, 20.1, 1.1}, {H, 100.5, 134.9, 15.1, 1.1}, {H, 135.5, 134.9, 20.1, 1.1},
    {H, 0.0, 140.0, 180.0, 1.0},  {V, 45.0, 140.5, 1.1, 5.0},   {V, 74.9, 140.5, 1.1, 5.0},
    {V, 84.9, 140.5, 1.1, 5.0},   {V, 110.1, 140.5, 1.1, 5.0},  {V, 145.0, 140.5, 1.1, 5.0},
    {V, 170.1, 140.5, 1.1, 5.0},  {H, 0.0, 145.0, 180.0, 1.0},  {H, 0.0, 174.9, 179.9, 1.1},
    {H, 50.0, 190.0, 60.0, 1.0},  {H, 50.0, 205.0, 60.0, 1.0},
};

// Null while there is no data module. Handlers call this at print time, so they see the module
// that exists then, not the one that existed when the form was built.
TDataSet* Plat() {
  return dm != nullptr ? &dm->hdsPlat : nullptr;
}

}  // namespace

// Qt::Window makes this a window of its own although it has a parent. The parent still owns it,
// and parentWidget() later serves as the parent for the print dialog and the preview.
TqrPlatForm::TqrPlatForm(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName(QStringLiteral("qrPlatForm"));
  setWindowTitle(QStringLiteral("Печать Платежного поручения"));
  BuildForm();
  // Must follow BuildForm: the handlers are attached to labels that have to be on the band
  // already.
  ConnectPrintEvents();
}

void TqrPlatForm::BuildForm() {
  // A starting value; SetJobTitle replaces it before each print, preview or export.
  qrPlat.Title = QStringLiteral("Платежное поручение");
  qrPlat.Page.TopMargin = 0;
  qrPlat.Page.BottomMargin = 10;
  // Table positions count from this margin: the form code at left 165.9 stands 185.9 mm from the
  // paper's edge.
  qrPlat.Page.LeftMargin = 20;
  qrPlat.Page.RightMargin = 10;
  qrPlat.Font = {"Arial", 10, false};
  qrPlat.Copies = 1;
  // The rightmost lines end at 180.1 mm (100.5 + 79.6), just inside this width.
  qrPlat.TitleBand.Width = 180.2;
  // With the margins, 0 + 277 + 10 makes 287 mm, which fits the 297 mm height of A4.
  qrPlat.TitleBand.Height = 277.0;
  orvex::AddFormTexts(qrPlat.TitleBand, kTexts, std::size(kTexts));
  // The number is a data label bound to NOMPL, placed after the title.
  auto& number = qrPlat.TitleBand.Add<orvex::TReportDBText>(
      QStringLiteral("QRDBText9"), orvex::TReportBox{63.0, 23.8, 15.6, 5.3}, Plat(), "NOMPL");
  // This label is not a table row, so it gets its font and box here. The title QRLabel1 ends at
  // 62.1 mm (0.5 + 61.6) and the number starts at 63.0 with the same top, so the two read as one
  // line. Its record set was taken from Plat() when the label was made, unlike the handlers, which
  // ask again at each print.
  number.Font = orvex::FormFont(TFormFont::Title);
  orvex::ApplyFormBox(number, TFormBox::Auto);
  orvex::AddFormShapes(qrPlat.TitleBand, kShapes, std::size(kShapes), QStringLiteral("QRShape"));
}

void TqrPlatForm::ConnectPrintEvents() {
  using Handler = void (TqrPlatForm::*)(orvex::TReportCustomLabel&, QString&);
  // Ties elements to handlers. Each name must be that of a label on the band, because the loop
  // below uses the result of Label without a test. Fixed captions are left out and keep their
  // table text; QRDBText9 is left out because it is bound to its field.
  const struct {
    const char* element;
    Handler handler;
  } events[] = {
      {"N8Status_s", &TqrPlatForm::PolePrint},     {"DINN", &TqrPlatForm::PolePrint},
      {"DKPP", &TqrPlatForm::PolePrint},           {"DName", &TqrPlatForm::PolePrint},
      {"DCount", &TqrPlatForm::PolePrint},         {"DBNAME", &TqrPlatForm::PolePrint},
      {"DBBik", &TqrPlatForm::PolePrint},          {"DBKS", &TqrPlatForm::PolePrint},
      {"KBNAME", &TqrPlatForm::PolePrint},         {"KBBIK", &TqrPlatForm::PolePrint},
      {"KBKS", &TqrPlatForm::PolePrint},           {"KINN", &TqrPlatForm::PolePrint},
      {"KKPP", &TqrPlatForm::PolePrint},           {"KCOUNT", &TqrPlatForm::PolePrint},
      {"KNAME", &TqrPlatForm::PolePrint},          {"VID", &TqrPlatForm::PolePrint},
      {"SHIFT", &TqrPlatForm::PolePrint},          {"DEST", &TqrPlatForm::PolePrint},
      {"DATE", &TqrPlatForm::DATEPrint},           {"VidPL", &TqrPlatForm::VidPLPrint},
      {"DatePl", &TqrPlatForm::DatePlPrint},       {"Summa", &TqrPlatForm::SummaPrint},
      {"SummaStr", &TqrPlatForm::SummaStrPrint},   {"N1KBK", &TqrPlatForm::N1KBKPrint},
      {"N2OKATO", &TqrPlatForm::N2OKATOPrint},     {"N3OSN_PL", &TqrPlatForm::N3OSN_PLPrint},
      {"N4NAL_PER", &TqrPlatForm::N4NAL_PERPrint}, {"N5NOM_ND", &TqrPlatForm::N5NOM_NDPrint},
      {"N6DATA_ND", &TqrPlatForm::N6DATA_NDPrint}, {"N7TIP_PL", &TqrPlatForm::N7TIP_PLPrint},
  };
  // The bound handlers hold a plain pointer to this form, so the form has to live as long as its
  // report is being laid out.
  for (const auto& e : events)
    Label(QString::fromLatin1(e.element))->OnPrint = std::bind_front(e.handler, this);
}

orvex::TReportCustomLabel* TqrPlatForm::Label(const QString& name) const {
  // The cast gives null both for a name that is not found and for an element that is not a label.
  // The label can be changed through the pointer although the method is const; ConnectPrintEvents
  // relies on that to set OnPrint.
  return dynamic_cast<orvex::TReportCustomLabel*>(qrPlat.TitleBand.Find(name));
}

// Field by the element's name: the element's own name is a field of hdsPlat.
void TqrPlatForm::PolePrint(orvex::TReportCustomLabel& sender, QString& value) {
  // DINN thus prints the field DINN. Renaming such an element in the table also changes the field
  // it reads.
  value = orvex::FieldText(Plat(), sender.Name.toStdString());
}

// The term of payment always prints empty.
void TqrPlatForm::DATEPrint(orvex::TReportCustomLabel&, QString& value) {
  // Without this, the design caption DATE would be left as the text.
  value.clear();
}

void TqrPlatForm::VidPLPrint(orvex::TReportCustomLabel&, QString& value) {
  value = orvex::FieldText(Plat(), "VIDPL");
  // An order without a kind of payment prints as sent by post. Only an entirely empty text is
  // replaced; spaces count as a value.
  if (value.isEmpty()) value = QStringLiteral("почтой");
}

// DATEPL in figures, or in words when the settings say DATEHEAD.
void TqrPlatForm::DatePlPrint(orvex::TReportCustomLabel&, QString& value) {
  // Read from PrintDataSet, not Plat(), so it depends on the caller having set that pointer. A
  // missing date prints as empty, and the setting is asked for at each print.
  const auto day = orvex::FieldDate(PrintDataSet, "DATEPL");
  value = day ? orvex::DateText(*day, orvex::DateInWordsSetting()) : QString();
}

void TqrPlatForm::SummaPrint(orvex::TReportCustomLabel&, QString& value) {
  const auto amount = orvex::FieldNumber(PrintDataSet, "SUMMA");
  // The test is for presence, not for value: a missing sum prints as empty, while a sum of zero
  // still goes to AmountWithDash.
  value = amount ? orvex::AmountWithDash(*amount) : QString();
}

void TqrPlatForm::SummaStrPrint(orvex::TReportCustomLabel&, QString& value) {
  // The same field as in SummaPrint, so the figures and the words on one form agree.
  const auto amount = orvex::FieldNumber(PrintDataSet, "SUMMA");
  value = amount ? orvex::AmountInWords(*amount) : QString();
}

// Fields 104 to 110 print only for an order with an originator status.
void TqrPlatForm::TaxFieldPrint(orvex::TReportCustomLabel& sender, QString& value) {
  // Spaces alone count as no status. With a status of 01 the element N1KBK prints its field; with
  // a blank one it prints empty, even if the record holds a value.
  const bool hasStatus = !orvex::FieldText(Plat(), "N8STATUS_S").trimmed().isEmpty();
  value = hasStatus ? orvex::FieldText(Plat(), sender.Name.toStdString()) : QString();
}

// This handler and the six after it forward to TaxFieldPrint, so the status rule stands in one
// place. The sender must be passed on, because its name selects the field.
void TqrPlatForm::N1KBKPrint(orvex::TReportCustomLabel& s, QString& v) {
  TaxFieldPrint(s, v);
}
void TqrPlatForm::N2OKATOPrint(orvex::TReportCustomLabel& s, QString& v) {
  TaxFieldPrint(s, v);
}
void TqrPlatForm::N3OSN_PLPrint(orvex::TReportCustomLabel& s, QString& v) {
  TaxFieldPrint(s, v);
}
void TqrPlatForm::N4NAL_PERPrint(orvex::TReportCustomLabel& s, QString& v) {
  TaxFieldPrint(s, v);
}
void TqrPlatForm::N5NOM_NDPrint(orvex::TReportCustomLabel& s, QString& v) {
  TaxFieldPrint(s, v);
}
void TqrPlatForm::N6DATA_NDPrint(orvex::TReportCustomLabel& s, QString& v) {
  TaxFieldPrint(s, v);
}
void TqrPlatForm::N7TIP_PLPrint(orvex::TReportCustomLabel& s, QString& v) {
  TaxFieldPrint(s, v);
}

void TqrPlatForm::SetJobTitle() {
  // Read from the current record at the start of each job. A number stored as "15 " gives a title
  // ending in "№ 15"; an empty one gives the plain title, which also removes the number of an
  // earlier job.
  const QString number = orvex::FieldText(Plat(), "NOMPL").trimmed();
  qrPlat.Title = number.isEmpty() ? QStringLiteral("Платежное поручение")
                                  : QStringLiteral("Платежное поручение № ") + number;
}

bool TqrPlatForm::Print() {
  // The title must be set before the report is handed over, since it is part of qrPlat.
  SetJobTitle();
  return orvex::PrintReport(qrPlat, parentWidget());
}

void TqrPlatForm::Preview() {
  SetJobTitle();
  // The owner's window is passed as parent, because this form itself is not shown.
  orvex::PreviewReport(qrPlat, parentWidget());
}

void TqrPlatForm::ExportPdf(const QString& fileName) {
  SetJobTitle();
  // The file name comes from the caller, so no parent window is passed for a dialog.
  orvex::ExportReportPdf(qrPlat, fileName);
}

namespace orvex {

bool PrintPaymentOrder(QWidget* owner, int copies) {
  // Must come before printing: the date and both sums are read through this pointer.
  PrintDataSet = Plat();
  const auto form = std::make_unique<TqrPlatForm>(owner);
  // Set after construction, because BuildForm sets Copies to 1.
  form->qrPlat.Copies = copies;
  return form->Print();
}

void PreviewPaymentOrder(QWidget* owner) {
  PrintDataSet = Plat();
  // The form can be a local object because Preview returns when the window closes. It is freed
  // then, which also removes it from the owner's children.
  const auto form = std::make_unique<TqrPlatForm>(owner);
  form->Preview();
}

}  // namespace orvex
