// The bank directory window (caption "Справочник Банков"): browses the
// Bank of Russia's BIK directory (BNKSEEK.DBF with tnp.dbf and pzn.dbf in
// the folder RkcPath), searches it by BIK, name or correspondent account,
// hands the chosen bank to its caller, and answers the register's and the
// editor's look-ups by BIK. Its command "Загрузить справочник ЦБ (ED807)…"
// replaces the three files from a Bank of Russia ED807 file and reopens them.
//
// Invariants: the tables open on first use (each before-open step points its
// set at RkcPath) and stay open; a search scans hdsBnk in stored order with
// the grid's display suspended and lets the window process input between
// records, during which only the search button (captioned "Прервать") and
// Escape, both of which set StopSeek, do anything.
#pragma once

#include <QDialog>
#include <QMetaObject>
#include <string>

#include "data/Corvn6db.h"
#include "platform/db_datasource.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QStatusBar;
class QTimer;
class QWidget;

namespace orvex {
class TDBGrid;
class TDBNavigator;
}  // namespace orvex

class TfSprBnk : public QDialog {
 public:
  explicit TfSprBnk(QWidget* parent = nullptr);
  ~TfSprBnk() override;

  // --- public operations ---
  // Positions hdsBnk on the bank whose NEWNUM is bik exactly (opening the
  // table if needed); true without moving when the current bank already is
  // it; false, the position unchanged, when no bank has it.
  bool SeekBIK(const std::string& bik);
  // SeekBIK, then the bank's correspondent account; empty when not found.
  std::string GetKSBank(const std::string& bik);
  // The full name of the current bank as it goes into a payment order:
  // NAMEP, a blank, the settlement prefix from tnp.dbf ("г." ...) and NNP.
  // The argument is not used: the caller positions first.
  std::string GetFullNameBank(const std::string& bik);
  // Replaces the directory files in RkcPath from an ED807 file, with a
  // progress window, reopens the tables on the bank that was current and
  // reports the counts (or why nothing was replaced).
  void LoadED807(const QString& fileName);

  // The folder of the directory files, exactly as the settings hold it.
  std::string RkcPath;
  // Set to interrupt a running search.
  bool StopSeek = false;

  TCorvaneDataSet hdsBnk;
  TCorvaneDataSet hdsTnp;
  TCorvaneDataSet hdsPzn;
  TDataSource dsBnk;
  TDataSource dsTnp;
  TDataSource dsPzn;

  // --- controls (objectName as named here) ---
  QGroupBox* gbSeek = nullptr;
  QComboBox* cbxTypSeek = nullptr;
  QComboBox* cbxSeek = nullptr;
  QPushButton* sbSeek = nullptr;
  orvex::TDBGrid* dbgBnk = nullptr;
  orvex::TDBNavigator* navBnk = nullptr;
  QPushButton* sbLoadED807 = nullptr;
  QPushButton* sbOk = nullptr;
  QPushButton* sbCancel = nullptr;
  QStatusBar* sbInfo = nullptr;
  QLabel* sbInfoTime = nullptr;
  QLabel* sbInfoPanel2 = nullptr;
  QTimer* tmClock = nullptr;

  // --- event handlers ---
  void FormCreate();
  void FormActivate();
  void hdsBnkBeforeOpen(TDataSet& dataSet);
  void hdsTnpBeforeOpen(TDataSet& dataSet);
  void hdsPznBeforeOpen(TDataSet& dataSet);
  void sbSeekClick();
  void sbStopSeekClick();
  void cbxSeekKeyPress(QKeyEvent* event);
  bool dbgBnkKeyDown(QKeyEvent* event);
  void tmClockTimer();
  void sbOkClick();
  void sbCancelClick();
  void sbLoadED807Click();

  // True while a search runs.
  bool Seeking() const { return seeking_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void reject() override;

 private:
  void CreateForm();
  void SetUpTables();
  void OpenBanks();
  void OpenDirectoryTable(TCorvaneDataSet& set, const char* fileName);
  std::string SettlementPrefix(const std::string& tnp);
  bool ScanForText(const std::string& field, const std::string& upperText);
  void SetSeekAction(bool stop);
  void CloseDirectory();
  void ReopenDirectory(const std::string& bik);

  bool seeking_ = false;
  QMetaObject::Connection seekAction_;
};

extern TfSprBnk* fSprBnk;
