// The settings window, the about box and the splash window; each is also
// rendered (ORVEX_SHOTS_DIR) for review.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "app/Startup.h"
#include "app/uAbout.h"
#include "app/uTitle.h"
#include "app/umain.h"
#include "app/uset.h"
#include "data/Udm.h"
#include "payments/UEditPl.h"
#include "platform/widgets/DBControls.h"
#include "platform/widgets/DialogService.h"
#include "platform/widgets/QtText.h"
#include "tests/app/app_fixture.h"

namespace orvex::test {
namespace {

// These tests drive the live settings form, about box and splash window through clicks, key
// strokes and menu actions, then read the outcome from dataset states, field values and widget
// properties. The settings and about tests go through the global form pointers that AppTest
// prepares, while the splash test builds its own windows. Order matters within a test, since later
// steps rely on what earlier ones posted, showed or closed.
class SettingsTest : public AppTest {};

TEST_F(SettingsTest, ReadsFieldsAndStoresAChangedName) {
  EXPECT_TRUE(FSet->hdsSet.Active());
  EXPECT_EQ(FSet->GetSetValuePath("RKCPATH"), "BANK/");
  EXPECT_EQ(FSet->GetSetValuePath("DATEFORM"), "dd.mm.yyyy");
  EXPECT_EQ(FSet->windowTitle(), "Параметры программы");

  TDBEdit* name = Find<TDBEdit>(FSet, "edNAMEKLI");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(FromQ(name->text()), FSet->GetSetValuePath("NAMEKLI"));
  FSet->show();
  name->setFocus();
  // With the old name selected, the typed keys replace it; otherwise both texts would mix and the
  // exact comparison after the post would fail.
  name->selectAll();
  QTest::keyClicks(name, "Novaya firma");
  EXPECT_EQ(FSet->hdsSet.State(), TDataSetState::Edit);
  // Closing by the title bar leaves the edit; "Выход" posts it.
  FSet->close();
  EXPECT_EQ(FSet->hdsSet.State(), TDataSetState::Edit);
  FSet->show();
  FSet->cmClose->click();
  EXPECT_EQ(FSet->hdsSet.State(), TDataSetState::Browse);
  EXPECT_FALSE(FSet->isVisible());
  EXPECT_EQ(FSet->GetSetValuePath("NAMEKLI"), "Novaya firma");

  // The command shows the editor modally; "ОК" confirms the order.
  QTimer::singleShot(0, [] { fEditPl->btnOK->click(); });
  // The click has to be queued before this call, because trigger() does not return while the modal
  // editor is open and the editor's own event loop is what runs the timer.
  fPlat->cmNewPP->trigger();
  EXPECT_EQ(dm->hdsPlat.FieldByName("DNAME")->AsString(), "Novaya firma");

  // A check box writes its logical field.
  TDBCheckBox* head = Find<TDBCheckBox>(FSet, "cbDATEHEAD");
  ASSERT_NE(head, nullptr);
  const bool was = head->isChecked();
  head->click();
  // Read before cmCloseClick runs, so the click alone must have changed the field.
  EXPECT_EQ(FSet->hdsSet.FieldByName("DATEHEAD")->AsBoolean(), !was);
  FSet->cmCloseClick();
  EXPECT_TRUE(dialogs->Errors().empty());
}

TEST_F(SettingsTest, ExitStaysCentred) {
  FSet->show();
  for (int width : {591, 800, 420}) {
    FSet->resize(width, 477);
    QApplication::processEvents();
    // The expected place comes from the width the form really took, and integer division drops an
    // odd pixel: a button 100 wide in a form 591 wide would sit at 245.
    EXPECT_EQ(FSet->cmClose->x(), (FSet->width() - FSet->cmClose->width()) / 2) << width;
  }
  FSet->resize(591, 477);
  QApplication::processEvents();
  Shot(FSet, "settings");
  FSet->hide();
}

TEST_F(SettingsTest, AboutBoxIsOneAndReadsThePageBesideTheProgram) {
  ASSERT_EQ(fAbout, nullptr);
  fPlat->miGuidesAbout->trigger();
  ASSERT_NE(fAbout, nullptr);
  TfAbout* first = fAbout;
  fPlat->miGuidesAbout->trigger();
  EXPECT_EQ(fAbout, first) << "a second command brings the same box forward";
  EXPECT_EQ(first->windowTitle(), "О программе");
  EXPECT_EQ(first->size(), QSize(877, 590));
  // The page is looked for beside the executable, not in the workspace.
  EXPECT_EQ(first->wbAbout->source().toLocalFile(), ExecutableDirectory() + "DATA/About/Index.htm");
  // Were both directories the same, the check above could not tell which one the page path was
  // built from.
  EXPECT_NE(ExecutableDirectory(), QString::fromStdString(std::filesystem::current_path().string() + "/"));
  if (QFile::exists(AboutPagePath())) {
    EXPECT_TRUE(first->wbAbout->toPlainText().contains("Orvex"));
    EXPECT_TRUE(first->wbAbout->toPlainText().contains("LGPL"));
  }
  QApplication::processEvents();
  Shot(first, "about");
  first->close();
  QApplication::processEvents();
  // Deferred deletions are not carried out by processEvents outside a running event loop, so they
  // are sent explicitly; after this, first dangles and only fAbout may be examined.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(fAbout, nullptr) << "the box frees itself on close";
}

TEST(Splash, OnePictureFullyOpaqueGaugeFull) {
  std::set<int> pictures;
  for (int start = 0; start < 12; ++start) {
    TfTitle title;
    title.show();
    int visible = 0;
    for (QLabel* image : title.imTitleImage) visible += image->isVisible() ? 1 : 0;
    EXPECT_EQ(visible, 1);
    EXPECT_EQ(title.imTitleImage[static_cast<std::size_t>(title.ShownPicture())]->isVisible(), true);
    pictures.insert(title.ShownPicture());
    if (start == 0) {
      // The window starts about half opaque, 127 of 255, and ShowProgress takes it to full.
      EXPECT_EQ(title.OpacityValue(), 127);
      title.ShowProgress();
      EXPECT_EQ(title.OpacityValue(), 255);
      EXPECT_EQ(title.ggApplicationLoad->value(), 100);
      EXPECT_EQ(title.size(), QSize(522, 521));
      EXPECT_EQ(title.imLogo->pixmap().size(), QSize(512, 84));
      EXPECT_EQ(title.imTitleImage[0]->pixmap().size(), QSize(512, 384));
      const QImage shot = title.grab().toImage();
      if (const char* dir = std::getenv("ORVEX_SHOTS_DIR")) {
        shot.save(QString::fromLocal8Bit(dir) + "/splash.png");
        // The index counts from 0 and the file names from 1, giving title1.png to title5.png.
        for (int n = 0; n < 5; ++n)
          TitlePicture(n).save(QString::fromLocal8Bit(dir) + QString("/title%1.png").arg(n + 1));
      }
    }
    QTest::qWait(2);
  }
  // The set keeps each index once, so twelve starts with the same picture would leave a size of 1.
  EXPECT_GT(pictures.size(), 1u) << "successive starts vary";
}

// Qt appends a display name, once one is set, to every window title (the
// register would read "Платежные поручения  v. 5.1.0.2 - [...] — Платежные
// поручения"); unset, the display name is the application's name.
TEST(Application, NamesItselfWithoutSuffixingTheWindowTitles) {
  // The application name is shared by the whole process, so it is kept here and put back at the
  // end for later tests.
  const QString testName = QApplication::applicationName();
  NameApplication();
  EXPECT_EQ(QApplication::applicationName(), "orvex");
  EXPECT_EQ(QApplication::applicationDisplayName(), QApplication::applicationName()) << "no display name set";
  EXPECT_EQ(DialogService::DefaultCaption(), "Платежные поручения");
  DialogService::SetDefaultCaption(QString());
  QApplication::setApplicationName(testName);
}

}  // namespace
}  // namespace orvex::test
