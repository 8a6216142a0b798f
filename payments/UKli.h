// The client directory window (caption "Выбор клиента"): the counterparties
// of KLIENT.DBF (the data module's hdsKli, tags INN and COUNT) in a grid,
// with a search by INN that stops on the nearest client, a filter by BIK
// and INN, and the operations the register and the payment order editor use
// to position on a client.
//
// Invariants: the filter, the tag and the position of hdsKli belong to the
// data module and stay as this window leaves them; only SeekKlient /
// sbSeekClick, SeekKlientAcc, SetFilterINNBIK and the navigator change them.
// Filter texts are built from typed text only through FilterLiteral, so a
// quote in what the operator typed stays part of one text value.
#pragma once

#include <QDialog>
#include <string>

class QComboBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QPushButton;

namespace orvex {
class TDBGrid;
class TDBNavigator;
class TMaskEdit;
}  // namespace orvex

class TfKli : public QDialog {
 public:
  explicit TfKli(QWidget* parent = nullptr);
  ~TfKli() override;

  // --- public operations ---
  // Puts inn into mINN and searches; true when mINN's text then equals the
  // INN of the current client (a near position is not found).
  bool SeekKlient(const std::string& inn);
  // Positions on the client with this account (tag COUNT, exact key),
  // filtering off; not found: the filter in force before comes back, on the
  // first record. The BIK is not used.
  bool SeekKlientAcc(const std::string& account, const std::string& bik);
  // Filters the clients by BIK and INN (either may be empty; both empty
  // shows every client, the position kept).
  void SetFilterINNBIK(const std::string& inn, const std::string& bik);

  // The filter conditions, typed text as one literal: "BIK='…'", "INN='…'".
  static std::string BikCondition(const std::string& bik);
  static std::string InnCondition(const std::string& inn);

  // --- controls (objectName as named here); callers set mINN and meBIK ---
  QGroupBox* gbKli = nullptr;
  QLabel* lbBIK = nullptr;
  orvex::TMaskEdit* meBIK = nullptr;
  QLabel* lbINN = nullptr;
  QComboBox* mINN = nullptr;
  QPushButton* sbFilt = nullptr;
  QPushButton* sbSeek = nullptr;
  QPushButton* sbSelect = nullptr;
  QPushButton* sbClose = nullptr;
  orvex::TDBNavigator* navKli = nullptr;
  orvex::TDBGrid* dbgKli = nullptr;

  // --- event handlers ---
  void FormCreate();
  void FormActivate();
  void FormClose();
  void sbSeekClick();
  void mINNKeyPress(QKeyEvent* event);
  void sbFiltClick();
  void meBIKKeyPress(QKeyEvent* event);
  void sbSelectClick();
  void sbCloseClick();
  bool dbgKliKeyDown(QKeyEvent* event);
  void dbgKliDblClick();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void done(int result) override;

 private:
  void CreateForm();
  std::string CurrentInn() const;
};

extern TfKli* fKli;
