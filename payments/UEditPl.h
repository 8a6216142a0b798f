// The payment order editor TfEditPl: the modal window in which the operator
// fills in one payment order of the data module's hdsPlat (number, date,
// amount, payer and recipient with their banks, the tax fields 101-110, the
// purpose with its VAT description, the service fields), with the look-ups
// into the bank and client directories, the write-back of payer and
// recipient into KLIENT.DBF on OK, printing and the ordinance records.
//
// Every control but the purpose (Dest) and the VAT description (NDS) is
// bound to dsPlat. Those two are joined into the memo field DEST as
//
//   purpose | CR LF | VAT description      (210 characters at most in all)
//
// when the window closes (every way but Cancel), prints or opens the
// ordinances.
//
// Invariants:
// - The order is in edit or insert state while the window is open, except
//   between a post and the next step that needs edit state.
// - A write that fails (lock refused, disk full) goes to the error box and
//   leaves the window open, the order in edit state and the texts as typed.
// - The control-key markers ChkDebet and ChkKREDT follow the data module's
//   display text of DCOUNT and KCOUNT (Tdm::RegisterEditor), recomputed from
//   the record whenever an account or bank code changes; nothing is searched.
// - Key handlers touch no table: a key press costs one repaint.
#pragma once

#include <QDialog>
#include <string>

#include "payments/OrderRules.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QKeyEvent;
class QFocusEvent;
class TDataSet;
class TCorvaneDataSet;
class TfKli;
class TfSprBnk;

namespace orvex {
class TDBEdit;
class TDBMemo;
class TDBComboBox;
class TDBLookupCombo;
}  // namespace orvex

class TfEditPl : public QDialog {
 public:
  explicit TfEditPl(QWidget* owner = nullptr);
  ~TfEditPl() override;

  // --- top row ---
  orvex::TDBEdit* NomPl = nullptr;
  orvex::TDBEdit* DatePl = nullptr;
  orvex::TDBEdit* Summa = nullptr;
  orvex::TDBLookupCombo* dbStatus_s = nullptr;
  // --- payer ---
  orvex::TDBEdit* Dinn = nullptr;
  QPushButton* bSeleDINN = nullptr;
  orvex::TDBEdit* DKPP = nullptr;
  orvex::TDBEdit* DCount = nullptr;
  QPushButton* bSeleDC = nullptr;
  QLabel* ChkDebet = nullptr;
  orvex::TDBMemo* DName = nullptr;
  orvex::TDBEdit* DBBIK = nullptr;
  QPushButton* bSeleDBik = nullptr;
  orvex::TDBEdit* DBKS = nullptr;
  orvex::TDBMemo* DBName = nullptr;
  // --- recipient ---
  QGroupBox* gbRecipient = nullptr;
  orvex::TDBEdit* KBBIK = nullptr;
  QPushButton* bSeleKBBik = nullptr;
  orvex::TDBEdit* KBKS = nullptr;
  orvex::TDBMemo* KBNAME = nullptr;
  orvex::TDBEdit* KINN = nullptr;
  QPushButton* bSeleKINN = nullptr;
  orvex::TDBEdit* KKPP = nullptr;
  orvex::TDBEdit* KCOUNT = nullptr;
  QPushButton* bSeleKC = nullptr;
  QLabel* ChkKREDT = nullptr;
  orvex::TDBMemo* KNAME = nullptr;
  // --- tax fields 104-110 ---
  QGroupBox* gbTax = nullptr;
  orvex::TDBEdit* DBEdit1 = nullptr;
  orvex::TDBLookupCombo* dbKBK = nullptr;
  orvex::TDBEdit* dbOKATO = nullptr;
  orvex::TDBLookupCombo* dbOsnPl = nullptr;
  orvex::TDBEdit* dbNal_per = nullptr;
  orvex::TDBEdit* dbNomerND = nullptr;
  orvex::TDBEdit* dbDataND = nullptr;
  orvex::TDBLookupCombo* dbTipPl = nullptr;
  QPushButton* bENP = nullptr;
  // --- purpose and VAT ---
  QGroupBox* gbDest = nullptr;
  QPlainTextEdit* Dest = nullptr;
  QLineEdit* NDS = nullptr;
  QToolButton* bNDS0 = nullptr;
  QToolButton* bNDS5 = nullptr;
  QToolButton* bNDS7 = nullptr;
  QToolButton* bNDS10 = nullptr;
  QToolButton* bNDS22 = nullptr;
  // --- bottom row and buttons ---
  orvex::TDBEdit* VO = nullptr;
  orvex::TDBEdit* SHIFT = nullptr;
  orvex::TDBEdit* dbDATE = nullptr;
  orvex::TDBComboBox* VidPl = nullptr;
  QPushButton* bPlOrd = nullptr;
  QPushButton* cmPrint = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

  // The two texts as the window showed them on opening; Cancel puts them back.
  std::string SavedDest;
  std::string SavedNds;

  // --- form events ---
  void FormShow();
  void FormActivate();
  // Closes a window whose order could not be put into edit state.
  void CloseRefused();
  // The closing step (every way but Cancel); false when its post failed.
  bool FormClose();
  // --- buttons ---
  void btnOKClick();
  void btnCancelClick();
  void bPlOrdClick();
  void cmPrintClick();
  void DInnDropDown();
  void bSeleDBikClick();
  void bSeleKBBikClick();
  void bSeleKINNClick();
  void bSeleKCClick();
  void bNDSClick(int rate);
  void bENPClick();
  // --- keys, entering and leaving (true: the key was consumed) ---
  bool DinnKeyDown(QKeyEvent* event);
  bool KINNKeyDown(QKeyEvent* event);
  bool DestKeyPress(QKeyEvent* event);
  bool NDSKeyPress(QKeyEvent* event);
  void DestKeyUp();
  void DestChange();
  void DestExit();
  void NDSExit();
  void DNameExit();
  void KNAMEExit();
  // --- tax block ---
  void dbStatus_sChange();
  void dbStatus_sExit();
  void dbKBKChange();
  void DBEdit1Exit();
  bool DBEdit1KeyPress(QKeyEvent* event);
  void AddCode(orvex::TDBLookupCombo* combo);
  void ShowComboText(orvex::TDBLookupCombo* combo);
  void dbNal_perEnter();
  void dbNomerNDEnter();
  void dbDataNDEnter();
  // The tax-period dialog: N4NAL_PER from the operator's answers.
  void AskTaxPeriod();

  // The look-ups shared by keys and buttons.
  void PayerLookupByInn();
  void RecipientLookupByInn();
  void PayerBankLookup();
  void RecipientBankLookup();
  void CopyClientToPayer();
  void CopyClientToRecipient();

  // The counter caption of the purpose group for the texts shown now.
  void UpdateCounter();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void done(int result) override;

 private:
  class AccountWatch;
  class PurposeMemo;

  void BuildForm();
  void SetTabOrder();
  void ConnectHandlers();
  void RegisterMarkers();
  bool EnterKey(QObject* watched, QKeyEvent* event);
  bool KeyPress(QObject* watched, QKeyEvent* event);
  void KeyRelease(QObject* watched, QKeyEvent* event);
  void FocusIn(QObject* watched, QFocusEvent* event);
  void FocusOut(QObject* watched, QFocusEvent* event);

  // The client and bank directories.
  TfKli& Clients();
  TfSprBnk& Banks();
  // Record helpers.
  TCorvaneDataSet& Plat() const;
  std::string Field(const char* name) const;
  void SetField(const char* name, const std::string& value);
  void EnsureEditing();
  void CommitPendingInput();
  void PutDest();
  bool PostOrder();
  void WriteClient(const std::string& inn, const std::string& account, const std::string& bik,
                   const std::string& name, const std::string& kpp);
  void ClientLookupByInn(orvex::TDBEdit* edit, bool payer);
  void ClientDirectory(orvex::TDBEdit* innEdit, const char* bikField, bool payer);
  void BankLookup(orvex::TDBEdit* bikEdit, bool payer);
  void BankDirectory(orvex::TDBEdit* bikEdit, bool payer);
  void SetTaxBlockEnabled(bool enabled);
  void ClearTaxFields();
  std::string PurposeText() const;
  std::string VatText() const;
  void SetPurposeText(const std::string& text);
  void RefreshMarkers();
  void Guide(const char* fieldName, const orvex::order::Guidance& g);
  bool FillBankFromDirectory(const std::string& bik, bool payer);

  AccountWatch* watch_ = nullptr;
  bool cancelled_ = false;
  bool shownOnce_ = false;
  bool cutting_ = false;
  bool handlingFocus_ = false;
  QString payerHint_;
  QString recipientHint_;
};

// The program's one editor; created by the register on its first edit command.
extern TfEditPl* fEditPl;
