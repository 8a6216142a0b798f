// The three files of the Bank of Russia's BIK directory as the bank directory
// window reads them from its folder (RKCPATH), and their fixed companion
// rows. Every tool that writes a bank directory (the sample data directory,
// the ED807 import) takes the layouts from here, so the window always finds
// the fields it reads.
//
// All three are dBase III tables (version 0x03, language driver 0x65) whose
// text is CP866, without index files.
//
//   BNKSEEK.DBF  one record per bank (fields in this order)
//     VKEY C8  REAL C4  PZN C2  UER C1  RGN C2  IND C6  TNP C1  NNP C25
//     ADR C30  RKC C9  NAMEP C45  NAMEN C30  NEWNUM C9  NEWKS C9  PERMFO C6
//     SROK C2  AT1 C7  AT2 C7  TELEF C25  REGN C9  OKPO C8  DT_IZM D
//     CKS C6  KSNP C20  DATE_IN D  DATE_CH D  VKEYDEL C8  DT_IZMR D
//   tnp.dbf      settlement types: VKEY C2  TNP C1  FULLNAME C25  SHORTNAME C5
//   pzn.dbf      participant types: VKEY C2  PZN C2  IMY C4  NAME C60
//
// The settlement types are written in ascending TNP order: the directory
// window finds a bank's settlement by scanning tnp.dbf for the first TNP not
// below the bank's.
#pragma once

#include <string>
#include <vector>

#include "engine/storage/xd6_create.h"

class XDO_dBaseFld;

namespace orvex::bankdir {

inline constexpr const char* kBnkseekFile = "BNKSEEK.DBF";
inline constexpr const char* kTnpFile = "tnp.dbf";
inline constexpr const char* kPznFile = "pzn.dbf";

const std::vector<FieldSpec>& BnkseekFields();
const std::vector<FieldSpec>& TnpFields();
const std::vector<FieldSpec>& PznFields();

// Version and language driver of the three tables.
CreateOptions TableOptions();

struct SettlementType {
  const char* code;       // TNP, one digit
  const char* fullName;   // UTF-8
  const char* shortName;  // UTF-8, as the bank's full name shows it before "."
};
// г, п, с, пгт, ст-ца, аул, рп with the codes 1 to 7.
const std::vector<SettlementType>& SettlementTypes();

struct ParticipantType {
  const char* code;       // PZN, two digits
  const char* shortName;  // UTF-8, at most four letters
  const char* name;       // UTF-8
};
const std::vector<ParticipantType>& ParticipantTypes();

// Appends the rows of SettlementTypes / ParticipantTypes to an open table of
// the layout above.
void FillTnp(XDO_dBaseFld& table);
void FillPzn(XDO_dBaseFld& table);

}  // namespace orvex::bankdir
