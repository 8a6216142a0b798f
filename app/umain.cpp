// The register window: form, card drawing, quick filter, count and sum,
// and the commands of its menus.
#include "app/umain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cmath>

#include "app/BankExport.h"
#include "app/RegisterCommands.h"
#include "app/UFilter.h"
#include "app/uAbout.h"
#include "app/uset.h"
#include "data/Udm.h"
#include "payments/MUtils.h"
#include "payments/UEditPl.h"
#include "payments/UKli.h"
#include "payments/Uporder.h"
#include "payments/uSprBnk.h"
#include "platform/ansi_locale.h"
#include "platform/codepage.h"
#include "platform/db_datetime.h"
#include "platform/sysutils.h"
#include "platform/widgets/DBControls.h"
#include "platform/widgets/DialogService.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/QtText.h"
#include "printing/uPrnPlat.h"
#include "printing/uQrplo.h"

// Runs the main window over the payment register held in the shared data module dm. The
// constructor only builds menus, grid and filter panel; FormCreate, called separately, applies the
// date format, ties the grid to dm and opens the data sets. Menus, double clicks and keys lead to
// click handlers that work on the current record of hdsPlat, or on the grid's selection. Typing in
// the filter field starts Timer1, whose handler turns the text into a filter expression. Closing
// the window closes the data sets and ends the program.
TfPlat* fPlat = nullptr;
// The filter text as eFilterKeyUp last saw it; comparing with it tells an edit from a key that
// changed nothing.
QString LastFilterText;
char SavedDecimalSeparator = '.';

using orvex::FromQ;
using orvex::RunHandler;
using orvex::ToQ;

namespace {

// Colours of the cards (the form gives them as 00BBGGRR).
const QColor kSelectedBack(0xE6, 0xE6, 0xE6);  // $E6E6E6
const QColor kPostBack(0xE6, 0xE6, 0xF6);      // $F6E6E6: by post, or IFINQP
const QColor kBlue(0, 0, 255);                 // clBlue
const QColor kBlack(0, 0, 0);                  // clBlack
const QColor kGray(128, 128, 128);             // clGray
const QColor kMaroon(128, 0, 0);               // clMaroon
const QColor kNavy(0, 0, 128);                 // clNavy

constexpr int kLineBase = 1;
constexpr int kLineStep = 13;

// The position in this list is the item number that FilterExpression switches on, so reordering or
// inserting here means changing its cases and kSumItem too.
const char* const kFilterItems[] = {"Номер П/П",       "Плательщик",         "Корреспондент",
                                    "Банк получателя", "Назначение платежа", "Сумма платежа"};
constexpr int kSumItem = 5;

// The bank of the VIA code, drawn on the payer's card.
QString ViaBankName(int via) {
  switch (via) {
    case 1:
      return QStringLiteral("АБСОЛЮТ");
    case 2:
      return QStringLiteral("ЕВРОТРАСТ");
    case 3:
      return QStringLiteral("ПРОБИЗНЕС");
    case 4:
      return QStringLiteral("СБЕРБАНК");
    // Covers 0, the value new and copied orders get, and unknown codes; the empty name then draws
    // nothing on the card.
    default:
      return {};
  }
}

// The text in upper case by the Windows code page's rules.
QString AnsiUpper(const QString& text) {
  // Read from the inside out: UTF-8, then code page bytes, upper case on those bytes, and back to
  // Qt text.
  return ToQ(orvex::Cp1251ToUtf8(orvex::AnsiUpperCase(orvex::Utf8ToCp1251(FromQ(text)))));
}

// A card's canvas: the font of the grid at 8 points, text written from the
// top-left corner of its first character like the form's TextOut.
class CardCanvas {
 public:
  // Keeps a reference to the painter, so it must not outlive it. The font is a copy of its own,
  // handed to the painter again after each change.
  CardCanvas(QPainter& p, const QRect& rect) : p_(p), rect_(rect) {
    font_ = QFont(QStringLiteral("MS Sans Serif"));
    font_.setPointSize(8);
    p_.setFont(font_);
  }
  void Color(const QColor& c) { p_.setPen(c); }
  void Bold(bool bold) {
    font_.setBold(bold);
    p_.setFont(font_);
  }
  int Line(int n) const { return rect_.top() + kLineBase + kLineStep * (n - 1); }
  int Width(const QString& text) const { return p_.fontMetrics().horizontalAdvance(text); }
  void Text(int x, int line, const QString& text) {
    // drawText with a point takes the baseline, so the ascent is added to make y the top of the
    // text.
    p_.drawText(QPoint(x, Line(line) + p_.fontMetrics().ascent()), text);
  }
  int Left() const { return rect_.left(); }
  // One past the last pixel, unlike QRect::right(), so that x = Right() - width lines text up with
  // the edge exactly.
  int Right() const { return rect_.left() + rect_.width(); }

 private:
  QPainter& p_;
  QRect rect_;
  QFont font_;
};

QString Raw(const char* field) {
  QString text = ToQ(dm->hdsPlat.FieldByName(field)->AsString());
  // The pair goes before the single line feed; in the other order "\r\n" would leave a stray "\r"
  // in front of the space.
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// The form
// ---------------------------------------------------------------------------

TfPlat::TfPlat(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("fPlat"));
  setWindowTitle(QStringLiteral("Платежные поручения  v. 5.1.0.2 - [ОАО АКБ \"Кирмаль\"]"));
  // The menus come first because BuildGrid hands pmMain to the grid as its pop-up menu. The layout
  // and the resize below need the grid and panel to exist.
  BuildMenus();
  BuildGrid();
  BuildPanel();
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(dbgPlat, 1);
  layout->addWidget(Panel1);
  setCentralWidget(central);
  sbInfo = new QStatusBar(this);
  sbInfo->setObjectName(QStringLiteral("sbInfo"));
  setStatusBar(sbInfo);
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(500);
  // The timer repeats by nature; Timer1Timer stops it on entry, which makes it fire once, 500 ms
  // after the last start.
  connect(Timer1, &QTimer::timeout, this, [this] { RunHandler([this] { Timer1Timer(); }); });
  OpenDialog1.Title = QStringLiteral("Найдите старую базу данных  -  plateg.dbf");
  OpenDialog1.Filter =
      QStringLiteral("Старая база платежек  -  plateg.dbf|plateg*.dbf|Базы данных|*.dbf|Все файлы|*.*");
  resize(1000, 700);
  dbgPlat->setFocus();
}

TfPlat::~TfPlat() {
  // Detaches the grid from dm's data source while the grid still exists; as a child widget it is
  // deleted only afterwards, by the base class destructor.
  dbgPlat->SetDataSource(nullptr);
}

QAction* TfPlat::Command(QMenu* menu, const char* name, const QString& caption, void (TfPlat::*handler)()) {
  auto* action = new QAction(caption, this);
  action->setObjectName(QString::fromLatin1(name));
  // A null handler leaves the action unconnected, so choosing it does nothing.
  if (handler != nullptr) {
    connect(action, &QAction::triggered, this,
            [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
  }
  // A null menu puts the action straight on the menu bar, as a top-level entry that acts on a
  // click instead of opening a list.
  if (menu != nullptr) {
    menu->addAction(action);
  } else {
    menuBar()->addAction(action);
  }
  return action;
}

void TfPlat::BuildMenus() {
  menuBar()->setObjectName(QStringLiteral("mmMain"));
  mPlat = menuBar()->addMenu(QStringLiteral("Платежки"));
  mPlat->setObjectName(QStringLiteral("mPlat"));
  cmNewPP = Command(mPlat, "cmNewPP", QStringLiteral(" Новая"), &TfPlat::cmNewPPClick);
  cmDelPP = Command(mPlat, "cmDelPP", QStringLiteral("Удалить"), &TfPlat::cmDelPPClick);
  cmCopyPP = Command(mPlat, "cmCopyPP", QStringLiteral("Скопировать в новую"), &TfPlat::cmCopyPPClick);
  cmEditPP = Command(mPlat, "cmEditPP", QStringLiteral("Редактировать"), &TfPlat::cmEditPPClick);
  cmFiltr = Command(mPlat, "cmFiltr", QStringLiteral("Фильтр"), &TfPlat::cmFiltrClick);
  mPlat->addSeparator()->setObjectName(QStringLiteral("N3"));
  N1 = Command(mPlat, "N1", QStringLiteral("Импорт"), &TfPlat::N1Click);
  cmExportBank =
      Command(mPlat, "cmExportBank", QStringLiteral("Выгрузить в банк (1С)…"), &TfPlat::cmExportBankClick);

  mPrintPP = menuBar()->addMenu(QStringLiteral("Печать"));
  mPrintPP->setObjectName(QStringLiteral("mPrintPP"));
  cmLaserPrintPP = Command(mPrintPP, "cmLaserPrintPP", QStringLiteral("Печать П/П \"Laser Print\""),
                           &TfPlat::cmLaserPrintPPClick);
  cmPrintPlOrd = Command(mPrintPP, "cmPrintPlOrd", QStringLiteral("Печать \"Платежного ордера\""),
                         &TfPlat::cmPrintPlOrdClick);
  cmPreviewPP = Command(mPrintPP, "cmPreviewPP", QStringLiteral("Предварительный просмотр ПП"),
                        &TfPlat::cmPreviewPPClick);
  mPrintPP->addSeparator()->setObjectName(QStringLiteral("N4"));
  N5 = Command(mPrintPP, "N5", QStringLiteral("Печать ПП "), nullptr);

  mSprav = menuBar()->addMenu(QStringLiteral("Справочники"));
  mSprav->setObjectName(QStringLiteral("mSprav"));
  cmSprBnk = Command(mSprav, "cmSprBnk", QStringLiteral("Справочник банков"), &TfPlat::cmSprBnkClick);
  cmSprKli = Command(mSprav, "cmSprKli", QStringLiteral("Справочник клиентов"), &TfPlat::cmSprKliClick);
  cmSetting = Command(mSprav, "cmSetting", QStringLiteral("Настройки системы"), &TfPlat::cmSettingClick);

  N2 = Command(nullptr, "N2", QStringLiteral("Индексирование"), &TfPlat::N2Click);
  miGuidesAbout =
      Command(nullptr, "miGuidesAbout", QStringLiteral("О программе"), &TfPlat::miGuidesAboutClick);
  cmClose = Command(nullptr, "cmClose", QStringLiteral("Выход"), &TfPlat::cmCloseClick);

  pmMain = new QMenu(this);
  pmMain->setObjectName(QStringLiteral("pmMain"));
  // The pop-up items are separate actions, but they share their handlers with the main menu, so a
  // change to a handler affects both.
  cmNew = Command(pmMain, "cmNew", QStringLiteral("Новое ПП"), &TfPlat::cmNewPPClick);
  cmEdit = Command(pmMain, "cmEdit", QStringLiteral("Редактировать"), &TfPlat::cmEditPPClick);
  QFont bold = cmEdit->font();
  bold.setBold(true);
  cmEdit->setFont(bold);  // the default item
  pmMain->setDefaultAction(cmEdit);
  cmCopy = Command(pmMain, "cmCopy", QStringLiteral("Скопировать в новую"), &TfPlat::cmCopyPPClick);
  cmDel = Command(pmMain, "cmDel", QStringLiteral("Удалить"), &TfPlat::cmDelPPClick);
  cmLaserPrint = Command(pmMain, "cmLaserPrint", QStringLiteral("Печатать \"Laser Print\""),
                         &TfPlat::cmLaserPrintPPClick);
}

void TfPlat::BuildPanel() {
  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedHeight(49);
  auto* row = new QHBoxLayout(Panel1);
  row->setContentsMargins(8, 6, 8, 6);
  row->setSpacing(8);

  Label1 = new QLabel(QStringLiteral("Фильтр:"), Panel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  QFont bold = Label1->font();
  bold.setBold(true);
  Label1->setFont(bold);
  row->addWidget(Label1);

  cbFilter = new QComboBox(Panel1);
  cbFilter->setObjectName(QStringLiteral("cbFilter"));
  for (const char* item : kFilterItems) cbFilter->addItem(QString::fromUtf8(item));
  cbFilter->setCurrentIndex(1);
  cbFilter->setMinimumWidth(170);
  // Connected only after the items are filled and index 1 is set: both change the index, and
  // Timer1Timer would then run before Timer1 and eFilter are created. Later on, a change of column
  // applies the filter at once, without the typing delay.
  connect(cbFilter, &QComboBox::currentIndexChanged, this, [this] { RunHandler([this] { Timer1Timer(); }); });
  row->addWidget(cbFilter);

  eFilter = new QLineEdit(Panel1);
  eFilter->setObjectName(QStringLiteral("eFilter"));
  eFilter->setMinimumWidth(260);
  // This window sees the field's events before the field does; eventFilter passes them on to the
  // key handlers.
  eFilter->installEventFilter(this);
  row->addWidget(eFilter);

  Label3 = new QLabel(QStringLiteral("Очистить"), Panel1);
  Label3->setObjectName(QStringLiteral("Label3"));
  Label3->setCursor(Qt::PointingHandCursor);
  Label3->installEventFilter(this);
  row->addWidget(Label3);

  row->addStretch(1);
  Label2 = new QLabel(QStringLiteral("Кол-во: "), Panel1);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setMinimumWidth(110);
  row->addWidget(Label2);

  bSumma = new QPushButton(QStringLiteral("Сумма"), Panel1);
  bSumma->setObjectName(QStringLiteral("bSumma"));
  bSumma->setFlat(true);
  // A click on the button leaves the keyboard focus where it was, for example in the grid.
  bSumma->setFocusPolicy(Qt::NoFocus);
  connect(bSumma, &QPushButton::clicked, this, [this] { RunHandler([this] { bSummaClick(); }); });
  row->addWidget(bSumma);
}

void TfPlat::BuildGrid() {
  dbgPlat = new orvex::TDBGrid(this);
  dbgPlat->setObjectName(QStringLiteral("dbgPlat"));
  orvex::TGridOptions options;
  options.multiSelect = true;
  options.rowSelect = true;
  options.editing = false;
  dbgPlat->SetOptions(options);
  // The grid leaves the cell contents to OnDrawColumnCell, which fills the background and writes
  // the text itself.
  dbgPlat->DefaultDrawing = false;
  QFont gridFont(QStringLiteral("MS Sans Serif"));
  gridFont.setPixelSize(35);
  dbgPlat->View()->setFont(gridFont);
  // The 35-pixel font serves to make rows tall enough for three card lines; the cards themselves
  // are written in the 8-point font of CardCanvas.
  dbgPlat->SetRowHeight(QFontMetrics(gridFont).height() + 3);
  QFont titleFont(QStringLiteral("MS Sans Serif"));
  titleFont.setPixelSize(11);
  dbgPlat->SetTitleFont(titleFont);
  struct Col {
    const char* field;
    const char* title;
    int width;
  };
  // Only the first column is tied to a field, since each card combines several. The order must
  // match the cases of dbgPlatDrawColumnCell, and FormResize relies on columns 0 and 3 being the
  // fixed ones.
  const Col cols[] = {
      {"DATEPL", "Дата/Номер", 80}, {"", "Плательщик", 274}, {"", "Получатель", 329}, {"", "Сумма", 100}};
  for (const Col& c : cols) {
    const int i = dbgPlat->AddColumn(c.field, QString::fromUtf8(c.title), c.width);
    dbgPlat->Column(i).titleBold = true;
    dbgPlat->Column(i).titleAlignment = Qt::AlignCenter;
    dbgPlat->Column(i).readOnly = true;
  }
  dbgPlat->PopupMenu = pmMain;
  dbgPlat->OnDrawColumnCell = [this](QPainter& p, const QRect& r, int c, orvex::TColumn& col,
                                     orvex::TGridDrawState s) { dbgPlatDrawColumnCell(p, r, c, col, s); };
  dbgPlat->OnKeyDown = [this](QKeyEvent* e) { return dbgPlatKeyDown(e); };
  dbgPlat->OnDblClick = [this] { cmEditPPClick(); };
}

// ---------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------

void TfPlat::FormCreate() {
  // Needs dm to exist already. With the settings closed the format stays empty and the checks
  // below keep the defaults.
  const std::string dateForm =
      dm->hdsSet.Active() ? dm->hdsSet.FieldByName("DATEFORM")->AsString() : std::string();
  // A closed or blank settings record leaves the default format: an empty
  // format would show every date as nothing.
  if (!dateForm.empty()) orvex::ShortDateFormat = dateForm;
  // The third character is taken as the separator, as in dd.mm.yyyy, which gives a point; this
  // relies on a format that begins with a two-character part.
  if (dateForm.size() > 3) orvex::DateSeparator = dateForm[2];
  SavedDecimalSeparator = orvex::DecimalSeparator;
  OpenDialog1.InitialDir = QDir::currentPath();
  // The grid is tied to its source before the register opens, and Last() then makes the last order
  // current.
  dbgPlat->SetDataSource(&dm->dsPlat);
  dm->hdsPlO.Open();
  dm->hdsPlat.Open();
  dm->hdsPlat.Last();
}

void TfPlat::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Show events also come when a minimised window is restored; the flag keeps those from moving
  // the user back to the last order.
  if (!shownOnce_) {
    shownOnce_ = true;
    RunHandler([this] { FormShow(); });
  }
}

void TfPlat::FormShow() {
  FormResize();
  ShowCount();
  if (dm->hdsPlat.Active()) dm->hdsPlat.Last();
}

void TfPlat::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FormResize();
}

void TfPlat::FormResize() {
  // The payer and payee columns share what the two fixed columns and a reserve of 32 leave over. A
  // grid 1000 wide with columns of 80 and 100 gives (1000 - 80 - 100 - 32) / 2 = 394 each.
  const double half = (dbgPlat->width() - dbgPlat->ColumnWidth(0) - dbgPlat->ColumnWidth(3) - 32) / 2.0;
  // A grid 999 wide gives 393.5 and thus 394, while 997 gives 392.5 and thus 392.
  const int width = static_cast<int>(std::nearbyint(half));  // halves to even
  dbgPlat->SetColumnWidth(1, width);
  // Takes the width column 1 now reports, so the two columns stay equal.
  dbgPlat->SetColumnWidth(2, dbgPlat->ColumnWidth(1));
}

void TfPlat::closeEvent(QCloseEvent* event) {
  // The data sets are closed before the event is accepted, and quit() then ends the event loop
  // even if another window is still open.
  RunHandler([this] { FormClose(); });
  event->accept();
  QApplication::quit();
}

void TfPlat::FormClose() {
  dm->hdsPlat.Close();
  dm->hdsSet.Close();
  dm->hdsKli.Close();
  dm->hdsPlO.Close();
  dm->hdsSDeb.Close();
}

// ---------------------------------------------------------------------------
// The cards
// ---------------------------------------------------------------------------

void TfPlat::dbgPlatDrawColumnCell(QPainter& canvas, const QRect& rect, int dataCol, orvex::TColumn&,
                                   orvex::TGridDrawState state) {
  // Draws from the current record of hdsPlat, so the data set must stand on the row being painted
  // when this is called. The case numbers are the column positions set in BuildGrid.
  TDataSet& plat = dm->hdsPlat;
  QColor back = dbgPlat->View()->palette().base().color();  // the system window colour
  // Selection goes first, so a selected order sent by post looks like any other selected one.
  if (state & orvex::gdSelected) {
    back = kSelectedBack;
  } else if (plat.FieldByName("IFINQP")->AsBoolean() || Raw("VIDPL") == QStringLiteral("Почтой")) {
    back = kPostBack;
  }
  canvas.fillRect(rect, back);
  CardCanvas c(canvas, rect);
  switch (dataCol) {
    case 0:
      c.Bold(false);
      c.Color(kBlue);
      c.Text(c.Left() + 8, 1, ToQ(plat.FieldByName("DATEPL")->AsString()));
      c.Color(kBlack);
      c.Text(c.Left() + 6, 2, QStringLiteral("П/П №"));
      c.Text(c.Left() + 6, 3, Raw("VIDPL"));
      c.Bold(true);
      c.Text(c.Left() + 43, 2, Raw("NOMPL"));
      break;
    case 1: {
      c.Bold(true);
      c.Color(kBlue);
      c.Text(c.Left() + 8, 1, Raw("DCOUNT"));
      c.Color(kGray);
      const QString bank = ViaBankName(plat.FieldByName("VIA")->AsInteger());
      // Right-aligned with a gap of 20: for a right edge of 400 and a name 60 wide, x is 320. The
      // width is measured while bold is on, the same font the name is drawn in.
      c.Text(c.Right() - c.Width(bank) - 20, 1, bank);
      c.Bold(false);
      c.Color(kBlack);
      c.Text(c.Left() + 8, 2, Raw("DNAME"));
      c.Color(kMaroon);
      c.Text(c.Left() + 8, 3, Raw("DBBIK") + QStringLiteral("  ") + Raw("DBNAME"));
      break;
    }
    case 2:
      c.Bold(true);
      c.Color(kBlue);
      c.Text(c.Left() + 8, 1, Raw("KCOUNT"));
      c.Color(kMaroon);
      c.Text(c.Left() + 8, 2, Raw("KBBIK"));
      // The BIK is bold and the bank name is not, so they are two texts, the name at a fixed
      // offset of 78 rather than after a measured width.
      c.Bold(false);
      c.Text(c.Left() + 78, 2, Raw("KBNAME"));
      c.Color(kBlack);
      c.Text(c.Left() + 158, 1, Raw("KNAME"));
      c.Color(kNavy);
      c.Text(c.Left() + 3, 3, Raw("DEST"));
      break;
    case 3: {
      c.Bold(true);
      c.Color(kBlack);
      const QString sum = ToQ(orvex::FormatFloat("# ### ###.00", plat.FieldByName("SUMMA")->AsFloat()));
      // Sums end 4 pixels before the right edge in every row, which lines up their kopecks.
      c.Text(c.Right() - c.Width(sum) - 4, 1, sum);
      c.Bold(false);
      c.Color(kNavy);
      c.Text(c.Left() + 23, 2, QStringLiteral("Вид опл:  ") + Raw("VID"));
      c.Text(c.Left() + 23, 3, QStringLiteral("Оч. плат: ") + Raw("SHIFT"));
      break;
    }
    default:
      break;
  }
}

bool TfPlat::dbgPlatKeyDown(QKeyEvent* event) {
  // Only Ctrl is tested, so Ctrl+S counts with further modifiers held as well; other keys return
  // false.
  if (event->key() == Qt::Key_S && (event->modifiers() & Qt::ControlModifier)) {
    bSummaClick();
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Quick filter
// ---------------------------------------------------------------------------

bool TfPlat::eventFilter(QObject* watched, QEvent* event) {
  if (watched == eFilter) {
    if (event->type() == QEvent::KeyPress) {
      eFilterKeyDown(static_cast<QKeyEvent*>(event));
    } else if (event->type() == QEvent::KeyRelease) {
      auto* key = static_cast<QKeyEvent*>(event);
      // A held key sends releases marked as repeats; skipping them means the text is looked at
      // once, when the key really goes up.
      if (!key->isAutoRepeat()) RunHandler([&] { eFilterKeyUp(key); });
    }
  } else if (watched == Label3) {
    if (event->type() == QEvent::MouseButtonRelease) {
      RunHandler([this] { Label3Click(); });
    } else if (event->type() == QEvent::Enter) {
      Label3MouseEnter();
    } else if (event->type() == QEvent::Leave) {
      Label3MouseLeave();
    }
  }
  // The event is passed on after the handlers have run, so the field still receives its keys and
  // the label its mouse events.
  return QMainWindow::eventFilter(watched, event);
}

void TfPlat::eFilterKeyDown(QKeyEvent*) {
  // Stops a pending filter run when the next key goes down, so the register is not filtered
  // between two quick keystrokes.
  Timer1->stop();
}

void TfPlat::eFilterKeyUp(QKeyEvent* event) {
  // Only the star of the numeric keypad clears the filter; the one on the main keys is ordinary
  // text. The release comes after the star has reached the field, so clear() removes it along with
  // the rest.
  if (event->key() == Qt::Key_Asterisk && (event->modifiers() & Qt::KeypadModifier)) {
    dm->hdsPlat.SetFilter("");
    dm->hdsPlat.Last();
    eFilter->clear();
    return;
  }
  // Shift, arrows and other keys that leave the text alone do not start the timer.
  if (eFilter->text() != LastFilterText) {
    Timer1->start();
    LastFilterText = eFilter->text();
  }
}

std::string TfPlat::FilterExpression(int item, const QString& text) {
  // The number is compared as typed; the name, bank and purpose fields are compared in upper case
  // on both sides, so case does not matter there. An empty result tells Timer1Timer that the text
  // gives no filter.
  const std::string t = FromQ(text);
  const std::string u = FromQ(AnsiUpper(text));
  switch (item) {
    case 0:
      return "NomPl=" + FilterLiteral(t + "*") + " or NomPl=" + FilterLiteral(t);
    case 1:
      return "Upper(DNAME)=" + FilterLiteral(u + "*");
    case 2:
      return "Upper(KNAME)=" + FilterLiteral(u + "*");
    case 3:
      return "Upper(KBNAME)=" + FilterLiteral(u + "*");
    case 4:
      return "Upper(DEST)=" + FilterLiteral(u + "*");
    case kSumItem: {
      // An amount in roubles with optional kopecks, either decimal separator.
      static const QRegularExpression amount(QStringLiteral("^\\s*(\\d+)(?:[.,](\\d{1,2}))?\\s*$"));
      // "1500" gives SUMMA=1500 and "1500,50" gives SUMMA=1500.50, with a point whichever
      // separator was typed. "1 500", "-5" and "1500," do not match and give an empty expression.
      const QRegularExpressionMatch m = amount.match(text);
      if (!m.hasMatch()) return {};
      std::string number = FromQ(m.captured(1));
      if (m.hasCaptured(2)) number += "." + FromQ(m.captured(2));
      return "SUMMA=" + number;
    }
    default:
      return {};
  }
}

void TfPlat::Timer1Timer() {
  // Also called directly when the filter column changes, so a timer still waiting is cancelled to
  // avoid a second run.
  Timer1->stop();
  // Filtering goes off first and comes back only after the new expression is set, so the old one
  // is never applied in between. If the amount is rejected below, the register stays unfiltered.
  dm->hdsPlat.SetFiltered(false);
  ShowCount();
  if (eFilter->text().isEmpty()) {
    Label3Click();
    return;
  }
  const std::string expression = FilterExpression(cbFilter->currentIndex(), eFilter->text());
  if (expression.empty()) {
    orvex::ShowMessage(
        QStringLiteral("Сумма платежа задается числом: рубли и, через точку или запятую, "
                       "копейки (например, 1500 или 1500,50)."));
    return;
  }
  dm->hdsPlat.SetFilter(expression);
  dm->hdsPlat.SetFiltered(true);
  dm->hdsPlat.Last();
}

void TfPlat::Label3Click() {
  dm->hdsPlat.SetFilter("");
  dm->hdsPlat.Last();
  // Clearing from code sends no key release, so this does not start Timer1.
  eFilter->clear();
  ShowCount();
}

void TfPlat::Label3MouseEnter() {
  QFont f = Label3->font();
  f.setBold(true);
  Label3->setFont(f);
  QPalette p = Label3->palette();
  // A label draws its text in the WindowText colour; leaving it sets plain black again, not a
  // remembered colour.
  p.setColor(QPalette::WindowText, kBlue);
  Label3->setPalette(p);
}

void TfPlat::Label3MouseLeave() {
  QFont f = Label3->font();
  f.setBold(false);
  Label3->setFont(f);
  QPalette p = Label3->palette();
  p.setColor(QPalette::WindowText, kBlack);
  Label3->setPalette(p);
}

QString TfPlat::CountText() const {
  // A closed register counts as 0 records.
  const int count = dm->hdsPlat.Active() ? dm->hdsPlat.RecordCount() : 0;
  return QStringLiteral("Кол-во: ") + QString::number(count);
}

void TfPlat::ShowCount() {
  Label2->setText(CountText());
}

// ---------------------------------------------------------------------------
// Sum of the selection
// ---------------------------------------------------------------------------

void TfPlat::bSummaClick() {
  TDataSet& plat = dm->hdsPlat;
  double sum = 0;
  int n = 0;
  {
    // Lives only for this block, so it is gone before the message box opens.
    TControlsDisabled detached(plat);
    n = dbgPlat->SelectedCount();
    // GotoSelection moves the register's current record; the bookmark brings the user back to the
    // order they were on. With nothing selected the loop is skipped and the message reports 0
    // orders.
    const TBookmark place = plat.GetBookmark();
    for (int i = 0; i < n; ++i) {
      dbgPlat->GotoSelection(i);
      sum += plat.FieldByName("SUMMA")->AsFloat();
    }
    plat.GotoBookmark(place);
  }
  orvex::Dialogs().Information(
      orvex::DialogService::DefaultCaption(),
      QStringLiteral("Выделено: %1 шт. платежек\nна сумму     %2").arg(n).arg(ToQ(orvex::CurrToStrF(sum))),
      QMessageBox::Yes);
}

// ---------------------------------------------------------------------------
// Commands on orders
// ---------------------------------------------------------------------------

void TfPlat::cmNewPPClick() {
  TDataSet& plat = dm->hdsPlat;
  // The new order is filled in but not posted here; it stays open for the editor called at the
  // end. Without the settings window the payer's fields are left blank.
  plat.Append();
  plat.FieldByName("DNAME")->SetAsString(FSet ? FSet->GetSetValuePath("NAMEKLI") : std::string());
  plat.FieldByName("DINN")->SetAsString(FSet ? FSet->GetSetValuePath("INNKLI") : std::string());
  plat.FieldByName("DCOUNT")->SetAsString(FSet ? FSet->GetSetValuePath("ACCOUNT") : std::string());
  const std::string bik = FSet ? FSet->GetSetValuePath("BIK") : std::string();
  plat.FieldByName("DBBIK")->SetAsString(bik);
  // Correspondent account and bank name are looked up by the BIK rather than read from the
  // settings; both stay empty when the bank directory does not exist.
  plat.FieldByName("DBKS")->SetAsString(BankCorrAccount(bik));
  plat.FieldByName("DBNAME")->SetAsString(BankFullName(bik));
  plat.FieldByName("DATEPL")->SetAsDateTime(orvex::Today());
  plat.FieldByName("IFINQP")->SetAsBoolean(false);
  plat.FieldByName("VIA")->SetAsInteger(0);
  cmEditPPClick();
}

void TfPlat::cmCopyPPClick() {
  orvex::TPlatDataSet& plat = dm->hdsPlat;
  plat.CopyRecordTo(plat);
  // Edit() is called only if the copy did not already leave the record in edit state, since the
  // fields below can be set only while editing.
  if (plat.State() != TDataSetState::Edit) plat.Edit();
  // Read once, so the three dates agree even if midnight passes in between.
  const orvex::TDateTime today = orvex::Today();
  plat.FieldByName("DATE")->SetAsDateTime(today);
  plat.FieldByName("DATEPL")->SetAsDateTime(today);
  plat.FieldByName("DATECR")->SetAsDateTime(today);
  plat.FieldByName("IFINQP")->SetAsBoolean(false);
  plat.FieldByName("VIA")->SetAsInteger(0);
  // The copy is stored before the editor opens, so unlike a new order it is already in the
  // register when editing starts.
  plat.Post();
  // The copy carries its source's ID; an ID of its own keeps the two
  // orders' partial-payment ordinances apart.
  plat.TakeNewID();
  cmEditPPClick();
}

void TfPlat::cmDelPPClick() {
  if (orvex::Dialogs().Confirm(QStringLiteral(" Удалить запись ?"), QString())) dm->hdsPlat.Delete();
}

void TfPlat::cmEditPPClick() {
  TDataSet& plat = dm->hdsPlat;
  const TBookmark place = plat.GetBookmark();
  // OnShowEditor, when set, takes the place of the built-in editor. A false result means no editor
  // was shown; ShowEditor itself always returns true.
  const bool edited = OnShowEditor ? OnShowEditor() : ShowEditor();
  if (!edited) {
    // Without the editor nothing would ever post or cancel the order.
    if (IsEditMode(plat.State())) plat.Post();
    return;
  }
  // The editor may have moved the register or removed the record, so the saved place is used only
  // if it is still valid.
  if (!place.empty() && plat.BookmarkValid(place)) plat.GotoBookmark(place);
}

// The payment order editor fEditPl (created on first use, owned by this
// window), shown modally.
bool TfPlat::ShowEditor() {
  if (fEditPl == nullptr) fEditPl = new TfEditPl(this);
  // The dialog's result is ignored: closing it either way counts as shown.
  fEditPl->exec();
  return true;
}

// The bank directory fSprBnk answers these once it exists.
std::string TfPlat::BankCorrAccount(const std::string& bik) {
  return fSprBnk != nullptr ? fSprBnk->GetKSBank(bik) : std::string();
}
// GetFullNameBank names the directory's current bank; a BIK the directory
// lacks must not give the order the name of whatever bank is current.
std::string TfPlat::BankFullName(const std::string& bik) {
  if (fSprBnk == nullptr || !fSprBnk->SeekBIK(bik)) return {};
  return fSprBnk->GetFullNameBank(bik);
}

// ---------------------------------------------------------------------------
// Printing
// ---------------------------------------------------------------------------

void TfPlat::cmLaserPrintPPClick() {
  RunPlatReport(false);
}

void TfPlat::cmPreviewPPClick() {
  RunPlatReport(true);
}

// PrintDataSet = hdsPlat; a new payment order report window, NUM_CPP
// copies, print or preview; the window is freed when its job ends.
void TfPlat::RunPlatReport(bool preview) {
  if (preview) {
    orvex::PreviewPaymentOrder(this);
    return;
  }
  // One copy is printed when the settings are empty or have no NUM_CPP field; otherwise the stored
  // number is passed on unchanged.
  const TField* copies = dm->hdsSet.IsEmpty() ? nullptr : dm->hdsSet.FindField("NUM_CPP");
  orvex::PrintPaymentOrder(this, copies != nullptr ? copies->AsInteger() : 1);
}

// The ordinances of the current order selected (SeleOrder of the ordinance
// window), then the preview of QRPlOrd. An empty register has no order to
// select ordinances of, and gets no ordinance of a missing order.
void TfPlat::cmPrintPlOrdClick() {
  if (!dm->hdsPlat.Active() || dm->hdsPlat.IsEmpty()) return;
  TFPlOrder::SeleOrder();
  // The preview comes after SeleOrder because it shows the ordinances selected there.
  if (QRPlOrd != nullptr) QRPlOrd->Preview(this);
}

// ---------------------------------------------------------------------------
// Directories, settings, filter, maintenance, about, exit
// ---------------------------------------------------------------------------

// fSprBnk, modally.
void TfPlat::cmSprBnkClick() {
  if (fSprBnk != nullptr) fSprBnk->exec();
}

// fKli, modally, with mINN empty and meBIK the BIK of the settings record.
void TfPlat::cmSprKliClick() {
  if (fKli == nullptr) return;
  fKli->mINN->setEditText(QString());
  // Both fields are filled before exec(), which returns only when the dialog closes.
  fKli->meBIK->setText(orvex::ToQ(dm->hdsSet.FieldByName("BIK")->AsString()));
  fKli->exec();
}

void TfPlat::cmSettingClick() {
  if (FSet != nullptr) FSet->exec();
}

// fFilter, modally.
void TfPlat::cmFiltrClick() {
  if (fFilter != nullptr) fFilter->exec();
}

// Import of the old register.
void TfPlat::N1Click() {
  const QString file =
      orvex::ChooseFileToOpen(this, OpenDialog1.Title, OpenDialog1.Filter, OpenDialog1.InitialDir);
  // An empty name means no file was chosen, and the register is left as it was.
  if (file.isEmpty()) return;
  orvex::ImportRegisterWithProgress(this, file);
  // The import can change the number of orders, so the count is shown afresh.
  Label2->setText(CountText());
}

// Re-indexing.
void TfPlat::N2Click() {
  if (!orvex::ConfirmYesNo(orvex::DialogService::DefaultCaption(), orvex::kReindexQuestion)) return;
  orvex::ReindexRegisterWithProgress(this);
}

void TfPlat::miGuidesAboutClick() {
  ShowAbout();
}

// The selected orders (or the current one) to a client-bank exchange file;
// the save dialog starts in the settings' folder for files sent to the bank.
void TfPlat::cmExportBankClick() {
  // Without the settings window the folder is empty and no starting place is given.
  const std::string folder = FSet ? FSet->GetSetValuePath("SENDPATH") : std::string();
  orvex::ExportOrdersToBank(this, dm->hdsPlat, dbgPlat->SelectedRows(), folder);
}

void TfPlat::cmCloseClick() {
  // Goes through closeEvent, so the menu command closes the data sets and ends the program just as
  // the window's close button does.
  close();
}
