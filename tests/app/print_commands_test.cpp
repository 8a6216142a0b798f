// The register's print commands on a sample workspace: the reports made at
// start-up, print at once in NUM_CPP copies through the printer dialog when
// there is no printer, the preview of the current order, the ordinance
// preview with its selection, and a print-event error in the error box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPrinter>
#include <QTimer>

#include "app/umain.h"
#include "data/Udm.h"
#include "platform/db_fields.h"
#include "printing/ReportJobs.h"
#include "printing/ReportPreview.h"
#include "printing/uPrnPlat.h"
#include "printing/uQrplo.h"
#include "tests/app/app_fixture.h"
#include "tests/printing/pdf_probe.h"

namespace orvex::test {
namespace {

class PrintCommands : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ResetPrintHooks();
    PrintHooks().UseDefaultPrinter = [](QPrinter&) { return false; };
    PrintHooks().ChoosePrinter = [this](QPrinter& printer, QWidget*) {
      ++printerDialogs_;
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(Pdf());
      return true;
    };
  }
  void TearDown() override {
    ResetPrintHooks();
    AppTest::TearDown();
  }
  QString Pdf() const { return QString::fromStdString(Workspace() + "/printed.pdf"); }
  QString Number() const { return QString::fromStdString(dm->hdsPlat.FieldByName("NOMPL")->AsString()); }
  // Closes the preview the command shows, keeping its title and page words.
  void ClosePreviewWhenShown() {
    QTimer::singleShot(0, [this] {
      auto* preview = dynamic_cast<TReportPreview*>(QApplication::activeModalWidget());
      if (preview == nullptr) return;
      previewTitle_ = preview->windowTitle();
      preview->close();
    });
  }

  // The ordinances the filter of hdsPlO lets through.
  static int Ordinances() {
    int n = 0;
    for (dm->hdsPlO.First(); !dm->hdsPlO.Eof(); dm->hdsPlO.Next()) ++n;
    dm->hdsPlO.First();
    return n;
  }

  int printerDialogs_ = 0;
  QString previewTitle_;
};

TEST_F(PrintCommands, StartUpMakesBothReports) {
  ASSERT_NE(qrPlatForm, nullptr);
  ASSERT_NE(QRPlOrd, nullptr);
  EXPECT_EQ(qrPlatForm->windowTitle(), "Печать Платежного поручения");
  EXPECT_FALSE(qrPlatForm->isVisible());
}

TEST_F(PrintCommands, PrintWithoutAPrinterAsksWhereAndPrintsNumCppCopies) {
  dm->hdsSet.Edit();
  dm->hdsSet.FieldByName("NUM_CPP")->SetAsInteger(2);
  dm->hdsSet.Post();
  fPlat->cmLaserPrintPP->trigger();
  EXPECT_EQ(printerDialogs_, 1);
  EXPECT_TRUE(dialogs->Errors().empty());
  EXPECT_EQ(PdfPageCount(Pdf()), 2);
  EXPECT_EQ(WordsNamed(PdfWords(Pdf()), Number()).size(), 2u);
  EXPECT_EQ(PrintDataSet, &dm->hdsPlat);
}

TEST_F(PrintCommands, PreviewShowsTheCurrentOrder) {
  ClosePreviewWhenShown();
  fPlat->cmPreviewPP->trigger();
  EXPECT_EQ(previewTitle_, "Предварительный просмотр - Платежное поручение № " + Number());
  EXPECT_EQ(printerDialogs_, 0);
}

TEST_F(PrintCommands, OrdinancePreviewSelectsTheOrdersOrdinances) {
  dm->hdsPlat.Append();
  dm->hdsPlat.FieldByName("NOMPL")->SetAsString("808");
  dm->hdsPlat.Post();
  const int id = dm->hdsPlatID->AsInteger();
  ClosePreviewWhenShown();
  fPlat->cmPrintPlOrdClick();
  EXPECT_EQ(previewTitle_, "Предварительный просмотр - Платежный ордер № 808");
  ASSERT_EQ(Ordinances(), 1);  // one appended for the order without any
  EXPECT_EQ(dm->hdsPlOID->AsInteger(), id);
  ClosePreviewWhenShown();
  fPlat->cmPrintPlOrdClick();
  EXPECT_EQ(Ordinances(), 1);
}

TEST_F(PrintCommands, AnAmountThatCannotBeSpelledGoesToTheErrorBox) {
  dm->hdsPlat.Edit();
  dm->hdsPlat.FieldByName("SUMMA")->SetAsFloat(-5);
  dm->hdsPlat.Post();
  fPlat->cmLaserPrintPP->trigger();
  ASSERT_EQ(dialogs->Errors().size(), 1u);
  EXPECT_TRUE(dialogs->Errors()[0].contains("Cannot write the amount -5"))
      << dialogs->Errors()[0].toStdString();
  EXPECT_EQ(printerDialogs_, 0);
}

}  // namespace
}  // namespace orvex::test
