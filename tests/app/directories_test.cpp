// The two directory windows in the running program: created at start-up
// with the bank directory's folder from the settings, reached from the
// register's menu, and the bank look-ups of the register's New command.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTimer>

#include "app/umain.h"
#include "app/uset.h"
#include "data/Udm.h"
#include "payments/UEditPl.h"
#include "payments/UKli.h"
#include "payments/uSprBnk.h"
#include "platform/widgets/DBControls.h"
#include "tests/app/app_fixture.h"

namespace orvex::test {
namespace {

using DirectoriesTest = AppTest;

TEST_F(DirectoriesTest, StartUpCreatesBothWithTheSettingsFolder) {
  ASSERT_NE(fSprBnk, nullptr);
  ASSERT_NE(fKli, nullptr);
  EXPECT_EQ(fSprBnk->RkcPath, FSet->GetSetValuePath("RKCPATH"));
  EXPECT_EQ(fSprBnk->RkcPath, "BANK/");
  EXPECT_TRUE(dm->hdsKli.Active()) << "the client directory opens KLIENT.DBF when created";
  EXPECT_FALSE(fSprBnk->hdsBnk.Active()) << "the bank directory opens on first use";
}

TEST_F(DirectoriesTest, NewOrderTakesThePayerBankFromTheDirectory) {
  const std::string bik = FSet->GetSetValuePath("BIK");
  TField* ks = dm->hdsPlat.FieldByName("DBKS");
  TField* name = dm->hdsPlat.FieldByName("DBNAME");
  TField* payerBik = dm->hdsPlat.FieldByName("DBBIK");
  // The command shows the editor modally: the new order's bank fields are
  // read there, then Cancel drops the order.
  struct Seen {
    std::string bik, ks, name;
  };
  auto newOrder = [&] {
    Seen seen;
    QTimer::singleShot(0, [&] {
      seen = {payerBik->AsString(), ks->AsString(), name->AsString()};
      fEditPl->btnCancel->click();
    });
    fPlat->cmNewPP->trigger();
    return seen;
  };

  const Seen known = newOrder();
  ASSERT_TRUE(fSprBnk->SeekBIK(bik));
  EXPECT_EQ(known.ks, fSprBnk->hdsBnk.FieldByName("KSNP")->AsString());
  EXPECT_EQ(known.ks.size(), 20u);
  EXPECT_EQ(known.name, "АО \"БАНК ПРИМЕРНЫЙ\" г.МОСКВА");

  // A BIK the directory lacks gives neither another bank's account nor its name.
  FSet->hdsSet.Edit();
  FSet->hdsSet.FieldByName("BIK")->SetAsString("999999999");
  FSet->hdsSet.Post();
  const Seen unknown = newOrder();
  EXPECT_EQ(unknown.bik, "999999999");
  EXPECT_EQ(unknown.ks, "");
  EXPECT_EQ(unknown.name, "");
  EXPECT_TRUE(dialogs->Errors().empty());
}

TEST_F(DirectoriesTest, MenuCommandsShowTheDirectoriesModally) {
  bool bankShown = false;
  QTimer::singleShot(0, fSprBnk, [&] {
    bankShown = fSprBnk->isVisible() && fSprBnk->isModal();
    Shot(fSprBnk, "fSprBnk");
    fSprBnk->sbCancel->click();
  });
  fPlat->cmSprBnk->trigger();
  EXPECT_TRUE(bankShown);
  EXPECT_TRUE(fSprBnk->hdsBnk.Active());

  fKli->mINN->setEditText("7700000001");
  QString inn, bik;
  QTimer::singleShot(0, fKli, [&] {
    inn = fKli->mINN->currentText();
    bik = fKli->meBIK->MaskedText();
    Shot(fKli, "fKli");
    fKli->sbClose->click();
  });
  fPlat->cmSprKli->trigger();
  EXPECT_EQ(inn, "");
  EXPECT_EQ(bik.toStdString(), dm->hdsSet.FieldByName("BIK")->AsString());
  EXPECT_TRUE(dialogs->Errors().empty());
}

}  // namespace
}  // namespace orvex::test
