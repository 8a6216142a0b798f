// Template of the payment ordinance 0401066. Positions are millimetres from
// the top left corner of the title band, which stands 20 mm from the paper's
// left edge and 10 mm from its top (margins: top 10, bottom 10, left 20,
// right 10).
#include "printing/uQrplo.h"

#include <functional>
#include <iterator>

#include "data/Udm.h"
#include "printing/FormTexts.h"
#include "printing/ReportJobs.h"

// Builds the payment ordinance form and fills it from two record sets: the order itself from
// hdsPlat and the details of the partial payment from hdsPlO. The object is itself the report that
// is printed, previewed or exported. Its constructor first places texts and lines from the tables,
// then ties print handlers to labels by name; at print time the handlers replace the design
// captions with field texts. Print, Preview and ExportPdf each refresh the job title from the
// current order before handing the report over.
TQRPlOrd* QRPlOrd = nullptr;

namespace {

using orvex::TFormBox;
using orvex::TFormFont;
using orvex::TFormShape;
using orvex::TFormText;
using orvex::TReportShapeType;

using namespace orvex::form_table;

// name, left, top, width, height, font, box, design caption (for the
// ordinance's own elements the caption names their field of hdsPlO)
const TFormText kTexts[] = {
    {"QRLabel43", 165.6, 2.9, 13.2, 4.0, K8, Auto, "0401066"},
    {"N8Status_S", 173.8, 15.1, 4.5, 4.2, D9, Auto, "N8Status_S"},
    {"QRLabel1", 1.1, 15.9, 50.5, 5.3, T12, Auto, "ПЛАТЕЖНЫЙ ОРДЕР №"},
    {"NOMPL", 52.4, 15.9, 15.6, 5.3, T12, Auto, "NOMPL"},
    {"DatePl", 90.8, 16.5, 30.2, 4.6, D9, FixedCentred, "DatePl"},
    {"QRLabel2", 102.7, 21.2, 7.1, 4.5, C8, Auto, "Дата"},
    {"QRLabel6", 141.6, 21.2, 17.7, 4.5, C8, Auto, "Вид платежа"},
    {"SummaStr", 21.8, 30.9, 158.8, 9.3, D9, Fixed, "SummaStr"},
    {"QRLabel4", 0.8, 31.0, 9.5, 4.5, C8, Auto, "Сумма"},
    {"QRLabel5", 0.8, 35.5, 13.5, 4.5, C8, Auto, "прописью"},
    {"QRLabel9", 101.9, 40.7, 9.5, 4.5, C8, Auto, "Сумма"},
    {"Summa", 116.9, 40.7, 11.9, 4.5, D9, Auto, "Summa"},
    {"QRLabel7", 0.8, 41.0, 6.3, 4.0, C8, Auto, "ИНН"},
    {"DINN", 9.3, 41.0, 7.4, 4.2, D9, Auto, "DINN"},
    {"QRLabel3", 52.1, 41.0, 5.8, 4.0, C8, Auto, "КПП"},
    {"DKPP", 60.1, 41.0, 8.7, 4.2, D9, Auto, "DKPP"},
    {"DName", 0.9, 45.9, 99.4, 10.6, D9, Fixed, "DName"},
    {"QRLabel10", 101.9, 51.1, 7.9, 4.5, C8, Auto, "Сч №"},
    {"DCOUNT", 116.9, 51.1, 13.0, 4.5, D9, Auto, "DCOUNT"},
    {"QRLabel8", 0.8, 56.6, 16.7, 4.0, C8, Auto, "Плательщик"},
    {"DBNAME", 0.9, 60.9, 99.4, 11.0, D9, Fixed, "DBNAME"},
    {"QRLabel11", 101.9, 60.9, 6.3, 4.5, C8, Auto, "БИК"},
    {"DBBIK", 116.9, 60.9, 9.5, 4.5, D9, Auto, "DBBIK"},
    {"QRLabel12", 101.9, 66.1, 7.9, 4.5, C8, Auto, "Сч №"},
    {"DBKS", 116.9, 66.1, 8.7, 4.5, D9, Auto, "DBKS"},
    {"QRLabel13", 0.8, 72.0, 25.1, 4.0, C8, Auto, "Банк плательщика"},
    {"KBNAME", 0.9, 76.1, 99.4, 11.0, D9, Fixed, "KBNAME"},
    {"QRLabel15", 101.9, 76.2, 6.3, 4.5, C8, Auto, "БИК"},
    {"KBBIK", 116.9, 76.2, 9.5, 4.5, D9, Auto, "KBBIK"},
    {"QRLabel16", 101.9, 81.2, 7.9, 4.5, C8, Auto, "Сч №"},
    {"KBKS", 116.9, 81.2, 8.7, 4.5, D9, Auto, "KBKS"},
    {"QRLabel14", 0.8, 86.8, 23.3, 4.0, C8, Auto, "Банк получателя"},
    {"QRLabel17", 0.8, 91.0, 6.3, 4.0, C8, Auto, "ИНН"},
    {"KINN", 8.5, 91.0, 7.4, 4.2, D9, Auto, "KINN"},
    {"QRLabel25", 51.9, 91.0, 5.8, 4.0, C8, Auto, "КПП"},
    {"KKPP", 60.1, 91.0, 8.7, 4.2, D9, Auto, "KKPP"},
    {"QRLabel18", 101.9, 91.0, 7.9, 4.5, C8, Auto, "Сч №"},
    {"KCOUNT", 116.9, 91.0, 13.0, 4.5, D9, Auto, "KCOUNT"},
    {"KName", 0.9, 95.9, 99.4, 11.0, D9, Fixed, "KName"},
    {"QRLabel21", 101.9, 101.1, 10.1, 4.2, C8, Auto, "Вид оп."},
    {"VID", 116.9, 101.1, 5.3, 4.5, D9, Auto, "VID"},
    {"QRLabel24", 137.8, 102.1, 15.1, 4.2, C8, Auto, "Очер. плат"},
    {"SHIFT", 156.6, 102.1, 8.7, 4.5, D9, Auto, "SHIFT"},
    {"QRLabel22", 101.9, 106.1, 9.8, 4.2, C8, Auto, "Наз пл."},
    {"QRLabel45", 0.8, 106.9, 16.4, 4.0, C8, Auto, "Получатель"},
    {"QRLabel26", 138.9, 109.8, 12.7, 4.2, C8, Auto, "Рез. поле"},
    {"QRLabel46", 101.9, 110.9, 5.3, 4.2, C8, Auto, "Код"},
    {"QRLabel27", 3.2, 111.1, 14.0, 4.0, C8, Auto, "№ ч.плат."},
    {"QRLabel28", 21.7, 111.1, 22.2, 4.0, C8, Auto, "Шифр плат. док."},
    {"QRLabel29", 48.9, 111.1, 17.7, 4.0, C8, Auto, "№ плат. док."},
    {"QRLabel49", 74.9, 111.1, 21.2, 4.0, C8, Auto, "Дата плат. док."},
    {"NomPPl", 4.0, 115.6, 13.5, 4.2, D9, Auto, "NOMPPL"},
    {"KodPlD", 27.0, 115.6, 13.0, 4.2, D9, Auto, "KODPLD"},
    {"NomPlD", 51.6, 115.6, 13.5, 4.2, D9, Auto, "NOMPLD"},
    {"DatePlD", 78.8, 115.6, 14.3, 4.2, D9, Auto, "DATEPLD"},
    {"QRLabel47", 101.9, 115.9, 9.5, 4.0, C8, Auto, "Сумма"},
    {"SummaOst", 116.9, 115.9, 18.3, 4.5, D9, Auto, "SummaOst"},
    {"QRLabel48", 101.9, 119.6, 9.8, 4.0, C8, Auto, "ост.пл."},
    {"QRLabel20", 0.8, 120.9, 31.2, 4.0, C8, Auto, "Содержание операции:"},
    {"SodOp", 34.7, 120.9, 10.3, 4.2, D9, Auto, "SodOp"},
    {"N1KBK", 1.3, 125.7, 10.6, 4.2, D9, Auto, "N1KBK"},
    {"N2OKATO", 46.8, 125.7, 15.1, 4.2, D9, Auto, "N2OKATO"},
    {"N3Osn_Pl", 76.5, 125.7, 15.1, 4.2, D9, Auto, "N3Osn_Pl"},
    {"N4Nal_Per", 87.0, 125.7, 16.1, 4.2, D9, Auto, "N4Nal_Per"},
    {"N5Nom_ND", 112.4, 125.7, 17.2, 4.2, D9, Auto, "N5Nom_ND"},
    {"N6Data_ND", 146.8, 125.7, 17.2, 4.2, D9, Auto, "N6Data_ND"},
    {"N7Tip_Pl", 172.0, 125.7, 13.5, 4.2, D9, Auto, "N7Tip_Pl"},
    {"QRLabel19", 0.8, 131.0, 28.6, 4.0, C8, Auto, "Назначение платежа"},
    {"QRLabel23", 138.1, 131.0, 20.6, 4.2, C8, Auto, "Отметки банка"},
    {"Dest", 0.9, 134.7, 114.7, 29.5, D9, Fixed, "Dest"},
};

// Short names for the shape table, kept in an unnamed namespace so that they do not clash with the
// same letters in another form's source.
constexpr TReportShapeType H = TReportShapeType::HorLine;
// Line ends depend on each other. The vertical at left 100.1 starts at 40.6 and is 84.9 long, so
// it ends at 125.5, inside the box of the horizontal line that spans 125.0 to 126.0. Moving that
// row means changing both.
constexpr TReportShapeType V = TReportShapeType::VertLine;
constexpr TReportShapeType R = TReportShapeType::Rectangle;

// shape, left, top, width, height
const TFormShape kShapes[] = {
    {R, 164.5, 2.2, 15.4, 5.3},   {R, 172.6, 13.7, 7.1, 7.1},   {H, 88.4, 20.0, 35.0, 1.1},
    {H, 132.5, 20.0, 35.0, 1.1},  {V, 20.1, 30.4, 1.1, 9.9},    {H, 0.0, 40.0, 180.0, 1.0},
    {V, 50.1, 40.6, 1.1, 4.9},    {V, 100.1, 40.6, 1.1, 84.9},  {V, 115.1, 40.6, 1.1, 84.9},
    {H, 0.0, 45.0, 100.5, 1.1},   {H, 100.5, 50.1, 79.6, 1.1},  {H, 0.0, 60.0, 115.5, 1.1},
    {H, 100.5, 65.0, 15.0, 1.1},  {H, 0.0, 75.0, 180.0, 1.0},   {H, 100.5, 80.0, 15.0, 1.1},
    {H, 0.0, 90.0, 115.5, 1.1},   {V, 50.1, 90.6, 1.1, 4.9},    {H, 0.0, 95.0, 100.5, 1.1},
    {H, 100.5, 100.1, 79.6, 1.1}, {V, 134.9, 100.5, 1.1, 15.0}, {V, 155.0, 100.5, 1.1, 15.0},
    {H, 100.5, 105.0, 15.0, 1.1}, {H, 135.6, 107.6, 19.8, 1.1}, {H, 0.0, 110.0, 115.5, 1.1},
    {V, 20.1, 110.7, 1.1, 9.7},   {V, 45.0, 110.7, 1.1, 9.7},   {V, 69.9, 110.7, 1.1, 9.7},
    {H, 100.5, 115.1, 79.6, 1.1}, {H, 0.0, 120.0, 100.5, 1.0},  {H, 0.0, 125.0, 180.0, 1.0},
    {V, 45.0, 125.5, 1.1, 5.1},   {V, 75.0, 125.5, 1.1, 5.1},   {V, 85.1, 125.5, 1.1, 5.1},
    {V, 110.0, 125.5, 1.1, 5.1},  {V, 145.1, 125.5, 1.1, 5.1},  {V, 170.0, 125.5, 1.1, 5.1},
    {H, 0.0, 130.0, 180.0, 1.0},  {V, 115.1, 130.5, 1.1, 35.1},
};

// The payment order's record set, or null while there is no data module. It is looked up again at
// each call, so handlers follow the module that exists when they run.
TDataSet* Plat() {
  return dm != nullptr ? &dm->hdsPlat : nullptr;
}
// The ordinance's own record set, with the same rule for null. Keeping the two apart matters
// because the handlers below differ mainly in which one they read.
TDataSet* Ordinance() {
  return dm != nullptr ? &dm->hdsPlO : nullptr;
}

}  // namespace

// The order is fixed: the handlers are attached to labels that BuildForm puts on the band.
TQRPlOrd::TQRPlOrd() {
  BuildForm();
  ConnectPrintEvents();
}

void TQRPlOrd::BuildForm() {
  // A starting value; SetJobTitle puts the order's number into it for each job.
  Title = QStringLiteral("Платежный ордер");
  // The vertical measures fill A4 exactly: 10 + 277 + 10 = 297 mm. A larger margin needs a lower
  // band.
  Page.TopMargin = 10;
  Page.BottomMargin = 10;
  // Table positions count from this margin, so the form code at left 165.6 stands 185.6 mm from
  // the paper's edge.
  Page.LeftMargin = 20;
  Page.RightMargin = 10;
  Font = {"Courier New", 10, false};
  Copies = 1;
  // The rightmost lines end at 180.1 mm (100.5 + 79.6), so they stay within this width.
  TitleBand.Width = 180.2;
  TitleBand.Height = 277.0;
  orvex::AddFormTexts(TitleBand, kTexts, std::size(kTexts));
  // The kind of payment is a data label bound to VIDPL of the order.
  auto& kind = TitleBand.Add<orvex::TReportDBText>(QStringLiteral("VidPl"),
                                                   orvex::TReportBox{145.8, 16.7, 9.3, 4.5}, Plat(), "VIDPL");
  // Not a table row, so the font and box are given here. The design box has its middle at 150.45
  // mm (145.8 + 9.3 / 2), the same as the caption QRLabel6 below it (141.6 + 17.7 / 2), so a
  // centred text stands over its caption.
  kind.Font = orvex::FormFont(TFormFont::Data);
  orvex::ApplyFormBox(kind, TFormBox::AutoCentred);
  orvex::AddFormShapes(TitleBand, kShapes, std::size(kShapes), QStringLiteral("QRShape"));
}

void TQRPlOrd::ConnectPrintEvents() {
  using Handler = void (TQRPlOrd::*)(orvex::TReportCustomLabel&, QString&);
  // Ties elements to handlers, and so to a record set: HDSPLATFieldPrint reads the order by
  // element name, QRLabelPrint reads the ordinance by design caption. An element moved to the
  // wrong one would look for its field in the other record set. Each name must be that of a label
  // on the band, because the loop below uses the result of Label without a test. VidPl comes from
  // BuildForm, not from the table.
  const struct {
    const char* element;
    Handler handler;
  } events[] = {
      {"N8Status_S", &TQRPlOrd::HDSPLATFieldPrint},
      {"NOMPL", &TQRPlOrd::HDSPLATFieldPrint},
      {"DINN", &TQRPlOrd::HDSPLATFieldPrint},
      {"DKPP", &TQRPlOrd::HDSPLATFieldPrint},
      {"DName", &TQRPlOrd::HDSPLATFieldPrint},
      {"DCOUNT", &TQRPlOrd::HDSPLATFieldPrint},
      {"DBNAME", &TQRPlOrd::HDSPLATFieldPrint},
      {"DBBIK", &TQRPlOrd::HDSPLATFieldPrint},
      {"DBKS", &TQRPlOrd::HDSPLATFieldPrint},
      {"KBNAME", &TQRPlOrd::HDSPLATFieldPrint},
      {"KBBIK", &TQRPlOrd::HDSPLATFieldPrint},
      {"KBKS", &TQRPlOrd::HDSPLATFieldPrint},
      {"KINN", &TQRPlOrd::HDSPLATFieldPrint},
      {"KKPP", &TQRPlOrd::HDSPLATFieldPrint},
      {"KCOUNT", &TQRPlOrd::HDSPLATFieldPrint},
      {"KName", &TQRPlOrd::HDSPLATFieldPrint},
      {"VID", &TQRPlOrd::HDSPLATFieldPrint},
      {"SHIFT", &TQRPlOrd::HDSPLATFieldPrint},
      {"N1KBK", &TQRPlOrd::HDSPLATFieldPrint},
      {"N2OKATO", &TQRPlOrd::HDSPLATFieldPrint},
      {"N3Osn_Pl", &TQRPlOrd::HDSPLATFieldPrint},
      {"N4Nal_Per", &TQRPlOrd::HDSPLATFieldPrint},
      {"N5Nom_ND", &TQRPlOrd::HDSPLATFieldPrint},
      {"N6Data_ND", &TQRPlOrd::HDSPLATFieldPrint},
      {"N7Tip_Pl", &TQRPlOrd::HDSPLATFieldPrint},
      {"Dest", &TQRPlOrd::HDSPLATFieldPrint},
      {"NomPPl", &TQRPlOrd::QRLabelPrint},
      {"KodPlD", &TQRPlOrd::QRLabelPrint},
      {"NomPlD", &TQRPlOrd::QRLabelPrint},
      {"DatePlD", &TQRPlOrd::QRLabelPrint},
      {"SodOp", &TQRPlOrd::QRLabelPrint},
      {"DatePl", &TQRPlOrd::DatePlPrint},
      {"Summa", &TQRPlOrd::SummaPrint},
      {"SummaStr", &TQRPlOrd::SummaStrPrint},
      {"SummaOst", &TQRPlOrd::SummaOstPrint},
      {"VidPl", &TQRPlOrd::VidPlPrint},
  };
  // The bound handlers hold a plain pointer to this object, so it has to live as long as its
  // report is being laid out.
  for (const auto& e : events)
    Label(QString::fromLatin1(e.element))->OnPrint = std::bind_front(e.handler, this);
}

orvex::TReportCustomLabel* TQRPlOrd::Label(const QString& name) const {
  // Null for a name that is not found and also for an element that is not a label, such as a
  // shape.
  return dynamic_cast<orvex::TReportCustomLabel*>(TitleBand.Find(name));
}

// Payment order field by the element's name. Unlike the payment order form,
// fields 104 to 110 print whether or not an originator status is set.
void TQRPlOrd::HDSPLATFieldPrint(orvex::TReportCustomLabel& sender, QString& value) {
  // The name goes to the lookup as it is written in the table, so KBNAME reads the field KBNAME.
  // Renaming the element changes the field it prints; changing its caption does not.
  value = orvex::FieldText(Plat(), sender.Name.toStdString());
}

// Ordinance field by the element's design caption.
void TQRPlOrd::QRLabelPrint(orvex::TReportCustomLabel& sender, QString& value) {
  // The caption belongs to TReportLabel, while the event passes the more general type, hence the
  // cast; a sender of another type prints as empty. NomPPl, for example, reads the field NOMPPL.
  // The result goes to value and the caption is left alone, so a second print finds the same field
  // name.
  const auto* label = dynamic_cast<const orvex::TReportLabel*>(&sender);
  value = label != nullptr ? orvex::FieldText(Ordinance(), label->Caption.toStdString()) : QString();
}

// Always in words: the setting DATEHEAD does not apply to this form.
void TQRPlOrd::DatePlPrint(orvex::TReportCustomLabel&, QString& value) {
  // Read straight from the order's record set, so this form does not depend on PrintDataSet. A
  // missing date prints as empty.
  const auto day = orvex::FieldDate(Plat(), "DATEPL");
  value = day ? orvex::DateText(*day, true) : QString();
}

void TQRPlOrd::SummaPrint(orvex::TReportCustomLabel&, QString& value) {
  const auto amount = orvex::FieldNumber(Plat(), "SUMMA");
  // A missing sum prints as empty. A sum of zero is still a value and goes to AmountWithDash.
  value = amount ? orvex::AmountWithDash(*amount) : QString();
}

void TQRPlOrd::SummaStrPrint(orvex::TReportCustomLabel&, QString& value) {
  // The same field as in SummaPrint, so the sum in words matches the one in figures.
  const auto amount = orvex::FieldNumber(Plat(), "SUMMA");
  value = amount ? orvex::AmountInWords(*amount) : QString();
}

void TQRPlOrd::SummaOstPrint(orvex::TReportCustomLabel&, QString& value) {
  // The sum that remains comes from the ordinance, not from the order, and has a formatter of its
  // own. If the field has no value, the place stays empty.
  const auto amount = orvex::FieldNumber(Ordinance(), "SUMMAOST");
  value = amount ? orvex::RemainingAmountText(*amount) : QString();
}

void TQRPlOrd::VidPlPrint(orvex::TReportCustomLabel&, QString& value) {
  // This label is bound to VIDPL, so value arrives with the field's text and is replaced only when
  // it is blank. Trimming serves the test alone: a text that is not blank prints with its spaces
  // kept.
  if (value.trimmed().isEmpty()) value = QStringLiteral("почтой");
}

void TQRPlOrd::SetJobTitle() {
  // The number is trimmed for the title: "7 " gives a title ending in "№ 7". With no number the
  // plain title is used, so the number of an earlier job does not stay behind.
  const QString number = orvex::FieldText(Plat(), "NOMPL").trimmed();
  Title =
      number.isEmpty() ? QStringLiteral("Платежный ордер") : QStringLiteral("Платежный ордер № ") + number;
}

void TQRPlOrd::Preview(QWidget* parent) {
  // Comes first because the title is part of the report that is handed over; otherwise the job
  // would carry the title of an earlier order.
  SetJobTitle();
  orvex::PreviewReport(*this, parent);
}

bool TQRPlOrd::Print(QWidget* parent) {
  SetJobTitle();
  // Copies is passed along inside the report; it is 1 from BuildForm unless the caller has changed
  // it.
  return orvex::PrintReport(*this, parent);
}

// Takes no parent window, unlike Print and Preview, since the caller has already chosen the file.
void TQRPlOrd::ExportPdf(const QString& fileName) {
  SetJobTitle();
  orvex::ExportReportPdf(*this, fileName);
}
