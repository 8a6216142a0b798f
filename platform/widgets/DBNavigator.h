// The record navigator bar: a row of flat tool buttons that move through
// and edit the records of a data source's data set.
//
// Buttons, in the bar's order (TNavigateBtn): first, prior, next, last,
// insert, copy, edit, delete, post, cancel, search, refresh. Every bar can
// show any of them (VisibleButtons); the hints are given in this same order,
// one per possible button (SetHints). Each button is enabled only when its
// action makes sense in the set's state: moves while browsing a non-empty
// set away from that end, insert/copy/edit/delete while browsing and
// modifiable, post/cancel while editing, refresh while open. Delete asks the
// standard confirmation when ConfirmDelete. Copy appends a record holding the
// current record's field values (OnCopy replaces that, for a set with a copy
// of its own); search runs OnSearch.
#pragma once

#include <QToolButton>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <set>

#include "platform/db_datasource.h"

namespace orvex {

enum class TNavigateBtn {
  First,
  Prior,
  Next,
  Last,
  Insert,
  Copy,
  Edit,
  Delete,
  Post,
  Cancel,
  Search,
  Refresh
};
inline constexpr int kNavigateButtonCount = 12;

class TDBNavigator : public QWidget {
 public:
  explicit TDBNavigator(QWidget* parent = nullptr);
  ~TDBNavigator() override;

  void SetDataSource(TDataSource* source);
  TDataSource* DataSource() const;
  void SetVisibleButtons(const std::set<TNavigateBtn>& buttons);
  // One hint per possible button in the bar's order; missing ones keep theirs.
  void SetHints(const QStringList& hints);
  QToolButton* Button(TNavigateBtn which) const { return buttons_[Index(which)]; }
  bool ConfirmDelete = true;
  void SetFlat(bool flat);

  // Runs the button's action as a click does (errors to the error box).
  void BtnClick(TNavigateBtn which);

  std::function<void()> OnCopy;
  std::function<void()> OnSearch;
  // After a button's action ran.
  std::function<void(TNavigateBtn which)> OnClick;

  // Standard hints (English) of every button, in order.
  static QStringList DefaultHints();

 private:
  class Link;
  static std::size_t Index(TNavigateBtn b) { return static_cast<std::size_t>(b); }
  void UpdateButtons();
  void DoAction(TNavigateBtn which);
  void CopyRecord();

  std::unique_ptr<Link> link_;
  std::array<QToolButton*, kNavigateButtonCount> buttons_{};
};

}  // namespace orvex
