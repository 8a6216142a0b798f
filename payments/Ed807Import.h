// Turns an ED807 directory (Ed807Reader.h) into the bank directory files of
// a folder: BNKSEEK.DBF, tnp.dbf and pzn.dbf in the layouts of
// BankDirectory.h, text in CP866.
//
// BNKSEEK.DBF gets one record per bank entry, in file order:
//
//   field    from
//   NEWNUM   @BIC
//   NAMEP    ParticipantInfo/@NameP   (every text is cut to its field)
//   NNP      @Nnp
//   TNP      the tnp.dbf code whose short name is @Tnp (letter case, blanks
//            around it and a final "." aside); blank when none is
//   PZN      @PtType
//   IND      @Ind
//   ADR      @Adr
//   RGN      @Rgn
//   KSNP     the CRSA account (Ed807Reader.h)
//   DATE_IN  @DateIn (YYYY-MM-DD; blank when it is not a date)
//   others   blank
//
// Typographic quotes, dashes and the no-break space, which CP866 lacks, are
// written as their plain forms ('"', '-', ' '); control characters as blanks;
// other characters CP866 lacks as '?'.
//
// Replacement is all or nothing per file: the whole file is read first, the
// three new tables are written into a fresh folder inside the target folder
// and only then renamed over the old ones (keeping an existing file's letter
// case), so a file that cannot be read or written leaves the old directory
// as it was.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "payments/Ed807Reader.h"

namespace orvex {

struct Ed807ImportResult {
  int written = 0;            // banks in BNKSEEK.DBF
  int skipped = 0;            // entries without ParticipantInfo or BIC
  int unknownSettlement = 0;  // banks written with a blank TNP
  // Each settlement type text that matched no code, with its number of
  // banks, in the order first met.
  std::vector<std::pair<std::string, int>> unknownSettlementTypes;
};

// Reads xmlPath and replaces the directory files in folder (made when it does
// not exist). Ed807Error for a file that is not a readable ED807 directory;
// the engine's or the file system's error when writing fails. Progress runs
// from 0 to 100 over reading and writing.
Ed807ImportResult ImportEd807(const std::string& xmlPath, const std::string& folder,
                              const Ed807Progress& progress = {});

// The stored (CP866) form of a text for a field of width bytes.
std::string Ed807StoredText(const std::string& utf8, int width);

// The TNP code of a settlement type text ("г", "пгт", ...); empty when none.
std::string Ed807SettlementCode(const std::string& utf8);

}  // namespace orvex
