// The data-aware controls: the link wiring every control shares, then each
// control's own display and input.
#include "platform/widgets/DBControls.h"

#include <QKeyEvent>

#include "platform/db_dataset.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/QtText.h"

namespace orvex {

// ---------------------------------------------------------------------------
// Edit masks
// ---------------------------------------------------------------------------

namespace {

// The designer's mask characters and what the line edit calls them.
QChar QtMaskChar(QChar c) {
  // The designer and QLineEdit give 0 and 9 opposite meanings, so the two are swapped: a required
  // digit is 0 here and 9 in Qt. A null QChar means that c is no placeholder and Parse has to
  // treat it as a literal or a control character.
  switch (c.unicode()) {
    case '0':
      return QLatin1Char('9');
    case '9':
      return QLatin1Char('0');
    case 'L':
      return QLatin1Char('A');
    case 'l':
      return QLatin1Char('a');
    case 'A':
      return QLatin1Char('N');
    case 'a':
      return QLatin1Char('n');
    case 'C':
      return QLatin1Char('X');
    case 'c':
      return QLatin1Char('x');
    case '#':
      return QLatin1Char('#');
    default:
      return QChar();
  }
}

bool IsQtMeta(QChar c) {
  // These are the characters QLineEdit would interpret in a mask. The set is wider than the
  // designer's own: a D or an H is plain text to the designer but a placeholder to Qt, so Parse
  // escapes it.
  return QStringLiteral("AaNnXx90Dd#HhBb><!\\[]{};").contains(c);
}

}  // namespace

// "00/00/0000;1;_" becomes the Qt mask "99/99/9999;_" with saveLiterals true and literal set at
// positions 2 and 5. The vector has one entry per displayed position, which TextOf relies on.
TEditMask TEditMask::Parse(const QString& designerMask) {
  TEditMask m;
  if (designerMask.isEmpty()) return m;
  QString body = designerMask;
  const QStringList parts = designerMask.split(QLatin1Char(';'));
  // The last two parts are taken as save and blank and everything before them is joined again, so
  // a mask body may itself contain a semicolon.
  if (parts.size() >= 3) {
    body = parts.mid(0, parts.size() - 2).join(QLatin1Char(';'));
    m.saveLiterals = parts[parts.size() - 2] != QLatin1String("0");
    if (!parts.last().isEmpty()) m.blank = parts.last()[0];
  } else if (parts.size() == 2) {
    body = parts[0];
    m.saveLiterals = parts[1] != QLatin1String("0");
  }
  for (qsizetype i = 0; i < body.size(); ++i) {
    const QChar c = body[i];
    // The pair <> must be tested before the single < below, or it would be read as two case
    // switches. Case controls take up no position on screen, so they add nothing to literal.
    if (c == QLatin1Char('<') && i + 1 < body.size() && body[i + 1] == QLatin1Char('>')) {
      m.qtMask += QLatin1Char('!');
      ++i;
    } else if (c == QLatin1Char('>') || c == QLatin1Char('<') || c == QLatin1Char('!')) {
      m.qtMask += c;
    } else if (c == QLatin1Char('\\') && i + 1 < body.size()) {
      const QChar lit = body[++i];
      // The escape is passed on only where Qt needs it: \0 stays \0 and shows a fixed zero, while
      // \/ becomes a plain slash.
      if (IsQtMeta(lit)) m.qtMask += QLatin1Char('\\');
      m.qtMask += lit;
      m.literal.push_back(true);
    } else if (const QChar q = QtMaskChar(c); !q.isNull()) {
      m.qtMask += q;
      m.literal.push_back(false);
    } else {
      if (IsQtMeta(c)) m.qtMask += QLatin1Char('\\');
      m.qtMask += c;
      m.literal.push_back(true);
    }
  }
  m.qtMask += QLatin1Char(';');
  m.qtMask += m.blank;
  return m;
}

// Expects displayText(), whose characters stand at the mask's positions. With "00/00/0000;0;_" the
// display "12/0_/2024" gives "120 2024": both slashes are dropped and the blank becomes a space.
// With save 1 it gives "12/0 /2024".
QString TEditMask::TextOf(const QString& displayText) const {
  if (Empty()) return displayText;
  QString text;
  for (qsizetype i = 0; i < displayText.size(); ++i) {
    const bool isLiteral =
        static_cast<std::size_t>(i) < literal.size() && literal[static_cast<std::size_t>(i)];
    if (isLiteral) {
      if (saveLiterals) text += displayText[i];
    } else {
      text += displayText[i] == blank ? QLatin1Char(' ') : displayText[i];
    }
  }
  return text;
}

// ---------------------------------------------------------------------------
// TFieldBinding
// ---------------------------------------------------------------------------

TFieldBinding::TFieldBinding() = default;

bool TFieldBinding::BeginInput() {
  if (ReadOnly) return false;
  if (link_.Editing()) return true;
  bool editing = false;
  // Counted as loading while Edit() runs, so a change callback from the link returns at once from
  // the control's DataChange instead of replacing what the user has just typed. If Edit() fails,
  // editing keeps its false.
  ++loading_;
  RunHandler([&] { editing = link_.Edit(); });
  --loading_;
  return editing;
}

void TFieldBinding::Load(const std::function<void()>& fill) {
  // A counter rather than a flag, so the end of a nested Load does not end the outer one. It is
  // lowered on an exception too; otherwise the control would ignore the user's input from then on.
  ++loading_;
  try {
    fill();
  } catch (...) {
    --loading_;
    throw;
  }
  --loading_;
}

bool TFieldBinding::Commit() {
  // With nothing pending this succeeds without touching the field, so focus and key handlers can
  // call it unconditionally. False means that the write failed and the text is still the control's
  // own.
  if (!link_.IsModified()) return true;
  return RunHandler([&] { link_.UpdateRecord(); });
}

namespace {

bool IsEscape(const QKeyEvent* event) {
  // Escape with a modifier is not taken as a cancel and goes to the base class.
  return event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier;
}

bool IsEnter(const QKeyEvent* event) {
  return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter);
}

// The field's edit text while the control has the focus and may change
// it, its display text otherwise (an account shows grouped until entered).
QString FieldShownText(const TFieldBinding& binding, bool focused) {
  TField* field = binding.Field();
  if (field == nullptr) return {};
  return ToQ(focused && binding.Link().CanModify() ? field->Text() : field->DisplayText());
}

}  // namespace

// ---------------------------------------------------------------------------
// TDBEdit
// ---------------------------------------------------------------------------

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent) {
  binding_.Link().OnDataChange = [this] { DataChange(); };
  binding_.Link().OnEditingChange = [this] { DataChange(); };
  binding_.Link().OnActiveChange = [this] { DataChange(); };
  binding_.Link().OnUpdateData = [this] { UpdateData(); };
  // Qt emits textEdited for the user's changes but not for setText, so filling the edit does not
  // arrive here as input.
  connect(this, &QLineEdit::textEdited, this, [this] { TextEdited(); });
  // With an input mask Qt emits returnPressed only when the required positions are filled, so
  // Enter on an incomplete text writes nothing. Leaving the control commits in either case.
  connect(this, &QLineEdit::returnPressed, this, [this] { binding_.Commit(); });
}

void TDBEdit::SetReadOnly(bool readOnly) {
  binding_.ReadOnly = readOnly;
  setReadOnly(readOnly);
}

void TDBEdit::SetEditMask(const QString& designerMask) {
  // The mask is stored before the refill because EditLimit and FieldText both depend on it, and
  // the field's text has to be laid out again in the new positions.
  mask_ = TEditMask::Parse(designerMask);
  setInputMask(mask_.qtMask);
  DataChange();
}

void TDBEdit::SetMaxLength(int characters) {
  maxLength_ = characters;
  DataChange();
}

int TDBEdit::EditLimit() const {
  constexpr int kNoLimit = 32767;  // QLineEdit's own default
  // An explicit limit wins, then the size of an unmasked text field. With a mask the field's size
  // is not applied, because the mask sets the length and its literals may not be stored at all.
  if (maxLength_ > 0) return maxLength_;
  const TField* field = binding_.Field();
  if (field != nullptr && field->DataType() == TFieldType::String && mask_.Empty()) return field->Size();
  return kNoLimit;
}

QString TDBEdit::FieldText() const {
  // text() leaves out the blanks of a masked edit, which would shift the positions TextOf compares
  // with the mask; displayText() keeps them.
  return mask_.Empty() ? text() : mask_.TextOf(displayText());
}

void TDBEdit::DataChange() {
  if (binding_.Loading()) return;
  binding_.Load([this] {
    const bool editing = hasFocus();
    // QLineEdit cuts any text to its limit: the display text gets room.
    setMaxLength(editing ? EditLimit() : 32767);
    setText(FieldShownText(binding_, editing));
  });
}

void TDBEdit::TextEdited() {
  if (binding_.Loading()) return;
  // The limit may still be the wide one set for a display text. It is applied before typed is
  // read, so the copy kept below is already cut to length.
  if (maxLength() != EditLimit()) setMaxLength(EditLimit());
  const QString typed = text();
  const int cursor = cursorPosition();
  // On a refusal the pending state is dropped first and the field is shown again, so the rejected
  // character does not stay on screen. Modified() is reached only once the set is in edit state.
  if (!binding_.BeginInput()) {
    binding_.Link().Reset();
    DataChange();
    return;
  }
  // Starting the edit rereads the record; what the user typed stays.
  if (text() != typed) {
    binding_.Load([&] { setText(typed); });
    setCursorPosition(cursor);
  }
  binding_.Link().Modified();
}

void TDBEdit::UpdateData() {
  TField* field = binding_.Field();
  if (field == nullptr) return;
  field->SetText(FromQ(FieldText()));
}

void TDBEdit::keyPressEvent(QKeyEvent* event) {
  // Escape is used up here only while there is input to drop; otherwise it takes its normal way
  // through QLineEdit.
  if (IsEscape(event) && binding_.Link().IsModified()) {
    binding_.Link().Reset();
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
  if (IsEnter(event)) event->ignore();  // let a dialog's default button see it too
}

void TDBEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // Entering the edit swaps the display text for the edit text. Pending input, such as a text the
  // field refused earlier, is left alone because a refill would lose it.
  if (!binding_.Link().IsModified()) DataChange();
}

void TDBEdit::focusOutEvent(QFocusEvent* event) {
  binding_.Commit();
  QLineEdit::focusOutEvent(event);
  // After a successful commit the display text comes back, since hasFocus() is already false here.
  // A refused text is still marked as modified and stays for the user to correct.
  if (!binding_.Link().IsModified()) DataChange();
}

// ---------------------------------------------------------------------------
// TDBMemo
// ---------------------------------------------------------------------------

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent) {
  binding_.Link().OnDataChange = [this] { DataChange(); };
  binding_.Link().OnActiveChange = [this] { DataChange(); };
  binding_.Link().OnUpdateData = [this] { UpdateData(); };
  // Unlike textEdited of a line edit, textChanged is also emitted by setPlainText, so the
  // Loading() test in TextChanged is what keeps a fill from being taken as input.
  connect(this, &QPlainTextEdit::textChanged, this, [this] { TextChanged(); });
}

void TDBMemo::SetReadOnlyField(bool readOnly) {
  binding_.ReadOnly = readOnly;
  setReadOnly(readOnly);
}

void TDBMemo::DataChange() {
  if (binding_.Loading()) return;
  binding_.Load([this] {
    TField* field = binding_.Field();
    const QString shown = field == nullptr ? QString() : ToQ(field->AsString());
    // setPlainText resets the cursor and the undo history, so it is skipped when the text is the
    // same already.
    if (shown != toPlainText()) setPlainText(shown);
  });
}

void TDBMemo::TextChanged() {
  if (binding_.Loading()) return;
  QString typed = toPlainText();
  // A paste can exceed the limit in one step: with MaxLength 5, "abcdefg" is cut to "abcde". The
  // shortened text is put back under Load, or this handler would be entered again.
  if (MaxLength > 0 && typed.size() > MaxLength) {
    typed.truncate(MaxLength);
    binding_.Load([&] { setPlainText(typed); });
    moveCursor(QTextCursor::End);
  }
  if (!binding_.BeginInput()) {
    binding_.Link().Reset();
    DataChange();
    return;
  }
  if (toPlainText() != typed) {
    binding_.Load([&] { setPlainText(typed); });
    moveCursor(QTextCursor::End);
  }
  binding_.Link().Modified();
}

void TDBMemo::UpdateData() {
  TField* field = binding_.Field();
  if (field == nullptr) return;
  // Written with SetAsString to match the AsString that DataChange shows; a memo makes no
  // difference between display and edit text.
  field->SetAsString(FromQ(toPlainText()));
}

void TDBMemo::keyPressEvent(QKeyEvent* event) {
  if (IsEscape(event) && binding_.Link().IsModified()) {
    binding_.Link().Reset();
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void TDBMemo::focusOutEvent(QFocusEvent* event) {
  binding_.Commit();
  QPlainTextEdit::focusOutEvent(event);
}

// ---------------------------------------------------------------------------
// TDBCheckBox
// ---------------------------------------------------------------------------

TDBCheckBox::TDBCheckBox(const QString& caption, QWidget* parent) : QCheckBox(caption, parent) {
  binding_.Link().OnDataChange = [this] { DataChange(); };
  binding_.Link().OnActiveChange = [this] { DataChange(); };
  // clicked comes from the user alone, while toggled would also be emitted by the setChecked in
  // DataChange. No OnUpdateData is needed, because Toggled writes the field at once and leaves
  // nothing pending.
  connect(this, &QCheckBox::clicked, this, [this](bool checked) { Toggled(checked); });
}

void TDBCheckBox::DataChange() {
  if (binding_.Loading()) return;
  binding_.Load([this] {
    TField* field = binding_.Field();
    // A null field shows as unchecked, and its value is not asked for.
    setChecked(field != nullptr && !field->IsNull() && field->AsBoolean());
  });
}

void TDBCheckBox::Toggled(bool checked) {
  if (binding_.Loading()) return;
  TField* field = binding_.Field();
  // The box has already changed on screen when the click arrives, so each failing path calls
  // DataChange to set it back to the field's value.
  if (field == nullptr || !binding_.BeginInput()) {
    DataChange();
    return;
  }
  if (!RunHandler([&] { field->SetAsBoolean(checked); })) DataChange();
}

// ---------------------------------------------------------------------------
// TDBComboBox
// ---------------------------------------------------------------------------

TDBComboBox::TDBComboBox(bool editable, QWidget* parent) : QComboBox(parent) {
  setEditable(editable);
  binding_.Link().OnDataChange = [this] { DataChange(); };
  binding_.Link().OnActiveChange = [this] { DataChange(); };
  binding_.Link().OnUpdateData = [this] { UpdateData(); };
  connect(this, &QComboBox::activated, this, [this](int index) { Chosen(index); });
  // lineEdit() exists only in an editable combo, which is why setEditable comes first in this
  // constructor.
  if (editable) connect(lineEdit(), &QLineEdit::textEdited, this, [this] { TextEdited(); });
}

void TDBComboBox::SetItems(const QStringList& items) {
  binding_.Load([&] {
    clear();
    addItems(items);
  });
  // Qt selects the first item added to an empty combo, so the field's value has to be shown again
  // after the list is filled.
  DataChange();
}

void TDBComboBox::DataChange() {
  if (binding_.Loading()) return;
  binding_.Load([this] {
    const QString shown = FieldShownText(binding_, hasFocus());
    const int index = findText(shown);
    if (isEditable()) {
      // The index is set before the text because setCurrentIndex also changes the edit text; the
      // other order would lose a value that is not in the list.
      setCurrentIndex(index);
      setEditText(shown);
    } else {
      setCurrentIndex(index);
      // A drop-down list cannot show a text that is not an item, so such a value appears as the
      // placeholder at index -1.
      setPlaceholderText(index < 0 ? shown : QString());
    }
  });
}

void TDBComboBox::Chosen(int index) {
  if (binding_.Loading() || index < 0) return;
  TField* field = binding_.Field();
  const QString chosen = itemText(index);
  if (field == nullptr || !binding_.BeginInput()) {
    DataChange();
    return;
  }
  if (!RunHandler([&] { field->SetText(FromQ(chosen)); })) DataChange();
}

void TDBComboBox::TextEdited() {
  if (binding_.Loading()) return;
  const QString typed = currentText();
  if (!binding_.BeginInput()) {
    binding_.Link().Reset();
    DataChange();
    return;
  }
  if (currentText() != typed) binding_.Load([&] { setEditText(typed); });
  binding_.Link().Modified();
}

void TDBComboBox::UpdateData() {
  TField* field = binding_.Field();
  if (field != nullptr) field->SetText(FromQ(currentText()));
}

void TDBComboBox::focusOutEvent(QFocusEvent* event) {
  binding_.Commit();
  QComboBox::focusOutEvent(event);
}

// ---------------------------------------------------------------------------
// TDBLookupCombo
// ---------------------------------------------------------------------------

// Follows the list set: reads the list again when it opens or is reread,
// not when it merely scrolls.
class TDBLookupCombo::ListLink : public TDataLink {
 public:
  explicit ListLink(TDBLookupCombo& owner) : owner_(owner) {}
  // True while Reload walks the list set, so that the notices caused by the walk do not start
  // another Reload.
  bool reading = false;

 protected:
  void ActiveChanged() override { owner_.Reload(); }
  // Reading the list moves through the set, which would end an insert or
  // edit in progress there (the list being edited beside the combo); the
  // list is read again when the set is back in browse state.
  void DataSetChanged() override {
    if (!reading && DataSet() != nullptr && DataSet()->State() == TDataSetState::Browse) owner_.Reload();
  }
  void DataSetScrolled(int) override {}

 private:
  TDBLookupCombo& owner_;
};

TDBLookupCombo::TDBLookupCombo(QWidget* parent)
    : QComboBox(parent), list_(std::make_unique<ListLink>(*this)) {
  binding_.Link().OnDataChange = [this] { DataChange(); };
  binding_.Link().OnActiveChange = [this] { DataChange(); };
  connect(this, &QComboBox::activated, this, [this](int index) { Chosen(index); });
}

TDBLookupCombo::~TDBLookupCombo() = default;

void TDBLookupCombo::SetLookupSource(TDataSource* source) {
  list_->SetDataSource(source);
  Reload();
}

// Each of the lookup setters rereads the list, so they can be called in any order. Until the set
// is open and the key field is named, the list stays empty.
void TDBLookupCombo::SetLookupField(const std::string& name) {
  lookupField_ = name;
  Reload();
}

void TDBLookupCombo::SetLookupDisplay(const std::string& names) {
  lookupDisplay_ = names;
  Reload();
}

void TDBLookupCombo::Reload() {
  if (list_->reading) return;
  // keys_ and the combo's items run in parallel, keys_[i] being the key of item i, so both are
  // emptied together.
  keys_.clear();
  binding_.Load([this] { clear(); });
  TDataSet* set = list_->DataSet();
  if (set == nullptr || !set->Active() || lookupField_.empty()) {
    ShowKey();
    return;
  }
  list_->reading = true;
  QStringList items;
  RunHandler([&] {
    TField* key = set->FieldByName(lookupField_);
    const std::vector<TField*> shown =
        set->GetFieldList(lookupDisplay_.empty() ? lookupField_ : lookupDisplay_);
    // The place is noted and the controls are disabled, so other controls on the same set do not
    // follow the walk. The position is restored before EnableControls lets them look again.
    const TBookmark place = set->GetBookmark();
    set->DisableControls();
    try {
      for (set->First(); !set->Eof(); set->Next()) {
        QStringList parts;
        for (TField* f : shown) parts << ToQ(f->DisplayText());
        // The key and the item are added only after the display texts were read, so an error at a
        // record leaves both lists equally long. Fields "100" and "Cash" give the item "100  Cash"
        // with the default separator and the key "100".
        keys_.push_back(ToQ(key->AsString()));
        items << parts.join(DisplaySeparator);
      }
      if (!place.empty() && set->BookmarkValid(place)) set->GotoBookmark(place);
    } catch (...) {
      set->EnableControls();
      throw;
    }
    set->EnableControls();
  });
  // Cleared only after EnableControls, whose notices would otherwise begin a new Reload.
  list_->reading = false;
  binding_.Load([&] { addItems(items); });
  ShowKey();
}

void TDBLookupCombo::SetKeyValue(const QString& key) {
  key_ = key;
  ShowKey();
}

void TDBLookupCombo::ShowKey() {
  binding_.Load([this] {
    int index = -1;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      // The first match wins when the list holds a key twice. Without a match the key itself is
      // shown as the placeholder.
      if (keys_[i] == key_) {
        index = static_cast<int>(i);
        break;
      }
    }
    setCurrentIndex(index);
    setPlaceholderText(index < 0 ? key_ : QString());
  });
}

void TDBLookupCombo::DataChange() {
  if (binding_.Loading()) return;
  TField* field = binding_.Field();
  // With no DataField the combo is unbound and key_ keeps what SetKeyValue or the user chose. With
  // a name but no field, as when the set is closed, the key is emptied.
  if (field != nullptr || !binding_.DataField().empty()) {
    key_ = field == nullptr ? QString() : ToQ(field->AsString());
  }
  ShowKey();
}

void TDBLookupCombo::Chosen(int index) {
  if (binding_.Loading() || index < 0 || static_cast<std::size_t>(index) >= keys_.size()) return;
  // Copied rather than referenced, because a Reload during BeginInput would clear keys_.
  const QString chosen = keys_[static_cast<std::size_t>(index)];
  if (!binding_.DataField().empty()) {
    TField* field = binding_.Field();
    if (field == nullptr || !binding_.BeginInput() ||
        !RunHandler([&] { field->SetAsString(FromQ(chosen)); })) {
      DataChange();
      return;
    }
  }
  key_ = chosen;
  // Reached only after a successful write, or directly in an unbound combo; SetKeyValue does not
  // call it.
  if (OnChange) RunHandler(OnChange);
}

// ---------------------------------------------------------------------------
// TDBText, TMaskEdit
// ---------------------------------------------------------------------------

TDBText::TDBText(QWidget* parent) : QLabel(parent) {
  binding_.Link().OnDataChange = [this] { DataChange(); };
  binding_.Link().OnActiveChange = [this] { DataChange(); };
}

void TDBText::DataChange() {
  // No Loading() test is needed, since a label has no input that could be confused with a fill.
  TField* field = binding_.Field();
  setText(field == nullptr ? QString() : ToQ(field->DisplayText()));
}

TMaskEdit::TMaskEdit(QWidget* parent) : QLineEdit(parent) {}

void TMaskEdit::SetEditMask(const QString& designerMask) {
  mask_ = TEditMask::Parse(designerMask);
  setInputMask(mask_.qtMask);
}

QString TMaskEdit::MaskedText() const {
  return mask_.Empty() ? text() : mask_.TextOf(displayText());
}

void TMaskEdit::ClearText() {
  clear();
  if (!mask_.Empty()) setInputMask(mask_.qtMask);
}

}  // namespace orvex
