// The editor's look-ups and write-back: clients by INN (found, not found,
// added), the client and bank directories, banks by BIK, the payer and
// recipient written into KLIENT.DBF on OK, Cancel of a new order, and the
// control-key markers.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "payments/UKli.h"
#include "payments/uSprBnk.h"
#include "platform/db_datetime.h"
#include "tests/payments/windows/editor_fixture.h"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;

// Drives the editor through its controls, then checks the current order with Field and the client
// table with ClientsOf. A look-up starts from an INN or BIK typed with TypeInto and followed by
// Enter or Down, or from a directory button whose dialog AnswerModal closes. SetField puts a value
// straight into the order and so prepares a case without running a look-up. The write-back tests
// press btnOK and count client records before and after it. Where the focus lands is part of the
// behaviour, so most look-ups end with a check of it.
class EditorLookup : public EditorTest {
 protected:
  QLineEdit* Edit(const char* name) { return Control<QLineEdit>(name); }
  // Selecting everything first makes the typed text replace the old value. No Enter is sent and
  // the focus stays in the edit, so the look-up runs only when the caller sends its key.
  void TypeInto(const char* name, const QString& text) {
    QLineEdit* e = Edit(name);
    Focus(e);
    e->selectAll();
    Type(e, text);
  }
  // The client of that INN (exactly), or an empty NAME when there is none.
  struct Client {
    // Number of records with exactly that INN. With more than one, the strings below are those of
    // the last match.
    int count = 0;
    std::string name, bik, account, kpp;
  };
  // Walks the whole table and leaves it at its end, so nothing after a call may count on the
  // current client record. The INN is compared as a whole: asking for 771234567 does not count
  // 7712345671.
  Client ClientsOf(const std::string& inn) {
    Client c;
    TCorvaneDataSet& k = dm->hdsKli;
    if (!k.Active()) k.Open();
    for (k.First(); !k.Eof(); k.Next()) {
      if (k.FieldByName("INN")->AsString() != inn) continue;
      ++c.count;
      c.name = k.FieldByName("NAME")->AsString();
      c.bik = k.FieldByName("BIK")->AsString();
      c.account = k.FieldByName("COUNT")->AsString();
      c.kpp = k.FieldByName("KPP")->AsString();
    }
    return c;
  }
};

// Enter in the payer's INN copies the client including its BIK, and the bank's name and
// correspondent account follow from that BIK.
TEST_F(EditorLookup, PayerFoundByInnIsCopiedWithItsBank) {
  OpenNewOrder();
  TypeInto("Dinn", QStringLiteral("7712345671"));
  Enter(Edit("Dinn"));
  EXPECT_EQ(Field("DINN"), "7712345671");
  EXPECT_EQ(Field("DCOUNT"), "40702810300000000101");
  EXPECT_EQ(Field("DNAME"), "ООО \"Ромашка\"");
  EXPECT_EQ(Field("DBBIK"), "044525917");
  EXPECT_EQ(Field("DKPP"), "771201001");
  EXPECT_EQ(Field("DBNAME"), "ПАО \"СТОЛИЧНЫЙ КРЕДИТ\" г.МОСКВА");
  EXPECT_EQ(Field("DBKS"), "30101810200000000917");
  EXPECT_EQ(Focused()->objectName(), QStringLiteral("DBBIK"));
  // A known INN must not raise the question about adding a client.
  EXPECT_TRUE(dialogs_->shown.empty());
}

TEST_F(EditorLookup, RecipientFoundByInnLeavesItsBankAndMovesToTheKbkWhenEnabled) {
  OpenNewOrder();
  // This client's own bank has another BIK, 044030911, so an unchanged field shows that the
  // recipient's look-up leaves the bank alone.
  SetField("KBBIK", "044525955");
  TypeInto("KINN", QStringLiteral("7801123455"));
  Enter(Edit("KINN"));
  EXPECT_EQ(Field("KCOUNT"), "40702810100000000202");
  EXPECT_EQ(Field("KNAME"), "АО \"Стройдеталь\"");
  EXPECT_EQ(Field("KKPP"), "780101001");
  EXPECT_EQ(Field("KBBIK"), "044525955");                      // the BIK is not copied
  EXPECT_EQ(Focused()->objectName(), QStringLiteral("KINN"));  // the tax block is off

  // The command also writes its own recipient into the order, so the name checked below can only
  // come from the second look-up.
  fEditPl->bENPClick();  // any status switches the block on
  dialogs_->shown.clear();
  TypeInto("KINN", QStringLiteral("7712345671"));
  Enter(Edit("KINN"));
  EXPECT_EQ(Field("KNAME"), "ООО \"Ромашка\"");
  EXPECT_EQ(Focused()->objectName(), QStringLiteral("dbKBK"));
}

// The same INN is entered twice, first answered No and then Yes. Because No adds nothing, the
// second round has to ask again.
TEST_F(EditorLookup, UnknownInnAsksAndAddsOnlyOnYes) {
  OpenNewOrder();
  const int before = ClientCount();
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    // The answer is queued before Enter, as the question comes up while that key is being handled.
    dialogs_->confirmAnswers.push_back(yes);
    TypeInto("KINN", QStringLiteral("5001234567"));
    Enter(Edit("KINN"));
    ASSERT_FALSE(dialogs_->shown.empty());
    EXPECT_EQ(dialogs_->shown.back().kind, ShownDialog::Kind::Confirm);
    EXPECT_EQ(dialogs_->shown.back().text,
              QStringLiteral("Клиент с ИНН:5001234567 не найден\r\nДобавить нового клиента?"));
    EXPECT_EQ(ClientCount(), before + (yes ? 1 : 0));
    EXPECT_EQ(Focused()->objectName(), QStringLiteral("KINN"));
  }
  const Client added = ClientsOf("5001234567");
  EXPECT_EQ(added.count, 1);
  // The added record carries the INN, while name and account stay blank.
  EXPECT_EQ(added.name, "");
  EXPECT_EQ(added.account, "");
}

// Covers a BIK that is found and one that is not, on both sides of the order. Found, the focus
// moves on from KBBIK to KINN and from DBBIK to KBBIK; not found, it stays.
TEST_F(EditorLookup, BankByBikFillsNameAndCorrespondentAccount) {
  OpenNewOrder();
  TypeInto("KBBIK", QStringLiteral("044525955"));
  Enter(Edit("KBBIK"));
  EXPECT_EQ(Field("KBNAME"), "АО \"ПОДМОСКОВНЫЙ\" рп.ДУБРОВИЦЫ");
  EXPECT_EQ(Field("KBKS"), "30101810000000000955");
  EXPECT_EQ(Focused()->objectName(), QStringLiteral("KINN"));

  // An unknown BIK: silently nothing.
  TypeInto("DBBIK", QStringLiteral("049999999"));
  // Read after the typing and before Enter, so the comparison covers the effect of Enter alone.
  const std::string name = Field("DBNAME");
  Enter(Edit("DBBIK"));
  EXPECT_EQ(Field("DBNAME"), name);
  EXPECT_EQ(Focused()->objectName(), QStringLiteral("DBBIK"));
  EXPECT_TRUE(dialogs_->shown.empty());
  // The payer's bank goes on to the recipient's bank.
  TypeInto("DBBIK", QStringLiteral("044030911"));
  Enter(Edit("DBBIK"));
  EXPECT_EQ(Field("DBNAME"), "АО \"НЕВСКИЙ РАСЧЕТНЫЙ БАНК\" г.САНКТ-ПЕТЕРБУРГ");
  EXPECT_EQ(Focused()->objectName(), QStringLiteral("KBBIK"));
}

TEST_F(EditorLookup, BankDirectoryButtonTakesTheChosenBankOnOkOnly) {
  OpenNewOrder();
  SetField("KBBIK", "046577922");
  // The click is handed over as a callable because the directory opens during it and has to be
  // answered there; false cancels it.
  AnswerModal(false, [&] { Control<QPushButton>("bSeleKBBik")->click(); });
  // SetField alone fills no bank name, so an empty name means the cancelled directory wrote
  // nothing.
  EXPECT_EQ(Field("KBNAME"), "");
  // The directory opens on the order's bank; OK takes it.
  AnswerModal(true, [&] { Control<QPushButton>("bSeleKBBik")->click(); });
  EXPECT_EQ(Field("KBBIK"), "046577922");
  EXPECT_EQ(Field("KBKS"), "30101810100000000922");
  EXPECT_EQ(Field("KBNAME"), "ООО \"УРАЛЬСКИЙ ТРАСТ\" г.ЕКАТЕРИНБУРГ");
  // The payer's BIK is not in the directory: it stays where it stands,
  // and OK takes that bank.
  fSprBnk->SeekBIK("045004933");
  SetField("DBBIK", "049999999");
  AnswerModal(true, [&] { Control<QPushButton>("bSeleDBik")->click(); });
  EXPECT_EQ(Field("DBBIK"), "045004933");
  EXPECT_EQ(Field("DBNAME"), "АО \"СИБИРСКИЙ ПРОМБАНК\" г.НОВОСИБИРСК");
}

// Takes the client from the directory by Down and by the button, with OK and with Cancel.
TEST_F(EditorLookup, ClientDirectoryButtonsAndDownKey) {
  OpenNewOrder();
  // Down in the recipient's INN: the directory searched for the typed INN.
  TypeInto("KINN", QStringLiteral("6670123457"));
  AnswerModal(true, [&] { Key(Edit("KINN"), Qt::Key_Down); });
  // The directory's own search box shows the INN it was opened with.
  EXPECT_EQ(fKli->mINN->currentText(), QStringLiteral("6670123457"));
  EXPECT_EQ(Field("KNAME"), "ООО \"Уральские самоцветы\"");
  EXPECT_EQ(Field("KCOUNT"), "40702810500000000303");
  EXPECT_EQ(Focused()->objectName(), QStringLiteral("KBBIK"));
  // Cancelled: nothing copied, back in the INN.
  TypeInto("Dinn", QStringLiteral("7801123455"));
  const std::string payer = Field("DNAME");
  // The cancelled search leaves 7801123455 in the payer's INN, and the button below then takes the
  // client of that INN.
  AnswerModal(false, [&] { Key(Edit("Dinn"), Qt::Key_Down); });
  EXPECT_EQ(Field("DNAME"), payer);
  EXPECT_EQ(Focused()->objectName(), QStringLiteral("Dinn"));
  // The payer's button copies the client and looks its bank up.
  AnswerModal(true, [&] { Control<QPushButton>("bSeleDC")->click(); });
  EXPECT_EQ(Field("DNAME"), "АО \"Стройдеталь\"");
  EXPECT_EQ(Field("DBNAME"), "АО \"НЕВСКИЙ РАСЧЕТНЫЙ БАНК\" г.САНКТ-ПЕТЕРБУРГ");
  EXPECT_EQ(Focused()->objectName(), QStringLiteral("DBBIK"));
}

// The new order is given an account and no INN; the chosen client then supplies INN and name, and
// the focus returns to the account.
TEST_F(EditorLookup, AccountButtonFindsTheClientByAccount) {
  OpenNewOrder();
  SetField("KCOUNT", "40702810000000001234");
  AnswerModal(true, [&] { Control<QPushButton>("bSeleKC")->click(); });
  EXPECT_EQ(Field("KINN"), "7701991232");
  EXPECT_EQ(Field("KNAME"), "ООО \"Северный ветер\"");
  EXPECT_EQ(Focused()->objectName(), QStringLiteral("KCOUNT"));
}

// OK writes both sides into the client table with the INN as the key: an unknown INN adds a
// record, a known one has its record updated. Here the recipient is new and the payer known, so
// the table grows by one.
TEST_F(EditorLookup, OkWritesRecipientAndPayerIntoTheClientDirectory) {
  OpenNewOrder();
  SetField("KINN", "7705556667");
  SetField("KNAME", "ООО \"Новый получатель\"");
  SetField("KCOUNT", "40702810000000009999");
  SetField("KBBIK", "044525917");
  SetField("KKPP", "770501001");
  SetField("DINN", "7701991232");
  SetField("DNAME", "ООО \"Северный ветер\" (новое имя)");
  SetField("DCOUNT", "40702810000000001234");
  SetField("DBBIK", "044525901");
  SetField("DKPP", "770101001");
  const int before = ClientCount();
  Control<QPushButton>("btnOK")->click();
  EXPECT_FALSE(fEditPl->isVisible());
  EXPECT_EQ(ClientCount(), before + 1);  // the recipient is new, the payer is known
  Client r = ClientsOf("7705556667");
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(r.name, "ООО \"Новый получатель\"");
  EXPECT_EQ(r.bik, "044525917");
  EXPECT_EQ(r.account, "40702810000000009999");
  EXPECT_EQ(r.kpp, "770501001");
  EXPECT_EQ(ClientsOf("7701991232").name, "ООО \"Северный ветер\" (новое имя)");
  EXPECT_EQ(dm->hdsPlat.State(), TDataSetState::Browse);
  // Posting stamps the order with today's date.
  EXPECT_EQ(dm->hdsPlatDATECR->AsDateTime(), Today());

  // The same order again with another name: the same client record.
  ShowEditor();
  SetField("KNAME", "ООО \"Новый получатель-2\"");
  Control<QPushButton>("btnOK")->click();
  // The second OK finds the record the first one added and renames it, so the count does not grow
  // again.
  EXPECT_EQ(ClientCount(), before + 1);
  r = ClientsOf("7705556667");
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(r.name, "ООО \"Новый получатель-2\"");
}

// Each row but the accepted ones breaks one length: an INN of 8, an account of 19 or a BIK of 8
// keeps the recipient out, while INNs of 9 and 12 go in.
TEST_F(EditorLookup, OnlyASideWithFullIdentifiersGoesIntoTheDirectory) {
  struct Case {
    const char* inn;
    const char* account;
    const char* bik;
    // Whether the recipient is expected in the client table after OK.
    bool written;
  };
  const Case cases[] = {
      {"77055566", "40702810000000009999", "044525917", false},     // INN of 8
      {"770555666", "40702810000000009999", "044525917", true},     // INN of 9
      {"770555667788", "40702810000000009999", "044525917", true},  // INN of 12
      {"7705556669", "4070281000000000999", "044525917", false},    // account of 19
      {"7705556660", "40702810000000009999", "04452591", false},    // BIK of 8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inn);
    OpenNewOrder();
    SetField("KINN", c.inn);
    SetField("KCOUNT", c.account);
    SetField("KBBIK", c.bik);
    SetField("KNAME", "Получатель");
    // The payer is decided on its own: a full new payer is written each time.
    SetField("DINN", std::string("66") + std::string(c.inn).substr(0, 8));
    SetField("DCOUNT", "40702810000000008888");
    SetField("DBBIK", "044525901");
    Control<QPushButton>("btnOK")->click();
    // The order is accepted and the window closes even when the recipient is not written.
    ASSERT_FALSE(fEditPl->isVisible());
    // The exact comparison matters here: 770555666 from the second round is the beginning of
    // 7705556669 and 7705556660, which must count zero.
    EXPECT_EQ(ClientsOf(c.inn).count, c.written ? 1 : 0);
    // All the INNs begin with 77055566, so the payer is 6677055566 in every round. Later rounds
    // must find that record and not add another, which keeps the count at 1.
    EXPECT_EQ(ClientsOf(std::string("66") + std::string(c.inn).substr(0, 8)).count, 1);
  }
}

TEST_F(EditorLookup, AShorterInnNeverOverwritesTheClientItBegins) {
  OpenNewOrder();
  SetField("KINN", "771234567");  // the beginning of 7712345671
  SetField("KCOUNT", "40702810000000007777");
  SetField("KBBIK", "044525917");
  SetField("KNAME", "Другой получатель");
  // Nine digits are enough for the write-back. A search that accepted a partial match would stop
  // at 7712345671 and overwrite its name; the full comparison adds a record of its own instead.
  Control<QPushButton>("btnOK")->click();
  EXPECT_EQ(ClientsOf("7712345671").name, "ООО \"Ромашка\"");
  EXPECT_EQ(ClientsOf("771234567").count, 1);
}

TEST_F(EditorLookup, CancelOnANewOrderLeavesTheOrderFilesByteForByte) {
  const fs::path data = workspace_ / "DATA";
  const char* files[] = {"plat.dbf", "plat.CDX", "plat.fpt"};
  std::vector<std::string> before;
  // The contents are taken before the new order is opened, so even a record added and removed
  // again would show.
  for (const char* f : files) before.push_back(ReadFile((data / f).string()));
  const int records = dm->hdsPlat.RecordCount();

  OpenNewOrder();
  TypeInto("NomPl", QStringLiteral("777"));
  Enter(Edit("NomPl"));
  TypeInto("Summa", QStringLiteral("1220"));
  Enter(Edit("Summa"));
  // A known INN, so the look-up fills the recipient without a question.
  TypeInto("KINN", QStringLiteral("7712345671"));
  Enter(Edit("KINN"));
  Control<QToolButton>("bNDS22")->click();
  Focus(Control<QWidget>("Dest"));
  Type(Control<QWidget>("Dest"), QStringLiteral("Оплата"));
  Control<QPushButton>("btnCancel")->click();

  EXPECT_FALSE(fEditPl->isVisible());
  EXPECT_EQ(dm->hdsPlat.State(), TDataSetState::Browse);
  EXPECT_EQ(dm->hdsPlat.RecordCount(), records);
  for (std::size_t i = 0; i < std::size(files); ++i) {
    // Compared inside EXPECT_TRUE so that a failure prints the file name and not the binary
    // contents.
    EXPECT_TRUE(ReadFile((data / files[i]).string()) == before[i]) << files[i];
  }
}

// The marker depends on account and BIK together, so a change to either one must check the pair
// again.
TEST_F(EditorLookup, MarkersFollowTheControlKeyButNeverTheTreasury) {
  OpenOrder(2);
  auto* debit = Control<QLabel>("ChkDebet");
  auto* credit = Control<QLabel>("ChkKREDT");
  EXPECT_FALSE(debit->isVisibleTo(fEditPl));
  EXPECT_FALSE(credit->isVisibleTo(fEditPl));
  // A wrong key digit typed into the recipient's account.
  TypeInto("KCOUNT", QStringLiteral("40702810900000000202"));
  // Leaving the edit passes the typed account to the order and runs the check.
  Focus(Edit("KKPP"));
  EXPECT_TRUE(credit->isVisibleTo(fEditPl));
  // The tip gives the account in groups with the digit that would fit: 9 was typed in the ninth
  // place and 1 is shown.
  EXPECT_EQ(Edit("KCOUNT")->toolTip(),
            QStringLiteral("Ошибка контрольного разряда \n40702.810.1.0000.0000202"));
  // Another bank code makes the payer's account wrong.
  SetField("DBBIK", "044525917");
  EXPECT_TRUE(debit->isVisibleTo(fEditPl));
  SetField("DBBIK", "044525901");
  EXPECT_FALSE(debit->isVisibleTo(fEditPl));
  // The tip goes away together with the marker.
  EXPECT_EQ(Edit("DCount")->toolTip(), QString());
  // A Treasury account is never marked.
  SetField("KCOUNT", "03100643000000018500");
  SetField("KBBIK", "017003983");
  EXPECT_FALSE(credit->isVisibleTo(fEditPl));
}

}  // namespace
}  // namespace orvex::test
