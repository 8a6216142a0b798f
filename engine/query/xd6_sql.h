// Expressions: the per-table expression link.
//
// Every open table owns one TxdExpUserLink. It resolves the field variables and
// table-bound functions an expression of that table names, and carries the two
// per-table settings the functions read: StrWidth (the width STR uses when none
// is given) and OemTranslate (the table stores its text in the OEM code page).
#pragma once

class TxdExpUserLink {
public:
  TxdExpUserLink() = default;
  virtual ~TxdExpUserLink() = default;
  TxdExpUserLink(const TxdExpUserLink&) = delete;
  TxdExpUserLink& operator=(const TxdExpUserLink&) = delete;

  int StrWidth = 10;
  bool OemTranslate = false;
};
