// The register window fPlat: the program's main window. It lists the
// payment orders of dm->hdsPlat as three-line cards, runs the quick filter
// as the user types, counts the orders, sums the selected ones and carries
// every command of the program in its two menus.
//
// The window holds no data of its own beyond LastFilterText and
// SavedDecimalSeparator; the grid reads hdsPlat through dm->dsPlat.
//
// Commands whose window belongs to another unit (the editor, the
// directories, the filter dialog, the reports, re-indexing and import) call
// it through its global in one small function each (ShowEditor,
// RunPlatReport, ...); while that window does not exist they do nothing.
#pragma once

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QString>
#include <QTimer>
#include <functional>
#include <string>

#include "platform/widgets/DBGrid.h"

// The quick-filter text that last started the filter timer; empty at start.
extern QString LastFilterText;
// The process's decimal separator as it was when the register was created.
extern char SavedDecimalSeparator;

// What the import command's open dialog shows (the import fills it in).
struct TOpenDialogSettings {
  QString Title;
  QString Filter;
  QString InitialDir;
};

class TfPlat : public QMainWindow {
 public:
  explicit TfPlat(QWidget* parent = nullptr);
  ~TfPlat() override;

  // --- controls, by their form names ---
  QMenu* mPlat = nullptr;
  QMenu* mPrintPP = nullptr;
  QMenu* mSprav = nullptr;
  QMenu* pmMain = nullptr;
  QAction *cmNewPP = nullptr, *cmDelPP = nullptr, *cmCopyPP = nullptr, *cmEditPP = nullptr,
          *cmFiltr = nullptr, *N1 = nullptr;
  QAction* cmExportBank = nullptr;  // "Выгрузить в банк (1С)…"
  QAction *cmLaserPrintPP = nullptr, *cmPrintPlOrd = nullptr, *cmPreviewPP = nullptr, *N5 = nullptr;
  QAction *cmSprBnk = nullptr, *cmSprKli = nullptr, *cmSetting = nullptr;
  QAction *N2 = nullptr, *miGuidesAbout = nullptr, *cmClose = nullptr;
  QAction *cmNew = nullptr, *cmEdit = nullptr, *cmCopy = nullptr, *cmDel = nullptr, *cmLaserPrint = nullptr;
  QStatusBar* sbInfo = nullptr;
  QWidget* Panel1 = nullptr;
  QLabel* Label1 = nullptr;
  QComboBox* cbFilter = nullptr;
  QLineEdit* eFilter = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label2 = nullptr;
  QPushButton* bSumma = nullptr;
  orvex::TDBGrid* dbgPlat = nullptr;
  QTimer* Timer1 = nullptr;
  TOpenDialogSettings OpenDialog1;

  // --- handlers ---
  void FormCreate();
  void FormShow();
  void FormResize();
  void FormClose();
  void dbgPlatDrawColumnCell(QPainter& canvas, const QRect& rect, int dataCol, orvex::TColumn& column,
                             orvex::TGridDrawState state);
  bool dbgPlatKeyDown(QKeyEvent* event);
  void eFilterKeyDown(QKeyEvent* event);
  void eFilterKeyUp(QKeyEvent* event);
  void Timer1Timer();
  void Label3Click();
  void Label3MouseEnter();
  void Label3MouseLeave();
  void bSummaClick();
  void cmNewPPClick();
  void cmCopyPPClick();
  void cmDelPPClick();
  void cmEditPPClick();
  void cmLaserPrintPPClick();
  void cmPreviewPPClick();
  void cmPrintPlOrdClick();
  void cmSprBnkClick();
  void cmSprKliClick();
  void cmSettingClick();
  void cmFiltrClick();
  void N1Click();
  void N2Click();
  void miGuidesAboutClick();
  void cmExportBankClick();
  void cmCloseClick();

  // The filter expression for item (0..5 of cbFilter) and typed text;
  // empty for "Сумма платежа" when the text is no amount.
  static std::string FilterExpression(int item, const QString& text);
  // "Кол-во: " and the record count of hdsPlat.
  QString CountText() const;
  // Replaces the editor when set (window tests): Edit calls it instead of
  // showing fEditPl; true when it ran as the editor would.
  std::function<bool()> OnShowEditor;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  void BuildPanel();
  void BuildGrid();
  QAction* Command(QMenu* menu, const char* name, const QString& caption, void (TfPlat::*handler)());
  void ShowCount();
  // The editor, shown modally on the current order; false when it does not exist.
  bool ShowEditor();
  // The payment order report: print (false) or preview (true) the current order.
  void RunPlatReport(bool preview);
  // The bank directory's correspondent account and full name of a bank.
  std::string BankCorrAccount(const std::string& bik);
  std::string BankFullName(const std::string& bik);

  bool shownOnce_ = false;
};

extern TfPlat* fPlat;
