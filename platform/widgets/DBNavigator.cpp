// The navigator bar: its buttons, their glyphs (drawn here), their enabled
// states and their actions on the data set.
#include "platform/widgets/DBNavigator.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <vector>

#include "platform/db_dataset.h"
#include "platform/widgets/DialogService.h"
#include "platform/widgets/ErrorBox.h"

namespace orvex {

namespace {

// A 16x16 glyph for each button, drawn with simple shapes.
QIcon Glyph(TNavigateBtn which) {
  // Coordinates are pixels of the 16x16 pixmap. The painter starts with a black brush and no pen,
  // so solid shapes draw at once, and only the outlined glyphs change pen or brush.
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(0, 0, 0);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  // x is the left edge of a triangle 5 wide and 10 tall with its tip at height 8. For First,
  // triangle(6, true) puts the tip at 6 and the base at 11, just right of the bar that spans 3 to
  // 5.
  auto triangle = [&](qreal x, bool left) {
    QPainterPath t;
    if (left) {
      t.moveTo(x + 5, 3);
      t.lineTo(x, 8);
      t.lineTo(x + 5, 13);
    } else {
      t.moveTo(x, 3);
      t.lineTo(x + 5, 8);
      t.lineTo(x, 13);
    }
    t.closeSubpath();
    p.drawPath(t);
  };
  switch (which) {
    case TNavigateBtn::First:
      p.drawRect(QRectF(3, 3, 2, 10));
      triangle(6, true);
      break;
    case TNavigateBtn::Prior:
      triangle(5, true);
      break;
    case TNavigateBtn::Next:
      triangle(6, false);
      break;
    case TNavigateBtn::Last:
      triangle(5, false);
      p.drawRect(QRectF(11, 3, 2, 10));
      break;
    case TNavigateBtn::Insert:
      p.drawRect(QRectF(7, 2, 2, 12));
      p.drawRect(QRectF(2, 7, 12, 2));
      break;
    case TNavigateBtn::Copy:
      p.setPen(QPen(ink, 1.2));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(2.5, 2.5, 8, 9));
      // The second sheet is filled white and drawn last, so it hides the corner of the first and
      // looks as if it lies on top.
      p.drawRect(QRectF(5.5, 4.5, 8, 9));
      break;
    case TNavigateBtn::Edit:
      p.setPen(QPen(ink, 2));
      p.drawLine(QPointF(4, 12), QPointF(12, 4));
      p.setPen(QPen(ink, 1));
      p.drawLine(QPointF(2.5, 13.5), QPointF(4, 12));
      break;
    case TNavigateBtn::Delete:
      p.drawRect(QRectF(2, 7, 12, 2));
      break;
    case TNavigateBtn::Post:
      p.setPen(QPen(QColor(0, 128, 0), 2.2));
      p.drawLine(QPointF(3, 8), QPointF(6.5, 12));
      p.drawLine(QPointF(6.5, 12), QPointF(13, 4));
      break;
    case TNavigateBtn::Cancel:
      p.setPen(QPen(QColor(176, 0, 0), 2.2));
      p.drawLine(QPointF(4, 4), QPointF(12, 12));
      p.drawLine(QPointF(12, 4), QPointF(4, 12));
      break;
    case TNavigateBtn::Search:
      p.setPen(QPen(ink, 1.6));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QPointF(6.5, 6.5), 4, 4);
      p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
      break;
    case TNavigateBtn::Refresh:
      p.setPen(QPen(ink, 1.6));
      p.setBrush(Qt::NoBrush);
      // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
      // arc starts at 60 degrees and ends at 350, which leaves a 70 degree gap, with the arrow
      // head at its upper end.
      p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 290 * 16);
      p.setPen(Qt::NoPen);
      p.setBrush(ink);
      {
        QPainterPath head;
        head.moveTo(10, 1);
        head.lineTo(14, 4.5);
        head.lineTo(9.5, 6.5);
        head.closeSubpath();
        p.drawPath(head);
      }
      break;
  }
  return QIcon(pm);
}

}  // namespace

// Turns each notification of the data link into a full recomputation of the buttons, so the bar
// keeps no state of its own about the set. The bar owns the link, which is why a plain reference
// back is enough.
class TDBNavigator::Link : public TDataLink {
 public:
  explicit Link(TDBNavigator& bar) : bar_(bar) {}

 protected:
  void ActiveChanged() override { bar_.UpdateButtons(); }
  void DataSetChanged() override { bar_.UpdateButtons(); }
  // The distance scrolled is not needed, because UpdateButtons asks the set for Bof and Eof again.
  void DataSetScrolled(int) override { bar_.UpdateButtons(); }
  void EditingChanged() override { bar_.UpdateButtons(); }

 private:
  TDBNavigator& bar_;
};

QStringList TDBNavigator::DefaultHints() {
  // The order must follow TNavigateBtn and there must be one text for each button, since the
  // constructor reads this list by the button's index.
  return {QStringLiteral("First record"), QStringLiteral("Prior record"),  QStringLiteral("Next record"),
          QStringLiteral("Last record"),  QStringLiteral("Insert record"), QStringLiteral("Copy record"),
          QStringLiteral("Edit record"),  QStringLiteral("Delete record"), QStringLiteral("Post edit"),
          QStringLiteral("Cancel edit"),  QStringLiteral("Search"),        QStringLiteral("Refresh data")};
}

// The link only stores the reference here, while the buttons do not exist yet. A source is
// attached later, through SetDataSource, when buttons_ has been filled.
TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent), link_(std::make_unique<Link>(*this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  const QStringList hints = DefaultHints();
  // Object names in the order of TNavigateBtn. A new button needs an entry here, in DefaultHints
  // and in Glyph, and a higher kNavigateButtonCount.
  static const char* const kNames[kNavigateButtonCount] = {"nbFirst",  "nbPrior",  "nbNext",   "nbLast",
                                                           "nbInsert", "nbCopy",   "nbEdit",   "nbDelete",
                                                           "nbPost",   "nbCancel", "nbSearch", "nbRefresh"};
  for (int i = 0; i < kNavigateButtonCount; ++i) {
    const auto which = static_cast<TNavigateBtn>(i);
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(kNames[i]));
    b->setIcon(Glyph(which));
    b->setToolTip(hints[i]);
    b->setAutoRaise(true);
    // A click leaves the keyboard focus in the control the user was working in.
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumSize(25, 25);
    // Each lambda holds its own copy of which. Going through BtnClick gives mouse clicks the same
    // error handling and refresh as calls from code.
    connect(b, &QToolButton::clicked, this, [this, which] { BtnClick(which); });
    layout->addWidget(b);
    buttons_[static_cast<std::size_t>(i)] = b;
  }
  // Search is left hidden, since it does nothing until OnSearch is set.
  SetVisibleButtons({TNavigateBtn::First, TNavigateBtn::Prior, TNavigateBtn::Next, TNavigateBtn::Last,
                     TNavigateBtn::Insert, TNavigateBtn::Copy, TNavigateBtn::Edit, TNavigateBtn::Delete,
                     TNavigateBtn::Post, TNavigateBtn::Cancel, TNavigateBtn::Refresh});
  UpdateButtons();
}

TDBNavigator::~TDBNavigator() {
  // The source is released while the bar is still whole, so a notification raised by detaching
  // would still find its buttons.
  link_->SetDataSource(nullptr);
}

void TDBNavigator::SetDataSource(TDataSource* source) {
  link_->SetDataSource(source);
  UpdateButtons();
}

TDataSource* TDBNavigator::DataSource() const {
  return link_->DataSource();
}

// Replaces the whole selection: a button not in the set is hidden, and an empty set hides the
// entire bar. Enabled states are computed for hidden buttons too, so showing one later needs no
// update.
void TDBNavigator::SetVisibleButtons(const std::set<TNavigateBtn>& visible) {
  for (int i = 0; i < kNavigateButtonCount; ++i) {
    buttons_[static_cast<std::size_t>(i)]->setVisible(visible.count(static_cast<TNavigateBtn>(i)) > 0);
  }
}

void TDBNavigator::SetHints(const QStringList& hints) {
  // Stops at the shorter of the two lists. Three hints change First, Prior and Next only, and
  // surplus hints are ignored.
  for (int i = 0; i < kNavigateButtonCount && i < hints.size(); ++i) {
    buttons_[static_cast<std::size_t>(i)]->setToolTip(hints[i]);
  }
}

void TDBNavigator::SetFlat(bool flat) {
  for (QToolButton* b : buttons_) b->setAutoRaise(flat);
}

// Derives every enabled state from the set as it is now. On the first of several records in a
// modifiable set being browsed, First and Prior are off while Next and Last are on; in an empty
// one, only Insert, Search and Refresh stay on.
void TDBNavigator::UpdateButtons() {
  // ds is null unless the link is active. The conditions below test open, browsing or empty before
  // they touch ds, and that order must be kept.
  TDataSet* ds = link_->Active() ? link_->DataSet() : nullptr;
  const bool open = ds != nullptr;
  const bool editing = open && IsEditMode(ds->State());
  // Browsing and editing exclude each other, so during an edit the moves are off and the user has
  // to post or cancel first.
  const bool browsing = open && !editing;
  const bool modifiable = open && ds->CanModify();
  const bool empty = !open || ds->IsEmpty();
  auto set = [&](TNavigateBtn b, bool on) { Button(b)->setEnabled(on); };
  set(TNavigateBtn::First, browsing && !empty && !ds->Bof());
  set(TNavigateBtn::Prior, browsing && !empty && !ds->Bof());
  set(TNavigateBtn::Next, browsing && !empty && !ds->Eof());
  set(TNavigateBtn::Last, browsing && !empty && !ds->Eof());
  set(TNavigateBtn::Insert, browsing && modifiable);
  set(TNavigateBtn::Copy, browsing && modifiable && !empty);
  set(TNavigateBtn::Edit, browsing && modifiable && !empty);
  set(TNavigateBtn::Delete, browsing && modifiable && !empty);
  set(TNavigateBtn::Post, editing);
  set(TNavigateBtn::Cancel, editing);
  set(TNavigateBtn::Search, browsing);
  set(TNavigateBtn::Refresh, open);
}

void TDBNavigator::BtnClick(TNavigateBtn which) {
  // The two handlers are separate: a failed action is reported and skips OnClick, and an error in
  // OnClick gets its own box. OnClick also runs when the action finished without effect, such as a
  // declined delete.
  if (RunHandler([&] { DoAction(which); }) && OnClick) RunHandler([&] { OnClick(which); });
  // Runs after failures as well, because an action that threw may already have changed the set's
  // state.
  UpdateButtons();
}

void TDBNavigator::DoAction(TNavigateBtn which) {
  TDataSet* ds = link_->Active() ? link_->DataSet() : nullptr;
  // BtnClick is public and does not look at the enabled state, so a call can arrive with no active
  // set.
  if (ds == nullptr) return;
  switch (which) {
    case TNavigateBtn::First:
      ds->First();
      break;
    case TNavigateBtn::Prior:
      ds->Prior();
      break;
    case TNavigateBtn::Next:
      ds->Next();
      break;
    case TNavigateBtn::Last:
      ds->Last();
      break;
    case TNavigateBtn::Insert:
      ds->Insert();
      break;
    case TNavigateBtn::Copy:
      if (OnCopy) {
        OnCopy();
      } else {
        CopyRecord();
      }
      break;
    case TNavigateBtn::Edit:
      ds->Edit();
      break;
    case TNavigateBtn::Delete:
      // With ConfirmDelete off, the || skips the dialog and the record is deleted at once.
      if (!ConfirmDelete || Dialogs().Confirm(QStringLiteral("Confirm"), QStringLiteral("Delete record?"))) {
        ds->Delete();
      }
      break;
    case TNavigateBtn::Post:
      ds->Post();
      break;
    case TNavigateBtn::Cancel:
      ds->Cancel();
      break;
    case TNavigateBtn::Search:
      if (OnSearch) OnSearch();
      break;
    case TNavigateBtn::Refresh:
      ds->Refresh();
      break;
  }
}

// A new record with the current one's data fields (memos by their text);
// it stays in insert state for the user to change and post.
void TDBNavigator::CopyRecord() {
  // Needs no null check, because DoAction has already made sure that the link is active and has a
  // set.
  TDataSet* ds = link_->DataSet();
  struct Value {
    TField* field;
    orvex::Variant value;
    std::string text;
  };
  // The values are collected before Append, since afterwards the fields belong to the new record
  // and the source values could no longer be read.
  std::vector<Value> values;
  for (const auto& f : ds->Fields()) {
    // Fields of other kinds and read-only ones are not copied; the new record supplies its own
    // values for them.
    if (f->FieldKind() != TFieldKind::Data || f->ReadOnly) continue;
    if (f->IsBlob()) {
      values.push_back({f.get(), {}, f->AsString()});
    } else {
      values.push_back({f.get(), f->Value(), {}});
    }
  }
  ds->Append();
  for (const Value& v : values) {
    if (v.field->IsBlob()) {
      // An empty memo is not written, so the field stays as Append left it.
      if (!v.text.empty()) v.field->SetAsString(v.text);
    } else {
      v.field->SetValue(v.value);
    }
  }
}

}  // namespace orvex
