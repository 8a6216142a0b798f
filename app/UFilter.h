// The register filter dialog fFilter: limits the payment order register
// (dm->hdsPlat) to one recipient bank, one date and one payer bank in any
// combination, through the same Filter/Filtered the register's quick filter
// uses, and keeps the list of payer banks (sprdeb.DBF, dm->hdsSDeb) from which
// the payer bank of the settings record (SET.DBF field BIK) is chosen.
//
// Layout: 400 wide; collapsed kCollapsedHeight high (conditions and the three
// buttons), expanded kExpandedHeight high with the payer bank grid (its
// cells edited in place), its navigator and "Ok" below. The check boxes and edits keep their contents
// between showings; the dialog lives from start-up to exit.
//
// Filter texts: every typed value enters the expression as one text literal
// (FilterLiteral), so no input can change what the expression does.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QPushButton>
#include <QString>
#include <string>

#include "platform/widgets/DBControls.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/DBNavigator.h"

class TfFilter : public QDialog {
 public:
  static constexpr int kWidth = 400;
  static constexpr int kCollapsedHeight = 170;
  static constexpr int kExpandedHeight = 326;

  // Builds the form; start-up runs FormCreate next.
  explicit TfFilter(QWidget* parent = nullptr);

  // --- controls (objectName = the name below) ---
  QGroupBox* GroupBox1 = nullptr;
  QCheckBox* cbKreBIK = nullptr;
  orvex::TMaskEdit* meKreBIK = nullptr;
  QCheckBox* cbDate = nullptr;
  orvex::TMaskEdit* meDate = nullptr;
  QCheckBox* cbDeb = nullptr;
  QPushButton* cmEditSDeb = nullptr;
  orvex::TDBLookupCombo* dbDeb = nullptr;
  orvex::TDBGrid* DBGrid1 = nullptr;
  QPushButton* cmFSet = nullptr;
  QPushButton* cmFClear = nullptr;
  QPushButton* cmFClose = nullptr;
  QPushButton* cmOkD = nullptr;
  orvex::TDBNavigator* dbnDeb = nullptr;

  // --- handlers ---
  // Opens the payer bank list; an empty list gets the settings record's bank.
  void FormCreate();
  void cbKreBIKClick();
  void cbDateClick();
  void cbDebClick();
  void cmEditSDebClick();
  void cmOkDClick();
  void cmFSetClick();
  void cmFClearClick();
  void cmFCloseClick();

  // The filter text of the checked conditions, as "Установить" sets it
  // (empty when none applies).
  std::string FilterText() const;
  bool Expanded() const { return height() == kExpandedHeight; }

  // Closing the dialog in any way but "Установить" and "Сбросить" ("Выход",
  // Escape, the window's close button) ends here.
  void reject() override;

 private:
  void BuildForm();
  void BuildConditions();
  void BuildButtons();
  void BuildBankList();
  void ConnectHandlers();
  void SetExpanded(bool expanded);
  void DropPendingBankChoice();
};

extern TfFilter* fFilter;
