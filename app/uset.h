// The settings window FSet: the one record of SET.DBF in the current
// directory, edited through data-aware controls in its own record set
// (hdsSet, separate from the data module's), and GetSetValuePath, which
// reads any settings field by name for the rest of the program.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QWidget>
#include <map>
#include <string>

#include "data/Corvn6db.h"
#include "platform/db_datasource.h"
#include "platform/widgets/DBControls.h"

class TFSet : public QDialog {
 public:
  explicit TFSet(QWidget* parent = nullptr);
  ~TFSet() override;

  TCorvaneDataSet hdsSet;
  TDataSource dsSet;
  QPushButton* cmClose = nullptr;
  QWidget* plBottom = nullptr;

  // The named field of the current settings record as text, trailing blanks
  // removed; empty while the table is closed.
  std::string GetSetValuePath(const std::string& name);

  // Opens hdsSet when it is closed ("Cannot find file %s" without SET.DBF).
  void FormCreate();
  void FormResize();
  void cmCloseClick();

  // The edit bound to a field ("NAMEKLI"), the check box of a logical one.
  orvex::TDBEdit* EditOf(const std::string& field) const;
  orvex::TDBCheckBox* CheckOf(const std::string& field) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildForm();
  orvex::TDBEdit* AddEdit(const char* field, int maxLength);
  orvex::TDBCheckBox* AddCheck(const char* field, const QString& caption);

  std::map<std::string, orvex::TDBEdit*> edits_;
  std::map<std::string, orvex::TDBCheckBox*> checks_;
};

extern TFSet* FSet;
