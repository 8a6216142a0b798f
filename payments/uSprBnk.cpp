// The bank directory window TfSprBnk (see uSprBnk.h).
#include "payments/uSprBnk.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <exception>

#include "payments/Ed807Import.h"
#include "platform/ansi_locale.h"
#include "platform/codepage.h"
#include "platform/db_datetime.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/DBNavigator.h"
#include "platform/widgets/DialogService.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/QtText.h"
#include "printing/FormFonts.h"

// Browses, searches and replaces a bank directory kept in three tables under RkcPath. The grid,
// the search and the look-ups by BIK all move the one record position of hdsBnk, so the chosen
// bank is simply its current record, and GetFullNameBank reads whatever was positioned last.
// RkcPath must be set before the first show or look-up, because each table takes its folder from
// it while opening. A search runs inside the button's click handler and turns the event loop
// itself, with seeking_ and StopSeek linking it to the stop button and Escape. The import closes
// the tables, replaces the files and then returns to the former bank.
TfSprBnk* fSprBnk = nullptr;

namespace {

using orvex::FromQ;
using orvex::ToQ;

// The fields the criterion box's three items search, in its item order.
const std::array<const char*, 3> kSeekFields = {"NEWNUM", "NAMEP", "KSNP"};

// Records scanned between two turns of the event loop; the stop flag is
// tested before every record all the same.
constexpr int kRecordsPerEventTurn = 16;

std::string Text(TDataSet& set, const char* field) {
  return set.FieldByName(field)->AsString();
}

// Upper case by the Windows Cyrillic rules, as CP1251 bytes.
std::string AnsiUpper(const std::string& utf8) {
  // The case table works on single CP1251 bytes, so the conversion comes first: "ё" is D1 91 in
  // UTF-8, B8 in CP1251 and A8 after mapping. The result stays CP1251 and suits comparison with
  // another result of this function, not display.
  return orvex::AnsiUpperCase(orvex::Utf8ToCp1251(utf8));
}

// The folder of a path as the settings hold it: either separator, empty for
// the current directory.
std::string FolderOf(const std::string& rkcPath) {
  std::string folder = rkcPath;
  // A trailing separator is kept: "C:\RKC\" becomes "C:/RKC/".
  std::replace(folder.begin(), folder.end(), '\\', '/');
  return folder.empty() ? std::string(".") : folder;
}

// The form's font: MS Sans Serif 8 points (11 pixels at 96 dpi).
QFont FormFont() {
  QFont font(orvex::FormFontFamily(QStringLiteral("MS Sans Serif")));
  // 8 points at 96 dpi are 8 * 96 / 72 = 10.67 pixels, rounded to 11.
  font.setPixelSize(11);
  return font;
}

QPushButton* MakeButton(const QString& caption, const char* name, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QLatin1String(name));
  // With neither property set, Enter does not click a button of the dialog; in the search box it
  // is handled by eventFilter instead.
  b->setAutoDefault(false);
  b->setDefault(false);
  return b;
}

}  // namespace

TfSprBnk::TfSprBnk(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fSprBnk"));
  // This configures the tables without opening them, since RkcPath is still empty during
  // construction.
  SetUpTables();
  CreateForm();
  orvex::RunHandler([this] { FormCreate(); });
}

TfSprBnk::~TfSprBnk() {
  // Another instance may own the global by now, in which case it is left alone.
  if (fSprBnk == this) fSprBnk = nullptr;
}

// --- the form ------------------------------------------------------------------

void TfSprBnk::SetUpTables() {
  struct Table {
    TCorvaneDataSet& set;
    TDataSource& source;
    const char* file;
    void (TfSprBnk::*beforeOpen)(TDataSet&);
  };
  const Table tables[] = {{hdsBnk, dsBnk, "BNKSEEK.DBF", &TfSprBnk::hdsBnkBeforeOpen},
                          {hdsTnp, dsTnp, "tnp.dbf", &TfSprBnk::hdsTnpBeforeOpen},
                          {hdsPzn, dsPzn, "pzn.dbf", &TfSprBnk::hdsPznBeforeOpen}};
  for (const Table& t : tables) {
    t.set.SetTableName(t.file);
    // A provisional name: the BeforeOpen handler replaces it with RkcPath at each opening.
    t.set.SetDatabaseName("DATA");
    t.set.SetExclusive(false);
    t.set.SetTranslateASCII(true);
    t.set.SetUseDeleted(false);
    t.set.SetAutoFlush(false);
    t.set.SetLockProtocol(TxdLokProtocol::Default);
    // The member pointer is captured by value because the local array of tables is gone when the
    // handler runs.
    t.set.BeforeOpen = [this, handler = t.beforeOpen](TDataSet& ds) { (this->*handler)(ds); };
    t.source.SetDataSet(&t.set);
  }
}

void TfSprBnk::CreateForm() {
  setWindowTitle(QStringLiteral("Справочник Банков"));
  setFont(FormFont());
  resize(600, 420);

  gbSeek = new QGroupBox(QStringLiteral(" Поиск "), this);
  gbSeek->setObjectName(QStringLiteral("gbSeek"));
  cbxTypSeek = new QComboBox(gbSeek);
  cbxTypSeek->setObjectName(QStringLiteral("cbxTypSeek"));
  // The item's index selects the entry of kSeekFields, so both lists must change together: index 2
  // searches KSNP.
  cbxTypSeek->addItems({QStringLiteral("gо БИКу банка"), QStringLiteral("по Наименованию банка"),
                        QStringLiteral("по Корр/счету")});
  cbxTypSeek->setPlaceholderText(QStringLiteral("Выбери критерий"));
  cbxTypSeek->setCurrentIndex(-1);
  cbxTypSeek->setMinimumContentsLength(20);
  cbxSeek = new QComboBox(gbSeek);
  cbxSeek->setObjectName(QStringLiteral("cbxSeek"));
  cbxSeek->setEditable(true);
  // sbSeekClick adds the searched texts to the list itself.
  cbxSeek->setInsertPolicy(QComboBox::NoInsert);
  // The line edit hands its focus to the combo box, so a keyboard's keys
  // reach the combo first and it passes them on without event filters.
  cbxSeek->installEventFilter(this);
  cbxSeek->lineEdit()->installEventFilter(this);
  sbSeek = MakeButton(QStringLiteral("Искать"), "sbSeek", gbSeek);
  sbSeek->setMinimumWidth(90);
  auto* seekRow = new QHBoxLayout(gbSeek);
  seekRow->addWidget(cbxTypSeek);
  seekRow->addWidget(cbxSeek, 1);
  seekRow->addWidget(sbSeek);

  dbgBnk = new orvex::TDBGrid(this);
  dbgBnk->setObjectName(QStringLiteral("dbgBnk"));
  dbgBnk->SetDataSource(&dsBnk);
  struct Col {
    const char* field;
    const char* title;
    int width;
  };
  for (const Col& c : {Col{"NEWNUM", "БИК", 60}, Col{"KSNP", "Кор / счет", 130},
                       Col{"NAMEP", "Наименование", 250}, Col{"NNP", "Город", 130}}) {
    const int i = dbgBnk->AddColumn(c.field, QString::fromUtf8(c.title), c.width);
    dbgBnk->Column(i).titleBold = true;
    dbgBnk->Column(i).titleAlignment = Qt::AlignCenter;
  }
  dbgBnk->OnKeyDown = [this](QKeyEvent* e) { return dbgBnkKeyDown(e); };

  auto* bottom = new QWidget(this);
  bottom->setObjectName(QStringLiteral("pnBottom"));
  navBnk = new orvex::TDBNavigator(bottom);
  navBnk->setObjectName(QStringLiteral("navBnk"));
  navBnk->SetDataSource(&dsBnk);
  navBnk->SetFlat(true);
  using B = orvex::TNavigateBtn;
  navBnk->SetVisibleButtons({B::First, B::Prior, B::Next, B::Last, B::Insert, B::Copy, B::Edit, B::Delete,
                             B::Post, B::Cancel, B::Refresh});
  sbLoadED807 = MakeButton(QStringLiteral("Загрузить справочник ЦБ (ED807)…"), "sbLoadED807", bottom);
  sbOk = MakeButton(QStringLiteral("Выбрать"), "sbOk", bottom);
  sbCancel = MakeButton(QStringLiteral("Отказ"), "sbCancel", bottom);
  auto* bottomRow = new QHBoxLayout(bottom);
  bottomRow->setContentsMargins(0, 0, 0, 0);
  bottomRow->addWidget(navBnk);
  bottomRow->addStretch(1);
  bottomRow->addWidget(sbLoadED807);
  bottomRow->addSpacing(12);
  bottomRow->addWidget(sbOk);
  bottomRow->addWidget(sbCancel);

  sbInfo = new QStatusBar(this);
  sbInfo->setObjectName(QStringLiteral("sbInfo"));
  sbInfo->setSizeGripEnabled(false);
  sbInfoTime = new QLabel(sbInfo);
  sbInfoTime->setObjectName(QStringLiteral("sbInfoTime"));
  sbInfoTime->setMinimumWidth(120);
  sbInfoPanel2 = new QLabel(sbInfo);
  sbInfoPanel2->setObjectName(QStringLiteral("sbInfoPanel2"));
  sbInfoPanel2->setFixedWidth(50);
  sbInfo->addWidget(sbInfoTime);
  sbInfo->addWidget(sbInfoPanel2);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 0);
  layout->addWidget(gbSeek);
  layout->addWidget(dbgBnk, 1);
  layout->addWidget(bottom);
  layout->addWidget(sbInfo);

  tmClock = new QTimer(this);
  tmClock->setObjectName(QStringLiteral("tmClock"));
  // Two ticks a second keep the displayed seconds from lagging by nearly a whole one.
  tmClock->setInterval(500);
  connect(tmClock, &QTimer::timeout, this, [this] { tmClockTimer(); });
  tmClock->start();

  // Makes the button's first connection, so it must follow the creation of sbSeek.
  SetSeekAction(false);
  connect(sbOk, &QPushButton::clicked, this, [this] { orvex::RunHandler([this] { sbOkClick(); }); });
  connect(sbCancel, &QPushButton::clicked, this, [this] { orvex::RunHandler([this] { sbCancelClick(); }); });
  connect(sbLoadED807, &QPushButton::clicked, this,
          [this] { orvex::RunHandler([this] { sbLoadED807Click(); }); });
}

// The search button either searches or, while a search runs, stops it.
void TfSprBnk::SetSeekAction(bool stop) {
  // The previous action has to go first, or one click would both stop a search and start another.
  if (seekAction_) disconnect(seekAction_);
  if (stop) {
    sbSeek->setText(QStringLiteral("Прервать"));
    // This click arrives while sbSeekClick is still on the stack, delivered by processEvents in
    // ScanForText.
    seekAction_ = connect(sbSeek, &QPushButton::clicked, this, [this] { sbStopSeekClick(); });
  } else {
    sbSeek->setText(QStringLiteral("Искать"));
    seekAction_ = connect(sbSeek, &QPushButton::clicked, this,
                          [this] { orvex::RunHandler([this] { sbSeekClick(); }); });
  }
}

// --- handlers ---------------------------------------------------------------------

void TfSprBnk::FormCreate() {
  cbxTypSeek->setCurrentIndex(0);
  tmClockTimer();
}

void TfSprBnk::FormActivate() {
  OpenBanks();
}

void TfSprBnk::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Runs at each show, but a table already open keeps its position.
  orvex::RunHandler([this] { FormActivate(); });
}

void TfSprBnk::OpenDirectoryTable(TCorvaneDataSet& set, const char* fileName) {
  // Joined without adding a separator, so RkcPath must bring its own: "C:\RKC\" + "tnp.dbf". An
  // empty RkcPath means the current directory.
  const std::string path = RkcPath + fileName;
  if (!orvex::FileExistsAnyCase(path)) {
    // The message does not stop the opening; the folder is set all the same and the open goes on.
    orvex::ShowMessage(QStringLiteral("Не могу найти справочный файл\r\n") + ToQ(path));
  }
  set.SetDatabaseName(RkcPath);
}

void TfSprBnk::hdsBnkBeforeOpen(TDataSet&) {
  OpenDirectoryTable(hdsBnk, "bnkseek.dbf");
}
void TfSprBnk::hdsTnpBeforeOpen(TDataSet&) {
  OpenDirectoryTable(hdsTnp, "tnp.dbf");
}
void TfSprBnk::hdsPznBeforeOpen(TDataSet&) {
  OpenDirectoryTable(hdsPzn, "pzn.dbf");
}

void TfSprBnk::OpenBanks() {
  if (!hdsBnk.Active()) hdsBnk.Open();
}

void TfSprBnk::sbSeekClick() {
  OpenBanks();
  const std::string typed = FromQ(cbxSeek->currentText());
  const std::string text = FromQ(cbxSeek->currentText().trimmed());
  if (text.empty()) return;
  const std::string upper = AnsiUpper(text);
  // A text that does not begin with a digit is searched in NAMEP whatever was chosen: "Восток"
  // switches to index 1, while "0412" keeps the user's criterion. The index must therefore be read
  // after this line.
  if (upper[0] < '0' || upper[0] > '9') cbxTypSeek->setCurrentIndex(1);
  // The list and the edit line keep the text as typed, blanks included; the search uses the
  // trimmed one.
  cbxSeek->addItem(ToQ(typed));
  cbxSeek->setEditText(ToQ(typed));
  const int criterion = cbxTypSeek->currentIndex();
  // With no item chosen the criterion's own text names the field, which the
  // record set refuses.
  const std::string field = criterion >= 0 && criterion < static_cast<int>(kSeekFields.size())
                                ? std::string(kSeekFields[static_cast<std::size_t>(criterion)])
                                : FromQ(cbxTypSeek->currentText());
  // Called for its check alone, so that an unknown field is refused before the scan disables the
  // controls.
  hdsBnk.FieldByName(field);
  // The grid can take the focus here because ScanForText has already enabled it again.
  if (ScanForText(field, upper)) dbgBnk->setFocus();
}

// Steps 5 to 9 of the search: scans from the first record for the text in
// the field; on a stop or no match goes back to the first record.
bool TfSprBnk::ScanForText(const std::string& field, const std::string& upperText) {
  // From here reject() turns Escape into a stop request instead of closing the dialog under the
  // running loop.
  seeking_ = true;
  // A stop requested earlier would otherwise end this search at its first record.
  StopSeek = false;
  SetSeekAction(true);
  // While the scan lets input through, only the stop button may act.
  QWidget* const others[] = {cbxTypSeek, cbxSeek, dbgBnk, navBnk, sbLoadED807, sbOk, sbCancel};
  // The former states are remembered so that a control disabled before the search stays disabled
  // after it.
  std::array<bool, std::size(others)> wasEnabled{};
  for (std::size_t i = 0; i < std::size(others); ++i) {
    wasEnabled[i] = others[i]->isEnabled();
    others[i]->setEnabled(false);
  }
  hdsBnk.First();
  hdsBnk.DisableControls();
  bool found = false;
  // Shared by the normal and the exception exit. Skipping it would leave the controls disabled,
  // the grid's display suspended and the button still stopping.
  auto restore = [&] {
    for (std::size_t i = 0; i < std::size(others); ++i) others[i]->setEnabled(wasEnabled[i]);
    SetSeekAction(false);
    hdsBnk.EnableControls();
    seeking_ = false;
  };
  try {
    // Taken just after First, so the return point is the first record, not the one current before
    // the search. An empty table gives an empty bookmark, which is not followed below.
    const TBookmark returnPoint = hdsBnk.IsEmpty() ? TBookmark() : hdsBnk.GetBookmark();
    TField* f = hdsBnk.FieldByName(field);
    int sinceTurn = 0;
    while (!hdsBnk.Eof()) {
      // The first turn comes before the 16th record is tested, the next before the 32nd; a table
      // of 15 records finishes without one.
      if (++sinceTurn >= kRecordsPerEventTurn) {
        sinceTurn = 0;
        QCoreApplication::processEvents();
      }
      // Tested after the events and before the comparison, so a stop wins even when the current
      // record would match.
      if (StopSeek) break;
      // Matches anywhere in the field, ignoring case: "123" finds "041234567" as well as a value
      // starting with it.
      if (AnsiUpper(f->AsString()).find(upperText) != std::string::npos) {
        found = true;
        break;
      }
      hdsBnk.Next();
    }
    // A match skips this and stays the current record.
    if (!found && !returnPoint.empty()) hdsBnk.GotoBookmark(returnPoint);
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return found;
}

void TfSprBnk::sbStopSeekClick() {
  // Merely raises the flag; the loop in ScanForText sees it before its next comparison and does
  // the cleaning up.
  StopSeek = true;
}

void TfSprBnk::reject() {
  // The dialog must not close while ScanForText is on the stack, so the first Escape ends the
  // search and a later one closes. The title bar's close button comes here too, as QDialog's close
  // event calls reject().
  if (seeking_) {
    StopSeek = true;
    return;
  }
  QDialog::reject();
}

bool TfSprBnk::eventFilter(QObject* watched, QEvent* event) {
  // Both objects carry the filter, since the key may reach either the combo box or its line edit.
  if ((watched == cbxSeek || watched == cbxSeek->lineEdit()) && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      orvex::RunHandler([&] { cbxSeekKeyPress(key); });
      // Swallows the key so that neither the combo box nor the dialog acts on the same Enter.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfSprBnk::cbxSeekKeyPress(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) sbSeekClick();
}

bool TfSprBnk::dbgBnkKeyDown(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & Qt::ControlModifier)) {
    // Post is limited to a pending edit or insert; Ctrl+Enter counts as handled even when there is
    // nothing to write.
    if (hdsBnk.State() == TDataSetState::Edit || hdsBnk.State() == TDataSetState::Insert) hdsBnk.Post();
    return true;
  }
  return false;
}

void TfSprBnk::tmClockTimer() {
  sbInfoTime->setText(ToQ(orvex::DateTimeToStr(orvex::Now())));
}

void TfSprBnk::sbOkClick() {
  // A modal caller waits for the Accepted result, while a modeless window just closes.
  if (isModal()) {
    accept();
  } else {
    close();
  }
}

void TfSprBnk::sbCancelClick() {
  if (isModal()) {
    // Goes straight to the base class, past the search test in reject(); this button is disabled
    // while a search runs.
    QDialog::reject();
  } else {
    close();
  }
}

void TfSprBnk::sbLoadED807Click() {
  const QString file =
      QFileDialog::getOpenFileName(this, QStringLiteral("Загрузить справочник ЦБ (ED807)"), QString(),
                                   QStringLiteral("Справочник БИК ED807 (*.xml *.XML);;Все файлы (*)"));
  // The name is empty when the user cancels the file dialog.
  if (!file.isEmpty()) LoadED807(file);
}

// --- public operations -----------------------------------------------------------

bool TfSprBnk::SeekBIK(const std::string& bik) {
  OpenBanks();
  // Saves the search when several look-ups ask for the same bank in a row.
  if (!hdsBnk.IsEmpty() && Text(hdsBnk, "NEWNUM") == bik) return true;
  return hdsBnk.Locate("NEWNUM", orvex::Variant(bik), TLocateOptions{});
}

std::string TfSprBnk::GetKSBank(const std::string& bik) {
  OpenBanks();
  // A bank that is found stays current, so GetFullNameBank can follow for the same one.
  return SeekBIK(bik) ? Text(hdsBnk, "KSNP") : std::string();
}

std::string TfSprBnk::GetFullNameBank(const std::string&) {
  OpenBanks();
  // The prefix brings its own dot and no blank follows it: "БАНК", "г." and "Тула" give "БАНК
  // г.Тула".
  return Text(hdsBnk, "NAMEP") + " " + SettlementPrefix(Text(hdsBnk, "TNP")) + Text(hdsBnk, "NNP");
}

// The short name of the first settlement type, in stored order, whose code
// is not below tnp (byte order), followed by "."; empty when none is.
std::string TfSprBnk::SettlementPrefix(const std::string& tnp) {
  if (!hdsTnp.Active()) hdsTnp.Open();
  hdsTnp.First();
  for (; !hdsTnp.Eof(); hdsTnp.Next()) {
    // With stored codes "1", "3", "5", a tnp of "3" takes its own name, "2" takes that of "3", and
    // "6" gets none. The comparison is by bytes, so "10" sorts before "5", and an empty tnp takes
    // the first record. The result depends on the stored order: a higher code placed earlier wins
    // over an exact one further on.
    if (Text(hdsTnp, "TNP").compare(tnp) >= 0) return Text(hdsTnp, "SHORTNAME") + ".";
  }
  return {};
}

// --- the ED807 import ---------------------------------------------------------------

void TfSprBnk::CloseDirectory() {
  for (TCorvaneDataSet* set : {&hdsBnk, &hdsTnp, &hdsPzn}) {
    // hdsTnp and hdsPzn may not have been opened yet; such a set is skipped.
    if (set->Active()) {
      // Settles a pending edit before the set is closed.
      set->CheckBrowseMode();
      set->Close();
    }
  }
}

void TfSprBnk::ReopenDirectory(const std::string& bik) {
  // Reopens the bank table alone; hdsTnp opens again when SettlementPrefix next needs it.
  OpenBanks();
  // The new directory may no longer contain the former bank, and then the first record becomes
  // current.
  if (bik.empty() || !SeekBIK(bik)) hdsBnk.First();
}

void TfSprBnk::LoadED807(const QString& fileName) {
  // Must be read before CloseDirectory, after which there is no current record to ask.
  const std::string bik = hdsBnk.Active() && !hdsBnk.IsEmpty() ? Text(hdsBnk, "NEWNUM") : std::string();
  // The importer replaces these files, so the window gives them up first.
  CloseDirectory();

  // The empty label leaves out the cancel button, so the import cannot be interrupted from here.
  QProgressDialog progress(QStringLiteral("Загрузка справочника ЦБ…"), QString(), 0, 100, this);
  progress.setObjectName(QStringLiteral("pdLoadED807"));
  progress.setWindowTitle(windowTitle());
  // With a modal progress dialog setValue also processes events, which keeps the bar repainting
  // while the import occupies this thread.
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(0);
  progress.setValue(0);
  orvex::Ed807ImportResult result;
  QString failure;
  try {
    result =
        orvex::ImportEd807(FromQ(fileName), FolderOf(RkcPath), [&progress](int p) { progress.setValue(p); });
  } catch (const std::exception& e) {
    // Kept for later, because the directory has to be reopened after a failure as well before
    // anything is reported.
    failure = ToQ(e.what());
  }
  progress.reset();
  progress.hide();

  // Done ahead of both messages, so the table is back on its bank while the user reads them.
  ReopenDirectory(bik);
  if (!failure.isEmpty()) {
    orvex::ShowMessage(QStringLiteral("Справочник ЦБ не загружен, прежний справочник сохранен.\n") + failure);
    return;
  }
  QString text =
      QStringLiteral(
          "Справочник ЦБ загружен в %1\nБанков: %2\nПропущено записей без сведений об участнике: %3")
          .arg(ToQ(FolderOf(RkcPath)))
          .arg(result.written)
          .arg(result.skipped);
  if (result.unknownSettlement > 0) {
    QStringList types;
    for (const auto& [name, count] : result.unknownSettlementTypes) {
      // A type "аул" counted 3 times and "хутор" once are listed as "аул" (3), "хутор" (1).
      types << QStringLiteral("\"%1\" (%2)").arg(ToQ(name)).arg(count);
    }
    text += QStringLiteral("\nБанков с неизвестным типом населенного пункта: %1: %2")
                .arg(result.unknownSettlement)
                .arg(types.join(QStringLiteral(", ")));
  }
  orvex::ShowMessage(text);
}
