// orvex-print run as a program on a workspace, without a display: the PDFs
// it writes read back with poppler-utils, its choice of the order, and its
// exit statuses.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include "tests/printing/form_check.h"
#include "tests/printing/print_fixture.h"

namespace orvex::test {
namespace {

// Runs the print tool as a child process on a workspace the fixture has filled, and judges it by
// exit status, output streams and the PDF it leaves. Tests add orders and settings first, then
// call Run, which collects the outcome in a ToolRun. The tests tell three statuses apart: 0 for
// success, 1 for a well-formed request that cannot be met, and 2 for a bad command line. Printed
// text is looked up at the positions in the form layout tables.
struct ToolRun {
  int status = -1;
  QString out;
  QString err;
};

class OrvexPrintTool : public PrintWorkspace {
 protected:
  // Runs the tool with no display and no platform chosen, and a
  // configuration directory of its own.
  ToolRun Run(QStringList args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A platform or display inherited from the test run could hide that the tool fails to start
    // without one.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    // Keeps the settings of the user running the tests from changing the result.
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(dir_.file("config")));
    process.setProcessEnvironment(env);
    process.start(QString::fromStdString(BinaryDir() + "/tools/orvex-print"), args);
    EXPECT_TRUE(process.waitForFinished(60000));
    // An exit code means something only after a normal exit, so a crash becomes -1, which no
    // expected status matches.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
  }
  QString Workspace() const { return QString::fromStdString(workspace_.string()); }
};

TEST_F(OrvexPrintTool, WritesTheOrderAndTheOrdinanceAsTheWorkstationPrintsThem) {
  AddOrder(FullOrder());
  // Relies on the order just added being the current record of the set.
  const int id = module_->hdsPlatID->AsInteger();
  AddOrdinance({{"NOMPPL", "2"}, {"SUMMAOST", "1234.5"}, {"SODOP", "Остаток"}});
  // With this setting the order's date prints as "05 Января 2003"; the next test leaves it out and
  // gets the form "06.01.2003".
  SetSetting("DATEHEAD", "T");

  const ToolRun order = Run({Workspace(), "--number", "154", "--pdf", PdfPath("order.pdf")});
  ASSERT_EQ(order.status, 0) << order.err.toStdString();
  EXPECT_TRUE(order.out.contains("payment order 154")) << order.out.toStdString();
  EXPECT_TRUE(order.err.isEmpty()) << order.err.toStdString();
  ExpectTextsAtPlaces(PdfWords(PdfPath("order.pdf")), kOrderTexts, kOrderBandLeft, kOrderBandTop,
                      {{"QRLabel30", "0401060"},
                       {"QRDBText9", "154"},
                       {"DatePl", "05 Января 2003"},
                       {"Summa", "1234-50"},
                       {"DCount", "40702810900000001234"},
                       {"N1KBK", "18210101011011000110"},
                       {"DEST", "Налог на прибыль за 4 квартал 2002 г."}});
  // Embedded fonts keep the page the same on a machine that lacks them.
  for (const QString& row : PdfFontRows(PdfPath("order.pdf")))
    EXPECT_TRUE(row.contains(" yes ")) << "not embedded: " << row.toStdString();

  const ToolRun ordinance =
      Run({Workspace(), "--order", QString::number(id), "--ordinance", "--pdf", PdfPath("ordinance.pdf")});
  ASSERT_EQ(ordinance.status, 0) << ordinance.err.toStdString();
  const auto words = PdfWords(PdfPath("ordinance.pdf"));
  ExpectTextsAtPlaces(words, kOrdinanceTexts, kOrdinanceBandLeft, kOrdinanceBandTop,
                      {{"QRLabel43", "0401066"}, {"NOMPL", "154"}, {"NomPPl", "2"}, {"SodOp", "Остаток"}});
  const FormTextBox& rest = BoxOf(kOrdinanceTexts, "SummaOst");
  // ExpectTextsAtPlaces accepts a longer line that starts with the text; here the whole line must
  // be 1234-50, from the stored 1234.5.
  EXPECT_EQ(LineAt(words, rest.left + kOrdinanceBandLeft, rest.top + kOrdinanceBandTop).text, "1234-50");
}

TEST_F(OrvexPrintTool, ADateChoosesAmongOrdersOfOneNumber) {
  FieldValues first = FullOrder(), second = FullOrder();
  first["NOMPL"] = second["NOMPL"] = "7";
  second["DATEPL"] = "06.01.2003";
  second["SUMMA"] = "99";
  AddOrder(first);
  AddOrder(second);

  // Two orders share the number, so the tool must refuse, point to --date and write no file
  // instead of picking one.
  const ToolRun both = Run({Workspace(), "--number", "7", "--pdf", PdfPath("x.pdf")});
  EXPECT_EQ(both.status, 1);
  EXPECT_TRUE(both.err.contains("2 payment orders with number 7")) << both.err.toStdString();
  EXPECT_TRUE(both.err.contains("--date")) << both.err.toStdString();
  EXPECT_FALSE(QFile::exists(PdfPath("x.pdf")));

  const ToolRun one = Run({Workspace(), "--number", "7", "--date", "06.01.2003", "--pdf", PdfPath("x.pdf")});
  ASSERT_EQ(one.status, 0) << one.err.toStdString();
  // The amount 99 prints as 99-00 and belongs only to the second order, which proves the date made
  // the choice.
  ExpectTextsAtPlaces(PdfWords(PdfPath("x.pdf")), kOrderTexts, kOrderBandLeft, kOrderBandTop,
                      {{"Summa", "99-00"}, {"DatePl", "06.01.2003"}});
}

TEST_F(OrvexPrintTool, FailsClearlyAndKeepsAnExistingFile) {
  FieldValues order = FullOrder();
  // This order is found, but its amount has no wording, so the failure comes from printing and not
  // from the search.
  order["SUMMA"] = "-5";
  AddOrder(order);
  QFile existing(PdfPath("old.pdf"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("kept");
  existing.close();

  const struct {
    QStringList args;
    const char* message;
  } cases[] = {
      {{"--number", "154"}, "Cannot write the amount -5 in words"},
      {{"--number", "999"}, "no payment order with number 999"},
      {{"--order", "4711", "--date", "05.01.2003"}, "no payment order with ID 4711 of 05.01.2003"},
  };
  for (const auto& c : cases) {
    const ToolRun run = Run(QStringList{Workspace()} + c.args + QStringList{"--pdf", PdfPath("old.pdf")});
    EXPECT_EQ(run.status, 1) << c.message;
    EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
    // Opened anew after each run, so the contents come from the start of the file as the tool left
    // it.
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), "kept");
    existing.close();
  }
  // The command line is well formed, so a missing directory gives status 1 and not the usage
  // status 2.
  const ToolRun noWorkspace = Run({PdfPath("nowhere"), "--order", "1", "--pdf", PdfPath("n.pdf")});
  EXPECT_EQ(noWorkspace.status, 1);
  EXPECT_TRUE(noWorkspace.err.contains("no such directory")) << noWorkspace.err.toStdString();
}

TEST_F(OrvexPrintTool, RefusesBadUsage) {
  const QString ws = Workspace(), out = PdfPath("u.pdf");
  // 31.02.2003 has the right form but is no real day; 2003-01-05 is a real day in the wrong form.
  // Both must be refused.
  const QStringList cases[] = {
      {},
      {ws, "--pdf", out},
      {ws, "--order", "1"},
      {ws, "--order", "1", "--number", "2", "--pdf", out},
      {ws, "--order", "one", "--pdf", out},
      {ws, "--number", "1", "--date", "31.02.2003", "--pdf", out},
      {ws, "--number", "1", "--date", "2003-01-05", "--pdf", out},
      {ws, "--number", "1", "--pdf", out, "--copies", "2"},
      {ws, ws, "--number", "1", "--pdf", out},
      {ws, "--number"},
  };
  for (const QStringList& args : cases) {
    const ToolRun run = Run(args);
    EXPECT_EQ(run.status, 2) << args.join(' ').toStdString();
    EXPECT_TRUE(run.err.contains("usage: orvex-print")) << args.join(' ').toStdString();
  }
  // Checked once after the loop, as the refused runs that name a PDF share this path.
  EXPECT_FALSE(QFile::exists(out));
  // Help that was asked for goes to standard output with status 0; after a mistake the usage goes
  // to standard error.
  const ToolRun help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.startsWith("usage: orvex-print"));
}

}  // namespace
}  // namespace orvex::test
