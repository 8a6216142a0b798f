// The stored layouts of the program's own tables: the one description that
// both the data module (its record sets and persistent fields) and
// orvex-mkdata (the files of a new data directory) are built from, so the two
// cannot drift apart. The bank directory files have theirs in
// payments/BankDirectory.h.
//
//   table         alias  version  text    index file    tags (key)
//   SET.DBF       -      0x03     CP866   -             -
//   plat.dbf      DATA   0xF5     CP866   plat.CDX      ID (ID), DATEPL (DTOS(DATEPL)),
//                                                        NOMPL (NOMPL), KBBIK (KBBIK)
//   KLIENT.DBF    DATA   0x03     CP866   KLIENT.CDX    INN (INN), COUNT (COUNT)
//   PLORDER.DBF   DATA   0x03     CP866   PLORDER.CDX   ID (ID)
//   sprdeb.DBF    DATA   0x03     CP866   SPRDEB.CDX    BIK (BIK)
//   kbk1.dbf      DATA   0x03     CP1251  -             -
//   Osn_Plat.dbf  DATA   0x03     CP1251  osn_plat.CDX  VALUE (VALUE)
//   platel.dbf    DATA   0x03     CP1251  platel.CDX    VALUE (VALUE)
//   Tip_pl.dbf    DATA   0x03     CP1251  tip_pl.CDX    VALUE (VALUE)
//
// The alias is the database the data module opens the table under; a new
// data directory holds it in the folder of that name (no alias: the current
// directory). Language driver 0x65 marks CP866 text, 0xC9 CP1251. An index
// file is the table's structural CDX (header flag 0x01). plat.dbf, the only
// version with memo, has its FoxPro memo file plat.FPT (block size 64) for
// DEST. Field lengths are the stored ones (D 8, L 1, M 10), as a table's
// header gives them back.
//
// The old register (PLATEG.DBF, imported into plat.dbf) is the first
// kOldRegisterFieldCount fields of plat.dbf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/xd6_create.h"

namespace orvex::systables {

struct TagLayout {
  const char* name;
  const char* key;  // the key expression
};

struct TableLayout {
  const char* alias;      // "DATA", or "" for the current directory
  const char* file;       // the file's name as made on disk
  const char* indexFile;  // the structural CDX, or "" for none
  std::vector<FieldSpec> fields;
  std::vector<TagLayout> tags;  // in the order they are made
  std::uint8_t version;
  bool ansi;  // CP1251 text instead of CP866

  // The version, language driver and structural index flag of the table.
  CreateOptions Options() const;
};

const TableLayout& Settings();  // SET.DBF
const TableLayout& Plat();      // plat.dbf
const TableLayout& Klient();    // KLIENT.DBF
const TableLayout& Plorder();   // PLORDER.DBF
const TableLayout& Sprdeb();    // sprdeb.DBF
// The four tax code lists: kbk1.dbf, Osn_Plat.dbf, platel.dbf, Tip_pl.dbf.
const TableLayout& Kbk();
const TableLayout& OsnPlat();
const TableLayout& Platel();
const TableLayout& TipPl();

// The old register: the first fields of plat.dbf, the layout before the tax
// fields.
inline constexpr std::size_t kOldRegisterFieldCount = 27;
const std::vector<FieldSpec>& OldRegisterFields();

}  // namespace orvex::systables
