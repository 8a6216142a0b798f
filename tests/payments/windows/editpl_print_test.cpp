// "Печать" of the editor: the order is posted with its purpose and today's
// DATECR first, then printed at once, one copy, on the default printer.
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>

#include "platform/db_datetime.h"
#include "printing/ReportJobs.h"
#include "printing/uPrnPlat.h"
#include "tests/payments/windows/editor_fixture.h"

namespace orvex::test {
namespace {

// Runs the editor's print command into a PDF file through the global print hooks. The order's
// fields, the copy count read in the hook and the size of the file then show that posting and
// printing both took place.
class EditorPrint : public EditorTest {
 protected:
  // The hooks hold lambdas that refer to locals of the test body, so they are reset before the
  // rest of the teardown.
  void TearDown() override {
    ResetPrintHooks();
    EditorTest::TearDown();
  }
};

TEST_F(EditorPrint, PostsTheOrderThenPrintsOneCopy) {
  const std::string pdf = dir_.file("order.pdf");
  int copies = 0;
  PrintHooks().UseDefaultPrinter = [&](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    copies = printer.copyCount();
    return true;
  };
  PrintHooks().ChoosePrinter = [](QPrinter&, QWidget*) {
    ADD_FAILURE() << "no printer dialog";
    return false;
  };
  OpenOrder(9);
  // An old date, so finding today's shows that the command posted the order.
  SetField("DATECR", "01.01.2020");
  Control<QPlainTextEdit>("Dest")->setPlainText(QStringLiteral("Оплата типографских услуг"));
  Control<QPushButton>("cmPrint")->click();
  EXPECT_TRUE(dialogs_->Errors().empty());
  EXPECT_EQ(dm->hdsPlat.State(), TDataSetState::Browse);
  EXPECT_EQ(dm->hdsPlatDATECR->AsDateTime(), Today());
  // Only the beginning is compared, as another line follows the purpose.
  EXPECT_EQ(Field("DEST").rfind("Оплата типографских услуг\r\n", 0), 0u);
  EXPECT_EQ(PrintDataSet, &dm->hdsPlat);
  EXPECT_EQ(copies, 1);
  EXPECT_GT(ReadFile(pdf).size(), 1000u);
  EXPECT_TRUE(fEditPl->isVisible());
}

}  // namespace
}  // namespace orvex::test
