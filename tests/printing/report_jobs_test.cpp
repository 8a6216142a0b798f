// The print jobs and the preview window on a small report: print at once on
// the default printer or, with none, through the printer dialog, in the
// report's copies; an error in a print event before any output; the
// preview's PDF and print commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTimer>
#include <stdexcept>

#include "platform/widgets/DialogService.h"
#include "printing/FormFonts.h"
#include "printing/ReportJobs.h"
#include "printing/ReportPreview.h"
#include "tests/printing/pdf_probe.h"
#include "tests/support/test_support.h"

namespace orvex::test {
namespace {

// Runs the print, export and preview jobs on a report built in SetUp from one bold title and one
// horizontal rule. No real printer is needed: the tests replace functions in PrintHooks, which
// point the QPrinter at a PDF file or refuse. A print job asks UseDefaultPrinter first and
// ChoosePrinter when that returns false, and pdf_probe reads the result back. The hooks are shared
// and may capture the fixture, so they are reset before and after each test.
class ReportJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RegisterFormFonts());
    ResetPrintHooks();
    report_.Title = "Проба";
    report_.Page.LeftMargin = 20;
    report_.Page.TopMargin = 10;
    report_.TitleBand.Width = 180;
    report_.TitleBand.Height = 277;
    // The box counts from the band, whose corner is given by the margins 20 and 10, so the title
    // lands at 20 + 10 = 30 mm across and 10 + 20 = 30 mm down.
    auto& label = report_.TitleBand.Add<TReportLabel>("lTitle", TReportBox{10, 20, 50, 5}, "Заголовок");
    label.Font = TReportFont{"Arial", 12, true};
    report_.TitleBand.Add<TReportShape>("sRule", TReportBox{0, 30, 180, 1}, TReportShapeType::HorLine);
  }
  void TearDown() override { ResetPrintHooks(); }

  QString Pdf(const char* name) const { return QString::fromStdString(dir_.file(name)); }
  // The printer dialog, answered by choosing a PDF file.
  void DialogChoosesFile(const QString& file) {
    // The file name is captured by copy because the hook runs after this function has returned.
    // Returning true stands for an accepted dialog.
    PrintHooks().ChoosePrinter = [this, file](QPrinter& printer, QWidget*) {
      ++dialogs_;
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(file);
      return true;
    };
  }

  TempDir dir_;
  TReport report_;
  int dialogs_ = 0;
};

TEST_F(ReportJobs, WithoutAPrinterPrintOpensThePrinterDialogAndPrintsEveryCopy) {
  PrintHooks().UseDefaultPrinter = [](QPrinter&) { return false; };
  DialogChoosesFile(Pdf("copies.pdf"));
  report_.Copies = 3;
  ASSERT_TRUE(PrintReport(report_, nullptr));
  EXPECT_EQ(dialogs_, 1);
  // The copies are pages of one PDF, so the title has to occur three times as well.
  EXPECT_EQ(PdfPageCount(Pdf("copies.pdf")), 3);
  const auto title = WordsNamed(PdfWords(Pdf("copies.pdf")), "Заголовок");
  ASSERT_EQ(title.size(), 3u);
  EXPECT_NEAR(title[0].xMin, 30, 0.5);
  EXPECT_NEAR(title[0].yMin, 30, 0.5);
}

TEST_F(ReportJobs, TheDefaultPrinterPrintsWithoutAsking) {
  PrintHooks().UseDefaultPrinter = [this](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(Pdf("default.pdf"));
    // Checked inside the hook: the report's copies have to be set on the printer before the hook
    // is called.
    EXPECT_EQ(printer.copyCount(), 2);
    return true;
  };
  // Installed although it should stay unused, so that a dialog opened by mistake is counted.
  DialogChoosesFile(Pdf("dialog.pdf"));
  report_.Copies = 2;
  ASSERT_TRUE(PrintReport(report_, nullptr));
  EXPECT_EQ(dialogs_, 0);
  EXPECT_EQ(PdfPageCount(Pdf("default.pdf")), 2);
}

TEST_F(ReportJobs, CancellingThePrinterDialogPrintsNothing) {
  PrintHooks().UseDefaultPrinter = [](QPrinter&) { return false; };
  PrintHooks().ChoosePrinter = [](QPrinter&, QWidget*) { return false; };
  EXPECT_FALSE(PrintReport(report_, nullptr));
}

// The whole page is laid out before any output: a failing print event of a
// later element leaves no printer chosen and no file begun.
TEST_F(ReportJobs, AnErrorInAPrintEventEndsTheJobBeforeAnyOutput) {
  auto& late = report_.TitleBand.Add<TReportLabel>("lLate", TReportBox{10, 200, 50, 5}, "x");
  late.OnPrint = [](TReportCustomLabel&, QString&) { throw std::runtime_error("no amount"); };
  bool asked = false;
  // Both hooks assign and return true in one expression, so a call to either one shows in asked.
  PrintHooks().UseDefaultPrinter = [&](QPrinter&) { return asked = true; };
  PrintHooks().ChoosePrinter = [&](QPrinter&, QWidget*) { return asked = true; };
  // Print, export and preview meet the same failing event in turn, and the flag and the file are
  // checked once after the three.
  EXPECT_THROW(PrintReport(report_, nullptr), std::runtime_error);
  EXPECT_THROW(ExportReportPdf(report_, Pdf("never.pdf")), std::runtime_error);
  EXPECT_THROW(PreviewReport(report_, nullptr), std::runtime_error);
  EXPECT_FALSE(asked);
  EXPECT_FALSE(QFile::exists(Pdf("never.pdf")));
}

TEST_F(ReportJobs, PreviewZoomsSavesAPdfAndPrintsThroughTheDialog) {
  PrintHooks().UseDefaultPrinter = [](QPrinter&) { return false; };
  // The window gets a report that is already laid out, and the title, from which the suggested
  // file name is made.
  TReportPreview preview(report_.Prepare(), report_.Title);
  preview.resize(800, 900);
  preview.show();
  // Lets the shown window handle its pending events before its label and zoom are read.
  QApplication::processEvents();
  EXPECT_EQ(preview.findChild<QLabel*>("lPageInfo")->text(), "Стр. 1 из 1");

  const double before = preview.PreviewWidget()->zoomFactor();
  preview.actZoomInClick();
  EXPECT_GT(preview.PreviewWidget()->zoomFactor(), before);
  preview.actActualSizeClick();
  EXPECT_DOUBLE_EQ(preview.PreviewWidget()->zoomFactor(), 1.0);

  QString suggested;
  // Takes the place of the save dialog: it keeps the name it was offered and answers with a path
  // in the test's directory.
  PrintHooks().ChoosePdfFile = [&](QWidget*, const QString& name) {
    suggested = name;
    return Pdf("saved.pdf");
  };
  preview.actSavePdfClick();
  EXPECT_EQ(suggested, "Проба.pdf");
  EXPECT_EQ(WordsNamed(PdfWords(Pdf("saved.pdf")), "Заголовок").size(), 1u);

  DialogChoosesFile(Pdf("printed.pdf"));
  // The default printer was refused at the start of the test, so this has to open the dialog,
  // exactly once.
  preview.actPrintClick();
  EXPECT_EQ(dialogs_, 1);
  EXPECT_EQ(WordsNamed(PdfWords(Pdf("printed.pdf")), "Заголовок").size(), 1u);
}

TEST_F(ReportJobs, PreviewErrorsGoToTheErrorBox) {
  // Created before the failing save, so that the error is collected in Errors().
  ScriptedDialogs dialogs;
  TReportPreview preview(report_.Prepare(), report_.Title);
  // The directory does not exist, so the file cannot be written. The click has to turn that into
  // one message that names the path.
  PrintHooks().ChoosePdfFile = [this](QWidget*, const QString&) { return Pdf("no/such/dir/x.pdf"); };
  preview.actSavePdfClick();
  ASSERT_EQ(dialogs.Errors().size(), 1u);
  EXPECT_TRUE(dialogs.Errors()[0].contains("no/such/dir/x.pdf")) << dialogs.Errors()[0].toStdString();
}

TEST_F(ReportJobs, PreviewReturnsWhenTheWindowCloses) {
  // Queued before the call, because PreviewReport does not return until its window closes: the
  // timer fires in the window's own event loop and closes it from there. Queued afterwards, it
  // would not be reached.
  QTimer::singleShot(0, [] {
    if (QWidget* w = QApplication::activeModalWidget()) w->close();
  });
  PreviewReport(report_, nullptr);
  SUCCEED();
}

}  // namespace
}  // namespace orvex::test
