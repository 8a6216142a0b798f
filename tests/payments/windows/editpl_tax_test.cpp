// The tax block of the editor and its keyboard: the originator status
// switch, the Enter chain, the guidance on entering fields 107-109, the
// tax-period dialog, adding a code with Insert, the context menus, the
// digits-only KBK edit and the single tax payment (ЕНП).
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "payments/OrderRules.h"
#include "platform/db_datetime.h"
#include "platform/widgets/DBControls.h"
#include "platform/widgets/QtText.h"
#include "tests/payments/windows/editor_fixture.h"

namespace orvex::test {
namespace {

// Order fields of the tax block that the status switches together; N8STATUS_S is left out because
// it is the switch itself. The tests change the status, basis or code through the combos, or with
// SetField where the way in does not matter, and then read these fields back. Guidance and dialogs
// start when a control gains the focus, so the tests leave a control before entering it again.
// Scripted answers have to be queued before the step that asks for them.
const char* const kSeven[] = {"N1KBK",    "N2OKATO",   "N3OSN_PL", "N4NAL_PER",
                              "N5NOM_ND", "N6DATA_ND", "N7TIP_PL"};

class EditorTax : public EditorTest {
 protected:
  TDBLookupCombo* Combo(const char* name) { return Control<TDBLookupCombo>(name); }
  // Chooses the list entry of that code as a click in the drop-down does.
  void Choose(const char* comboName, const QString& code) {
    TDBLookupCombo* c = Combo(comboName);
    Focus(c);
    // Walks the entries until one matches and leaves that one selected; without a match the test
    // fails.
    for (int i = 0; i < c->count(); ++i) {
      c->setCurrentIndex(i);
      // An entry reads as the code, two blanks and the description. The blanks belong to the
      // match: code 0 must not stop at an entry that begins with 01.
      if (FromQ(c->currentText()).rfind(FromQ(code) + "  ", 0) == 0 || c->currentText() == code) {
        // QComboBox sends activated only for a choice by the user, not for setCurrentIndex, so the
        // signal is raised by hand.
        emit c->activated(i);
        return;
      }
    }
    ADD_FAILURE() << "no code " << FromQ(code);
  }
  // Counts the enabled controls of the block. They may only change together, so a mixed state
  // fails the test and returns false.
  bool BlockEnabled() {
    const char* names[] = {"dbKBK", "dbOKATO", "dbOsnPl", "dbNal_per", "dbNomerND", "dbDataND", "dbTipPl"};
    int enabled = 0;
    for (const char* n : names) enabled += Control<QWidget>(n)->isEnabled();
    EXPECT_TRUE(enabled == 0 || enabled == 7) << enabled;
    return enabled == 7;
  }
  // Only the prompts that ask for a text, in the order shown; questions and messages are left out.
  std::vector<ShownDialog> Inputs() const {
    std::vector<ShownDialog> r;
    for (const ShownDialog& d : dialogs_->shown) {
      if (d.kind == ShownDialog::Kind::Input) r.push_back(d);
    }
    return r;
  }
};

// A real status enables the block and sets its fields to 0, while the entry 0 disables it and
// empties them. Leaving the status control is a separate path with milder rules.
TEST_F(EditorTax, StatusSwitchFillsOrClearsTheBlock) {
  OpenOrder(1);
  // Real values beforehand show that the switch overwrites them and does not merely fill empty
  // fields.
  SetField("N3OSN_PL", "ТП");
  SetField("N2OKATO", "45379000");
  Choose("dbStatus_s", QStringLiteral("02"));
  EXPECT_TRUE(BlockEnabled());
  for (const char* f : kSeven) EXPECT_EQ(Field(f), "0") << f;  // whatever they held
  EXPECT_EQ(Field("N8STATUS_S"), "02");

  Choose("dbStatus_s", QStringLiteral("0"));
  EXPECT_FALSE(BlockEnabled());
  for (const char* f : kSeven) EXPECT_EQ(Field(f), "") << f;
  // The entry 0 stands for no status and is stored as an empty field.
  EXPECT_EQ(Field("N8STATUS_S"), "");
  // The plain KBK edit is not part of the switch and stays enabled.
  EXPECT_TRUE(Control<QWidget>("DBEdit1")->isEnabled());

  // Leaving the status with a real status only switches on; with none it
  // clears what was typed into the block.
  Choose("dbStatus_s", QStringLiteral("01"));
  SetField("N2OKATO", "45379000");
  Focus(Control<QWidget>("Dinn"));
  EXPECT_TRUE(BlockEnabled());
  EXPECT_EQ(Field("N2OKATO"), "45379000");
  Focus(Combo("dbStatus_s"));
  Key(Combo("dbStatus_s"), Qt::Key_Delete);
  EXPECT_FALSE(BlockEnabled());
  EXPECT_EQ(Field("N2OKATO"), "");
  // Written straight into the order while the block is off, to show that leaving the status
  // without a value clears it.
  SetField("N2OKATO", "45379000");
  Focus(Control<QWidget>("Dinn"));
  EXPECT_EQ(Field("N2OKATO"), "");
}

// Opening only enables or disables the controls. Filling the fields as a change of status does
// would replace the stored KBK with 0.
TEST_F(EditorTax, OpeningAnOrderSetsTheBlockFromItsStatusWithoutChangingFields) {
  OpenOrder(3);  // an ЕНП order
  EXPECT_TRUE(BlockEnabled());
  EXPECT_EQ(Field("N1KBK"), "18201061201010000510");
  EXPECT_EQ(Field("N2OKATO"), "0");
  fEditPl->hide();
  OpenOrder(1);
  // The same window is used again, so the block left on by the previous order has to be switched
  // off here.
  EXPECT_FALSE(BlockEnabled());
}

TEST_F(EditorTax, EnterMovesAlongTheForm) {
  OpenOrder(3);
  SetField("N3OSN_PL", "ТР");  // 107 shows a message only, no dialog
  struct Step {
    const char* from;
    const char* to;
  };
  // The pairs are independent, since each round sets its own starting focus, and they do not form
  // one unbroken chain: the step from Dinn to dbKBK is not among them.
  const Step steps[] = {{"NomPl", "DatePl"},      {"DatePl", "Summa"},        {"Summa", "dbStatus_s"},
                        {"dbStatus_s", "Dinn"},   {"dbKBK", "dbOKATO"},       {"dbOKATO", "dbOsnPl"},
                        {"dbOsnPl", "dbNal_per"}, {"dbNal_per", "dbNomerND"}, {"dbNomerND", "dbDataND"},
                        {"dbDataND", "dbTipPl"},  {"dbTipPl", "Dest"},        {"Dest", "VO"},
                        {"VO", "SHIFT"},          {"SHIFT", "dbDATE"}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.from);
    QWidget* from = Control<QWidget>(s.from);
    Focus(from);
    Enter(from);
    EXPECT_EQ(Focused()->objectName(), QString::fromLatin1(s.to));
  }
  // The keypad's Enter is Enter too.
  Focus(Control<QWidget>("NomPl"));
  // Qt reports the keypad's key as Key_Enter and the main one as Key_Return, so the handler has to
  // know both.
  Key(Control<QWidget>("NomPl"), Qt::Key_Enter, QStringLiteral("\r"), Qt::KeypadModifier);
  EXPECT_EQ(Focused()->objectName(), QStringLiteral("DatePl"));
  // Controls without a step keep the focus.
  for (const char* name : {"DKPP", "DCount", "KKPP", "dbDATE", "NDS"}) {
    QWidget* w = Control<QWidget>(name);
    Focus(w);
    Enter(w);
    EXPECT_EQ(Focused(), w) << name;
  }
  // None of the Enters so far may have pressed OK.
  EXPECT_TRUE(fEditPl->isVisible());
  // Enter in the kind of payment presses OK.
  auto* vidPl = Control<QComboBox>("VidPl");
  Focus(vidPl);
  vidPl->lineEdit()->selectAll();
  Type(vidPl->lineEdit(), QStringLiteral("Почтой"));
  // Sent to the combo's inner line edit, which is where the typing goes.
  Enter(vidPl->lineEdit());
  EXPECT_FALSE(fEditPl->isVisible());
  EXPECT_EQ(Field("VIDPL"), "Почтой");
  EXPECT_EQ(dm->hdsPlat.State(), TDataSetState::Browse);
}

TEST_F(EditorTax, AFieldValueThatIsNoDateKeepsTheFocus) {
  OpenOrder(1);
  auto* date = Control<QLineEdit>("DatePl");
  Focus(date);
  date->selectAll();
  Type(date, QStringLiteral("31.02.x"));
  Enter(date);
  // The bad date holds the focus, and the error comes up once, not a second time for the attempt
  // to leave.
  EXPECT_EQ(Focused(), date);
  EXPECT_EQ(dialogs_->Errors().size(), 1u);
}

// Records the field a guidance message found when it was shown.
class FieldAtMessage : public ScriptedDialogs {
 public:
  // Name of the order field to read; while it is null nothing is recorded.
  const char* field = nullptr;
  std::vector<std::string> values;
  void Information(const QString& caption, const QString& text, QMessageBox::StandardButton button) override {
    // The value is read before the message is passed on, so it tells whether the editor changes
    // the field before or after the message.
    if (field) values.push_back(dm->hdsPlat.FieldByName(field)->AsString());
    ScriptedDialogs::Information(caption, text, button);
  }
};

// Entering 107, 108 or 109 shows guidance chosen by the basis and may set the field to 0. Every
// row starts with x in the field, so a value left alone can be told from one that was set.
TEST_F(EditorTax, EnteringFieldsGuidesByTheBasis) {
  struct Case {
    const char* basis;
    const char* control;
    const char* field;
    const char* message;    // its beginning; "" for none
    const char* value;      // the field afterwards; null: unchanged ("x")
    const char* atMessage;  // the field when the message showed
  };
  // For ЗД in dbDataND the field is still x at the message and 0 afterwards, so it is set after
  // the message. For АП in dbNal_per it is already 0 when the message shows.
  const Case cases[] = {
      {"ТП", "dbDataND", "N6DATA_ND", "Введите в показатель (\"Дата НД\") дату декларации", nullptr, "x"},
      {"ЗД", "dbDataND", "N6DATA_ND", "В случае добровольного погашения задолженности", "0", "x"},
      {"ОТ", "dbDataND", "N6DATA_ND", "Введите в показатель (\"Дата НД\") дату решения о отсрочке.", nullptr,
       "x"},
      {"АР", "dbDataND", "N6DATA_ND", "Введите в показатель (\"Дата НД\") дату вынесения", nullptr, "x"},
      {"ПБ", "dbDataND", "N6DATA_ND", "", nullptr, nullptr},
      {"ЗД", "dbNomerND", "N5NOM_ND", "При уплате текущих платежей (\"ТП\")", "0", "x"},
      {"ТП", "dbNomerND", "N5NOM_ND", "При уплате текущих платежей (\"ТП\")", "0", "x"},
      {"АП", "dbNomerND", "N5NOM_ND", "Введите в показатель (\"Номер НД\") номер атка проверки.", nullptr,
       "x"},
      {"ТР", "dbNomerND", "N5NOM_ND", "Введите в показатель (\"Номер НД\") номер требовния", nullptr, "x"},
      {"АП", "dbNal_per", "N4NAL_PER", "Если платеж осуществляется с целью погашения", "0", "0"},
      {"АР", "dbNal_per", "N4NAL_PER", "Если платеж осуществляется с целью погашения", "0", "0"},
      {"РС", "dbNal_per", "N4NAL_PER", "Введите в показатель (\"Налогового периода\") дату уплаты части",
       nullptr, "x"},
  };
  OpenOrder(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.basis) + " " + c.control);
    // The fixture's dialogs give way to the recorder for this round. Until they are created again
    // dialogs_ is null, so the checks read the local object and must not call Inputs.
    dialogs_.reset();
    FieldAtMessage dialogs;
    dialogs.field = c.field;
    SetField("N3OSN_PL", c.basis);
    SetField(c.field, "x");
    // Successive rows often use the same control, and entering counts only if the focus was
    // elsewhere before.
    Focus(Control<QWidget>("Dest"));
    Focus(Control<QWidget>(c.control));
    const auto shown = dialogs.Informations();
    if (*c.message == '\0') {
      EXPECT_TRUE(dialogs.shown.empty());
    } else {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_TRUE(shown[0].startsWith(QString::fromUtf8(c.message))) << FromQ(shown[0]);
      EXPECT_EQ(dialogs.values.at(0), c.atMessage);
    }
    // A null value in the table means that the field keeps its x.
    EXPECT_EQ(Field(c.field), c.value ? c.value : "x");
    dialogs_ = std::make_unique<ScriptedDialogs>();
  }
}

// The period is put together from the type, a two-digit number and the year, each asked for in
// turn; the yearly type skips the number and writes 00.
TEST_F(EditorTax, TaxPeriodDialogComposesThePeriod) {
  const DateParts today = DecodeDate(Today());
  // The expected defaults come from today's date, so the cases do not depend on the day of the
  // run.
  char month[8], year[8];
  std::snprintf(month, sizeof month, "%02d", today.month);
  std::snprintf(year, sizeof year, "%04d", today.year);
  struct Case {
    // Answers in the order of the questions. With none queued the result is МС with the current
    // month and year; nullopt after КВ gives number 01 and the current year.
    std::vector<std::optional<QString>> answers;
    std::string expected;
    const char* secondPrompt;  // null: no second question
  };
  // The number is brought to two characters: 2 becomes 02 and 110 becomes 11. The type is stored
  // as typed, so мс stays in small letters but still asks for a month.
  const Case cases[] = {
      {{}, "МС." + std::string(month) + "." + year, "Введите номер месяца платежа (01-12) :"},
      {{QStringLiteral("КВ"), QStringLiteral("2"), QStringLiteral("2003")},
       "КВ.02.2003",
       "Введите номер квартала платежа (01-04) :"},
      {{QStringLiteral("КВ"), std::nullopt, std::nullopt},
       "КВ.01." + std::string(year),
       "Введите номер квартала платежа (01-04) :"},
      {{QStringLiteral("ГД"), QStringLiteral("2004")}, "ГД.00.2004", nullptr},
      {{QStringLiteral("ПЛ"), QStringLiteral("2"), QStringLiteral("2003")},
       "ПЛ.02.2003",
       "Введите номер полугодия (01 или 02) :"},
      {{QStringLiteral("мс"), QStringLiteral("7"), QStringLiteral("2003")},
       "мс.07.2003",
       "Введите номер месяца платежа (01-12) :"},
      {{QStringLiteral("Д2"), QStringLiteral("110"), QStringLiteral("2003")},
       "Д2.11.2003",
       "Введите номер месяца платежа (01-12) :"},
  };
  OpenOrder(3);
  SetField("N3OSN_PL", "0");  // the ЕНП basis: the dialog
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    dialogs_->shown.clear();
    for (const auto& a : c.answers) dialogs_->inputAnswers.push_back(a);
    Focus(Control<QWidget>("Dest"));
    Focus(Control<QWidget>("dbNal_per"));
    EXPECT_EQ(Field("N4NAL_PER"), c.expected);
    const auto inputs = Inputs();
    // Type, number and year make three questions, or two when the type has no number.
    ASSERT_EQ(inputs.size(), c.secondPrompt ? 3u : 2u);
    for (const ShownDialog& d : inputs) EXPECT_EQ(d.caption, QStringLiteral("Налоговый период"));
    EXPECT_TRUE(
        inputs[0].text.startsWith(QStringLiteral("Введите тип платежа :\r\nГД   Годовые платежи\r\n")));
    EXPECT_EQ(inputs[0].defaultValue, QStringLiteral("МС"));
    if (c.secondPrompt) {
      EXPECT_EQ(inputs[1].text, QString::fromUtf8(c.secondPrompt));
    }
    EXPECT_EQ(inputs.back().text, QStringLiteral("Введите номер года платежа :"));
    EXPECT_EQ(inputs.back().defaultValue, QString::fromLatin1(year));
    // Answers left over must not reach the next case.
    dialogs_->inputAnswers.clear();
  }
  // The context menu of the field runs the step again.
  dialogs_->shown.clear();
  QWidget* period = Control<QWidget>("dbNal_per");
  QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(2, 2), QPoint(2, 2));
  QApplication::sendEvent(period, &menu);
  // No answers are queued, so the type falls back to МС, which needs all three questions.
  EXPECT_EQ(Inputs().size(), 3u);
}

// Insert asks first, then takes a code and a description, and adds them to the list behind the
// combo. The order itself must keep its value.
TEST_F(EditorTax, InsertAddsACodeToTheListAfterTheQuestion) {
  OpenOrder(3);
  struct Case {
    const char* combo;
    TCorvaneDataSet* list;
    const char* question;
    const char* value;
    // The status 355 is kept as 35, so the search below has to use the shortened code.
    const char* stored;  // VALUE as the field keeps it
  };
  const Case cases[] = {
      {"dbOsnPl", &dm->hOsn_Pl, "Добавить новые значения в справочник \"Оснований платежа\"?", "ЗЗ", "ЗЗ"},
      {"dbKBK", &dm->hKBK, "Добавить новые значения в справочник \"Кодов Бюджетной Классификации\"?",
       "18210101011011000110", "18210101011011000110"},
      {"dbStatus_s", &dm->HPlatelschik, "Добавить новые значения в справочник \"Статус составителя\"?", "355",
       "35"},
      {"dbTipPl", &dm->hTip_platega, "Добавить новые значения в справочник \"Типов платежа\"?", "ХХ", "ХХ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.combo);
    TDBLookupCombo* combo = Combo(c.combo);
    const int records = c.list->RecordCount();
    const std::string before = Field(combo->Binding().DataField().c_str());
    // No: nothing.
    dialogs_->confirmAnswers.push_back(false);
    Focus(combo);
    Key(combo, Qt::Key_Insert);
    // After No the list is unchanged, which makes the same count valid as the base for the Yes
    // run.
    EXPECT_EQ(c.list->RecordCount(), records);
    ASSERT_FALSE(dialogs_->shown.empty());
    EXPECT_EQ(dialogs_->shown.back().text, QString::fromUtf8(c.question));
    // Yes: the code and its description.
    dialogs_->shown.clear();
    dialogs_->confirmAnswers.push_back(true);
    // Two prompts follow the question, so the code is queued first and the description second.
    dialogs_->inputAnswers.push_back(QString::fromUtf8(c.value));
    dialogs_->inputAnswers.push_back(QStringLiteral("Новый код"));
    Key(combo, Qt::Key_Insert);
    EXPECT_EQ(c.list->RecordCount(), records + 1);
    // Reports the text of each error box, so a failed write shows its cause here.
    for (const QString& e : dialogs_->Errors()) ADD_FAILURE() << FromQ(e);
    const auto inputs = Inputs();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].caption, QStringLiteral("Ввод нового значения"));
    EXPECT_EQ(inputs[0].text, QStringLiteral("Введите новый код "));
    // The second prompt already names the code as stored, after any shortening.
    EXPECT_EQ(inputs[1].caption, QStringLiteral("Введен новый код - ") + QString::fromUtf8(c.stored));
    EXPECT_EQ(inputs[1].text, QStringLiteral("Введите описание кода "));
    bool found = false;
    for (c.list->First(); !c.list->Eof(); c.list->Next()) {
      // NAME repeats the code, two blanks and the description, the same form Choose matches in the
      // drop-down.
      if (c.list->FieldByName("VALUE")->AsString() == c.stored &&
          c.list->FieldByName("NAME")->AsString() == std::string(c.stored) + "  Новый код") {
        found = true;
      }
    }
    EXPECT_TRUE(found);
    // The combo has to show the new entry at once, without the order being opened again.
    EXPECT_EQ(combo->ListCount(), records + 1);
    EXPECT_EQ(Field(combo->Binding().DataField().c_str()), before);  // the order is not changed
    dialogs_->inputAnswers.clear();
  }
}

TEST_F(EditorTax, ContextMenusShowTheCodeWithItsDescription) {
  OpenOrder(3);
  QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(2, 2), QPoint(2, 2));
  QApplication::sendEvent(Combo("dbKBK"), &menu);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], QStringLiteral("18201061201010000510  Единый налоговый платеж (ЕНП)"));
  SetField("N3OSN_PL", "ТП");
  QApplication::sendEvent(Combo("dbOsnPl"), &menu);
  // The message is made from the order's present value, so it follows the basis set just above.
  EXPECT_EQ(Messages().back(), QStringLiteral("ТП  Платежи текущего года"));
}

// Of the typed characters only 1, 8, 2, 0 and 1 remain. Backspace has to pass the filter although
// its character is no digit.
TEST_F(EditorTax, KbkEditTakesDigitsOnly) {
  OpenOrder(3);
  auto* kbk = Control<QLineEdit>("DBEdit1");
  Focus(kbk);
  kbk->selectAll();
  Type(kbk, QStringLiteral("18a2 -0ж1"));
  EXPECT_EQ(kbk->text(), QStringLiteral("18201"));
  Key(kbk, Qt::Key_Backspace, QStringLiteral("\b"));
  EXPECT_EQ(kbk->text(), QStringLiteral("1820"));
}

// Taking the ЕНП code completes the block without replacing what is already there, unlike a change
// of status.
TEST_F(EditorTax, ChoosingTheEnpCodeZeroesTheEmptyFieldsOnly) {
  OpenOrder(1);
  Choose("dbStatus_s", QStringLiteral("01"));
  // Set after the status, because choosing that fills the whole block with 0.
  SetField("N2OKATO", "45379000");
  SetField("N3OSN_PL", "");
  SetField("N4NAL_PER", "");
  Choose("dbKBK", QString::fromLatin1(order::kEnpKbk));
  EXPECT_EQ(Field("N1KBK"), order::kEnpKbk);
  EXPECT_EQ(Field("N2OKATO"), "45379000");  // typed: kept
  for (const char* f : {"N3OSN_PL", "N4NAL_PER", "N5NOM_ND", "N6DATA_ND"}) EXPECT_EQ(Field(f), "0") << f;
  // Typed into the plain edit, the code does the same on leaving it.
  SetField("N1KBK", "18210202000011000160");
  // With another code and an empty basis, a 0 can only come from the code typed below.
  SetField("N3OSN_PL", "");
  auto* kbk = Control<QLineEdit>("DBEdit1");
  Focus(kbk);
  kbk->selectAll();
  Type(kbk, QString::fromLatin1(order::kEnpKbk));
  // The typed code takes effect when the focus leaves the edit, not on each key.
  Focus(Control<QWidget>("Dest"));
  EXPECT_EQ(Field("N3OSN_PL"), "0");
}

// The command fills the tax fields itself but takes the recipient from the client record with the
// ЕНП account, so that record's present contents decide what goes into the order.
TEST_F(EditorTax, EnpCommandFillsTaxFieldsAndTheRecipientFromTheDirectory) {
  // The operator keeps the recipient's requisites: a changed KPP is used.
  TCorvaneDataSet& kli = dm->hdsKli;
  kli.Open();
  // Leaves the table on the recipient's record, which Edit and Delete below act on. It is called
  // again before Delete because the command in between may have moved the table.
  auto toEnpClient = [&] {
    for (kli.First(); !kli.Eof(); kli.Next()) {
      if (kli.FieldByName("COUNT")->AsString() == order::kEnpAccount) return;
    }
    FAIL() << "no ЕНП recipient";
  };
  toEnpClient();
  kli.Edit();
  // Changed from the stored value, so finding it in the order shows that the KPP is read from the
  // directory.
  kli.FieldByName("KPP")->SetAsString("770701001");
  kli.Post();

  OpenOrder(1);
  SetField("N2OKATO", "45379000");
  Control<QPushButton>("bENP")->click();
  EXPECT_TRUE(BlockEnabled());
  EXPECT_EQ(Field("N8STATUS_S"), "01");
  EXPECT_EQ(Field("N1KBK"), "18201061201010000510");
  for (const char* f : order::kEnpZeroFields) EXPECT_EQ(Field(f), "0") << f;
  EXPECT_EQ(Field("KINN"), "7727406020");
  EXPECT_EQ(Field("KKPP"), "770701001");
  EXPECT_EQ(Field("KCOUNT"), "03100643000000018500");
  EXPECT_EQ(Field("KNAME"), "Казначейство России (ФНС России)");
  EXPECT_EQ(Field("KBBIK"), "017003983");
  EXPECT_EQ(Field("KBNAME"), "ОТДЕЛЕНИЕ ТУЛА БАНКА РОССИИ г.ТУЛА");
  EXPECT_EQ(Field("KBKS"), "40102810445370000059");
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(Focused()->objectName(), QStringLiteral("Dest"));

  // Without that client: the tax fields still, and a message.
  toEnpClient();
  // With the record gone the command has no recipient to copy.
  kli.Delete();
  SetField("KINN", "7712345671");
  Control<QPushButton>("bENP")->click();
  // The recipient already in the order is kept, neither emptied nor partly replaced.
  EXPECT_EQ(Field("KINN"), "7712345671");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Field("N1KBK"), "18201061201010000510");
}

}  // namespace
}  // namespace orvex::test
