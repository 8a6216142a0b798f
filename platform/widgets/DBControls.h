// Data-aware controls: each shows one field of the active record of a data
// source's data set and writes the user's input back into it.
//
//   control          Qt base         writes the field
//   TDBEdit          QLineEdit       on leaving the control, Enter, or when the set posts
//   TDBMemo          QPlainTextEdit  on leaving the control or when the set posts
//   TDBCheckBox      QCheckBox       at once when toggled
//   TDBComboBox      QComboBox       at once when an item is chosen; typed text as TDBEdit
//   TDBLookupCombo   QComboBox       at once: the key of the chosen list record
//   TDBText          QLabel          never (display only)
//   TMaskEdit        QLineEdit       not data-aware: a line edit with an edit mask
//
// Invariants: the first input of the user puts the data set into edit state
// through the link (a refusal, such as a record locked by another
// workstation, goes to the error box and the control shows the field again);
// the control follows every scroll and state change of the set; while the
// control is being filled from the field its own change signals are ignored.
// Escape drops pending input and shows the field again. An edit shows the
// field's edit text while it has the focus, its display text otherwise.
//
// Edit masks are written as the form designer writes them: "mask;save;blank"
// with 0 a digit, 9 a digit or blank, L/l a letter, A/a a letter or digit,
// C/c any character (upper case: required), > < case, \ literal; save 0 keeps
// the literals out of the stored text; blank is the character shown for an
// empty position ("_" by default).
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db_datasource.h"
#include "platform/db_fields.h"

namespace orvex {

// An edit mask in the designer's notation, parsed once.
struct TEditMask {
  QString qtMask;  // the QLineEdit input mask ("" for none)
  bool saveLiterals = true;
  QChar blank = QLatin1Char('_');
  // The literal positions of the mask (true: a literal character).
  std::vector<bool> literal;

  static TEditMask Parse(const QString& designerMask);
  bool Empty() const { return qtMask.isEmpty(); }
  // What the text of a masked edit stands for: blanks as spaces, literals
  // dropped when they are not saved.
  QString TextOf(const QString& displayText) const;
};

// The link of one control to its field with the behaviour every control shares.
class TFieldBinding {
 public:
  TFieldBinding();
  TFieldDataLink& Link() { return link_; }
  const TFieldDataLink& Link() const { return link_; }
  TDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(TDataSource* source) { link_.SetDataSource(source); }
  const std::string& DataField() const { return link_.FieldName(); }
  void SetDataField(const std::string& name) { link_.SetFieldName(name); }
  TField* Field() const { return link_.Field(); }

  // Puts the set into edit state for the user's input; false (after the
  // error box, if an error refused it) when it cannot be edited.
  bool BeginInput();
  // Runs fill with the control's change signals ignored.
  void Load(const std::function<void()>& fill);
  bool Loading() const { return loading_ > 0; }
  // Writes pending input now (the link's UpdateData); errors to the error box.
  bool Commit();
  bool ReadOnly = false;

 private:
  TFieldDataLink link_;
  int loading_ = 0;
};

class TDBEdit : public QLineEdit {
 public:
  explicit TDBEdit(QWidget* parent = nullptr);
  TFieldBinding& Binding() { return binding_; }
  void SetDataSource(TDataSource* source) { binding_.SetDataSource(source); }
  void SetDataField(const std::string& name) { binding_.SetDataField(name); }
  TField* Field() const { return binding_.Field(); }
  void SetReadOnly(bool readOnly);
  // The designer's mask ("" removes it).
  void SetEditMask(const QString& designerMask);
  // The text the field gets from the control.
  QString FieldText() const;
  // The most characters the user may type; 0: the size of a text field.
  // The field itself stores no more than its size either way. The limit
  // holds while the text is edited: a display text (a grouped account, a
  // formatted amount) may be longer and is shown whole.
  void SetMaxLength(int characters);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void DataChange();
  void TextEdited();
  void UpdateData();
  // The typing limit, or QLineEdit's default when none applies.
  int EditLimit() const;

  TFieldBinding binding_;
  TEditMask mask_;
  int maxLength_ = 0;
};

class TDBMemo : public QPlainTextEdit {
 public:
  explicit TDBMemo(QWidget* parent = nullptr);
  TFieldBinding& Binding() { return binding_; }
  void SetDataSource(TDataSource* source) { binding_.SetDataSource(source); }
  void SetDataField(const std::string& name) { binding_.SetDataField(name); }
  TField* Field() const { return binding_.Field(); }
  void SetReadOnlyField(bool readOnly);
  // 0: no limit; otherwise the most characters the user can enter.
  int MaxLength = 0;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void DataChange();
  void TextChanged();
  void UpdateData();

  TFieldBinding binding_;
};

class TDBCheckBox : public QCheckBox {
 public:
  explicit TDBCheckBox(const QString& caption = {}, QWidget* parent = nullptr);
  TFieldBinding& Binding() { return binding_; }
  void SetDataSource(TDataSource* source) { binding_.SetDataSource(source); }
  void SetDataField(const std::string& name) { binding_.SetDataField(name); }
  TField* Field() const { return binding_.Field(); }

 private:
  void DataChange();
  void Toggled(bool checked);

  TFieldBinding binding_;
};

class TDBComboBox : public QComboBox {
 public:
  // editable: the user may also type a text of his own (drop-down); else a
  // drop-down list.
  explicit TDBComboBox(bool editable = false, QWidget* parent = nullptr);
  TFieldBinding& Binding() { return binding_; }
  void SetDataSource(TDataSource* source) { binding_.SetDataSource(source); }
  void SetDataField(const std::string& name) { binding_.SetDataField(name); }
  TField* Field() const { return binding_.Field(); }
  void SetItems(const QStringList& items);

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void DataChange();
  void Chosen(int index);
  void TextEdited();
  void UpdateData();

  TFieldBinding binding_;
};

// A combo listing the records of a list data set (LookupSource): each item
// shows the LookupDisplay fields of one record, and choosing it writes the
// record's LookupField into DataField. The list is read when the list set
// opens or is reread (Reload() reads it again on demand); the list set's
// position is kept. A key with no list record shows as the key itself.
class TDBLookupCombo : public QComboBox {
 public:
  explicit TDBLookupCombo(QWidget* parent = nullptr);
  ~TDBLookupCombo() override;
  TFieldBinding& Binding() { return binding_; }
  void SetDataSource(TDataSource* source) { binding_.SetDataSource(source); }
  void SetDataField(const std::string& name) { binding_.SetDataField(name); }
  TField* Field() const { return binding_.Field(); }
  void SetLookupSource(TDataSource* source);
  // The key field of the list set.
  void SetLookupField(const std::string& name);
  // ";"-separated fields of the list set shown for each record.
  void SetLookupDisplay(const std::string& names);
  // Between the displayed fields of an item.
  QString DisplaySeparator = QStringLiteral("  ");
  void Reload();
  // The key shown now (the field's value, or the chosen one when unbound).
  QString KeyValue() const { return key_; }
  void SetKeyValue(const QString& key);
  // Called after the user chose a record.
  std::function<void()> OnChange;
  int ListCount() const { return static_cast<int>(keys_.size()); }

 private:
  class ListLink;
  void DataChange();
  void Chosen(int index);
  void ShowKey();

  TFieldBinding binding_;
  std::unique_ptr<ListLink> list_;
  std::string lookupField_;
  std::string lookupDisplay_;
  std::vector<QString> keys_;
  QString key_;
};

class TDBText : public QLabel {
 public:
  explicit TDBText(QWidget* parent = nullptr);
  void SetDataSource(TDataSource* source) { binding_.SetDataSource(source); }
  void SetDataField(const std::string& name) { binding_.SetDataField(name); }
  TField* Field() const { return binding_.Field(); }

 private:
  void DataChange();
  TFieldBinding binding_;
};

// A line edit with a designer's mask, not bound to data.
class TMaskEdit : public QLineEdit {
 public:
  explicit TMaskEdit(QWidget* parent = nullptr);
  void SetEditMask(const QString& designerMask);
  // The text as the mask saves it (blanks as spaces).
  QString MaskedText() const;
  // Empties every position.
  void ClearText();

 private:
  TEditMask mask_;
};

}  // namespace orvex
