// The record set's opening: path resolution through the alias list and the
// default directory, table names, field classes by stored type, reading
// field values and the translation of text, navigation, bookmarks and counts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/data/recordset_fixture.h"

namespace {

using namespace orvex::test;

// One set goes through every attempt: a failed open leaves it closed, so the table can still be
// renamed, while an open set refuses SetTableName until Close. A name without an extension gets
// ".DBF" in upper case even though the file on disk is klient.dbf, and a name that already has one
// is kept as typed.
TEST(RecordSetOpen, TableNameGetsExtensionAndFailuresLeaveSetClosed) {
  TempDir dir;
  MakeClientTable(dir, SampleClients());
  TCorvaneDataSet ds;
  ds.SetDatabaseName(dir.path().string());
  EXPECT_EQ(ErrorOf([&] { ds.Open(); }), "Table name missing");
  ds.SetTableName("nosuch");
  EXPECT_EQ(ErrorOf([&] { ds.Open(); }), "Cannot find file " + dir.path().string() + "/nosuch.DBF");
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.TableName(), "nosuch.DBF");
  ds.SetTableName("klient");  // the file is klient.dbf: found regardless of case
  ds.Open();
  EXPECT_TRUE(ds.Active());
  EXPECT_EQ(ds.TableName(), "klient.DBF");
  EXPECT_EQ(ErrorOf([&] { ds.SetTableName("other"); }), "Cannot perform this operation on an open dataset");
  ds.Close();
  ds.SetTableName("klient.dbf");
  ds.Open();
  EXPECT_EQ(ds.TableName(), "klient.dbf");
}

// The alias list is shared by the whole process and reflects the configuration directory at the
// moment of LoadAliases, so each change of XDG_CONFIG_HOME is followed by another load.
TEST(RecordSetOpen, DatabaseNameResolvesThroughAliasFile) {
  TempDir config;
  TempDir data;
  MakeClientTable(data, SampleClients());
  // DATA stands under two sections, and only the one under [Alias] may count: taking the first
  // match would give /nowhere. The blanks around the name and the equals sign must be dropped, and
  // the lookup below with "data" shows that case does not matter.
  WriteFile(config.file("corvane.cfg"),
            "; aliases\n[Other]\nDATA=/nowhere\n[Alias]\n DATA = " + data.path().string() + "\nEMPTY=\n");
  // The text is copied at once because setenv may invalidate the pointer getenv returned. Later
  // oldXdg serves only as a null test, telling an unset variable from an empty one.
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = oldXdg ? oldXdg : "";
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  orvex::LoadAliases();
  TCorvaneDataSet ds;
  ds.SetDatabaseName("data");
  EXPECT_EQ(ds.GetDatabasePath(), data.path().string() + "/");
  ds.SetTableName("KLIENT");
  ds.Open();
  EXPECT_EQ(ds.RecordCount(), 5);
  ds.Close();

  // A name without an alias stands for itself; one trailing separator goes.
  ds.SetDatabaseName(data.path().string() + "\\");
  // The stored name has lost its backslash, and GetDatabasePath adds the slash back when the path
  // is asked for.
  EXPECT_EQ(ds.DatabaseName(), data.path().string());
  EXPECT_EQ(ds.GetDatabasePath(), data.path().string() + "/");
  // An alias with no value is treated like no alias at all, so the name itself becomes the
  // directory: "EMPTY/" and not a bare "/".
  ds.SetDatabaseName("EMPTY");
  EXPECT_EQ(ds.GetDatabasePath(), "EMPTY/");
  // This reserved name resolves to the directory of the running executable, which the test finds
  // on its own through /proc/self/exe.
  ds.SetDatabaseName("default directory");
  EXPECT_EQ(ds.GetDatabasePath(),
            std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/");

  // A missing file leaves the list empty.
  setenv("XDG_CONFIG_HOME", data.path().c_str(), 1);
  // The data directory holds klient files but no corvane.cfg. The load must drop the entries read
  // earlier, or DATA would still be counted.
  orvex::LoadAliases();
  EXPECT_EQ(orvex::DatabaseAliases().Count(), 0);
  if (oldXdg)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  // Loads once more under the restored variable, so that tests running later in this process do
  // not inherit the emptied list.
  orvex::LoadAliases();
}

// The stored type letter, the width and the decimals together choose the field class. The widths
// sit on the limits of the integer types: four digits reach 9999 and fit 16 bits, five reach 99999
// and do not, nine reach 999999999 and fit 32 bits, ten reach 9999999999 and do not.
TEST(RecordSetOpen, FieldClassesFollowStoredTypes) {
  TempDir dir;
  orvex::CreateOptions options;
  options.Version = 0x30;
  orvex::CreateTable(dir.file("t.dbf"),
                     {{"S4", 'N', 4},
                      {"I5", 'N', 5},
                      {"I9", 'N', 9},
                      {"W10", 'N', 10},
                      {"F82", 'N', 8, 2},
                      {"FF", 'F', 6},
                      {"C", 'C', 7},
                      {"D", 'D'},
                      {"L", 'L'},
                      {"M", 'M'},
                      {"G", 'G'},
                      {"II", 'I'},
                      {"BB", 'B'},
                      {"T", 'T'},
                      {"Y", 'Y'}},
                     options);
  // Only the ten-digit field depends on LargeIntegerAs, so each case pairs a setting with the
  // class expected for W10. The other expectations are the same in all three passes.
  struct Case {
    TxdIntFields wide;
    TFieldType w10;
  };
  for (const Case& c : {Case{TxdIntFields::asInteger, TFieldType::Integer},
                        Case{TxdIntFields::asLargeInt, TFieldType::LargeInt},
                        Case{TxdIntFields::asFloat, TFieldType::Float}}) {
    TCorvaneDataSet ds;
    ds.SetDatabaseName(dir.path().string());
    ds.SetTableName("t");
    ds.LargeIntegerAs = c.wide;
    ds.Open();
    EXPECT_EQ(ds.FieldByName("S4")->DataType(), TFieldType::Smallint);
    EXPECT_EQ(ds.FieldByName("I5")->DataType(), TFieldType::Integer);
    EXPECT_EQ(ds.FieldByName("I9")->DataType(), TFieldType::Integer);
    EXPECT_EQ(ds.FieldByName("W10")->DataType(), c.w10);
    // Decimals make the field a float whatever its width, while the 'F' field below has none and
    // is classed by its six digits, as an 'N' field would be.
    EXPECT_EQ(ds.FieldByName("F82")->DataType(), TFieldType::Float);
    EXPECT_EQ(ds.FieldByName("FF")->DataType(), TFieldType::Integer);
    EXPECT_EQ(ds.FieldByName("C")->DataType(), TFieldType::String);
    EXPECT_EQ(ds.FieldByName("C")->Size(), 7);
    EXPECT_EQ(ds.FieldByName("D")->DataType(), TFieldType::Date);
    EXPECT_EQ(ds.FieldByName("L")->DataType(), TFieldType::Boolean);
    EXPECT_EQ(ds.FieldByName("M")->DataType(), TFieldType::Memo);
    EXPECT_EQ(ds.FieldByName("G")->DataType(), TFieldType::Blob);
    EXPECT_EQ(ds.FieldByName("II")->DataType(), TFieldType::Integer);
    EXPECT_EQ(ds.FieldByName("BB")->DataType(), TFieldType::Float);  // a binary double here
    EXPECT_EQ(ds.FieldByName("T")->DataType(), TFieldType::DateTime);
    EXPECT_EQ(ds.FieldByName("Y")->DataType(), TFieldType::Currency);
  }
}

// The table has no rows, so the seven definitions can only come from its structure. Reading them
// must not leave the set active.
TEST(RecordSetOpen, FieldDefinitionsCanBeReadWhileClosed) {
  TempDir dir;
  MakeClientTable(dir, {});
  TCorvaneDataSet ds;
  ds.SetDatabaseName(dir.path().string());
  ds.SetTableName("klient");
  ds.UpdateFieldDefs();
  ASSERT_EQ(ds.FieldDefs().Count(), 7);
  EXPECT_EQ(ds.FieldDefs()[0].Name, "NAME");
  EXPECT_FALSE(ds.Active());
}

// No index is named, so Next follows the record order and each step matches the next row of
// SampleClients. The 20-character NAME comes back without its padding, and INN is compared as
// text.
TEST(RecordSetRead, ValuesAndCyrillicText) {
  TempDir dir;
  MakeClientTable(dir, SampleClients());
  auto ds = OpenClients(dir, "klient", "");
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Иванов");
  EXPECT_EQ(ds->FieldByName("INN")->AsString(), "770100000001");
  EXPECT_DOUBLE_EQ(ds->FieldByName("SUMMA")->AsFloat(), 100.5);
  EXPECT_EQ(ds->FieldByName("CNT")->AsInteger(), 1);
  EXPECT_EQ(ds->FieldByName("DATECR")->AsDateTime(), orvex::EncodeDate(2023, 1, 15));
  EXPECT_TRUE(ds->FieldByName("FLAG")->AsBoolean());
  EXPECT_EQ(ds->FieldByName("NOTE")->AsString(), "Первый клиент");
  ds->Next();
  // Blank text, blank date and an empty memo have no value.
  EXPECT_TRUE(ds->FieldByName("NAME")->AsString() == "Петров");
  // Row 2 was written with eight blanks for the date and with no memo at all. Both read as null,
  // not as a zero date or an empty text.
  EXPECT_TRUE(ds->FieldByName("DATECR")->IsNull());
  EXPECT_TRUE(ds->FieldByName("NOTE")->IsNull());
  ds->Next();
  EXPECT_TRUE(ds->FieldByName("DATECR")->IsNull());  // "00000000"
  ds->Last();
  // The letter ё lies apart from the rest of the alphabet in code page 866, so a conversion that
  // only shifts letter ranges would lose it.
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "ёжик");
  EXPECT_EQ(ds->FieldByName("DATECR")->AsDateTime(), orvex::EncodeDate(2000, 2, 29));
}

// The flag gives the direction: true turns UTF-8 into stored bytes, false turns stored bytes into
// UTF-8. No table is open, so the translation depends on the set's own switch alone. A character
// the code page lacks becomes a single "?", although it takes three bytes in UTF-8.
TEST(RecordSetRead, TranslationWithoutDosCodePage) {
  TCorvaneDataSet ds;
  EXPECT_EQ(ds.Translate("Жё中", true), orvex::Utf8ToCp866("Жё") + "?");
  ds.SetTranslateASCII(false);
  // With the switch off the stored form is code page 1251, where Ж is C6 and the euro sign 88. The
  // next check takes the same two bytes back.
  EXPECT_EQ(ds.Translate("Ж€中", true), std::string("\xC6\x88?"));
  EXPECT_EQ(ds.Translate(std::string("\xC6\x88"), false), "Ж€");
  EXPECT_EQ(ds.Translate("", true), "");
}

// Eof turns true only when Next is called on the last record, and Bof only when Prior is called on
// the first. That is why both loops see each of the five records once, ends included.
TEST(RecordSetNavigation, WalksBothWaysAndCountsRecNo) {
  TempDir dir;
  MakeClientTable(dir, SampleClients());
  auto ds = OpenClients(dir, "klient", "");
  std::vector<int> seen;
  for (ds->First(); !ds->Eof(); ds->Next()) seen.push_back(ds->RecNo());
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
  seen.clear();
  for (ds->Last(); !ds->Bof(); ds->Prior()) seen.push_back(ds->RecNo());
  EXPECT_EQ(seen, (std::vector<int>{5, 4, 3, 2, 1}));
  ds->SetRecNo(3);
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Сидоров");
  ds->Close();
  // A closed set raises an error for position and count, so a caller cannot mistake it for an
  // empty table.
  EXPECT_EQ(ErrorOf([&] { ds->RecNo(); }), "Cannot perform this operation on a closed dataset");
  EXPECT_EQ(ErrorOf([&] { ds->RecordCount(); }), "Cannot perform this operation on a closed dataset");
}

// Twelve rows are needed so that the compared record numbers have different lengths. Compared as
// plain text "9" would follow "10"; padded on the left to the same width, 9 comes first.
TEST(RecordSetNavigation, BookmarksCompareInRecordOrder) {
  TempDir dir;
  std::vector<ClientRow> rows;
  for (int i = 0; i < 12; ++i) rows.push_back({"N" + std::to_string(i + 1), "1", 0, "", false, ""});
  MakeClientTable(dir, rows);
  auto ds = OpenClients(dir, "klient", "");
  ds->SetRecNo(9);
  const TBookmark b9 = ds->GetBookmark();
  ds->Next();
  const TBookmark b10 = ds->GetBookmark();
  // A bookmark is the record number right-aligned in ten characters plus a closing zero byte,
  // eleven bytes in all. The zero is appended separately because a string made from a literal
  // stops before it.
  EXPECT_EQ(b10, std::string("        10") + '\0');
  EXPECT_LT(ds->CompareBookmarks(b9, b10), 0);
  EXPECT_GT(ds->CompareBookmarks(b10, b9), 0);
  EXPECT_EQ(ds->CompareBookmarks(b9, b9), 0);
  // An empty bookmark sorts before a bookmark of a record, and two empty ones are equal.
  EXPECT_LT(ds->CompareBookmarks("", b9), 0);
  EXPECT_EQ(ds->CompareBookmarks("", ""), 0);
  EXPECT_TRUE(ds->BookmarkValid(b9));
  // This one is well formed but points one past the twelve records, while "abc" below is not in
  // bookmark form. Both must be rejected.
  EXPECT_FALSE(ds->BookmarkValid(std::string("        13") + '\0'));
  EXPECT_FALSE(ds->BookmarkValid("abc"));
  ds->GotoBookmark(b9);
  EXPECT_EQ(ds->RecNo(), 9);
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "N9");
  EXPECT_EQ(ErrorOf([&] { ds->GotoBookmark(std::string("        99") + '\0'); }),
            "Bookmark is invalid for table klient.DBF");
}

// Deletion only marks a record. RecordCount still gives 5 after the first one, and ExactCount
// makes it count the 4 that remain visible.
TEST(RecordSetCount, DeletedRecordsCountOnlyWithoutExactCount) {
  TempDir dir;
  MakeClientTable(dir, SampleClients());
  auto ds = OpenClients(dir, "klient", "");
  ds->SetRecNo(2);
  ds->Delete();
  EXPECT_EQ(ds->RecNo(), 3);  // the next record takes its place
  EXPECT_EQ(ds->RecordCount(), 5);
  ds->ExactCount = true;
  EXPECT_EQ(ds->RecordCount(), 4);
  // Counting exactly must not move the set: the current record is still 3.
  EXPECT_EQ(ds->RecNo(), 3);
  std::vector<int> seen;
  for (ds->First(); !ds->Eof(); ds->Next()) seen.push_back(ds->RecNo());
  EXPECT_EQ(seen, (std::vector<int>{1, 3, 4, 5}));
  // Deleting the last record leaves the set on the one before it.
  ds->Last();
  ds->Delete();
  EXPECT_EQ(ds->RecNo(), 4);
  EXPECT_EQ(ds->RecordCount(), 3);
  // With deleted records shown, the step from record 1 lands on record 2 again, and Recall takes
  // its mark away. Record 5 stays deleted, so the final exact count is 4.
  ds->SetUseDeleted(true);
  ds->ExactCount = false;
  ds->First();
  ds->Next();
  EXPECT_EQ(ds->RecNo(), 2);
  ds->Recall();
  ds->SetUseDeleted(false);
  ds->ExactCount = true;
  ds->Refresh();
  EXPECT_EQ(ds->RecordCount(), 4);
}

// The fixtures are copied first, so the set opens its own copy in the temporary directory. Next to
// the DOS text and the memo, the test reads the 13 tags of an index file that this engine did not
// write.
TEST(RecordSetRead, TablesWrittenByAnotherProgram) {
  TempDir dir;
  for (const char* ext : {".dbf", ".cdx", ".fpt"})
    CopyInto(SharedFixture(std::string("xbase-cdx/small") + ext), dir);
  auto ds = OpenClients(dir, "small", "small.cdx");
  EXPECT_EQ(ds->RecordCount(), 5);
  EXPECT_EQ(
      ds->FieldByName("NAME")->AsString(),
      orvex::Cp866ToUtf8("\x8E\x8E\x8E \"\x90\xAE\xAC\xA0\xE8\xAA\xA0\", \xA3. \x8C\xAE\xE1\xAA\xA2\xA0"));
  EXPECT_EQ(ds->FieldByName("NOTE")->AsString(), "Обычная запись");
  EXPECT_DOUBLE_EQ(ds->FieldByName("SUMMA")->AsFloat(), 12345.67);
  EXPECT_EQ(ds->FieldByName("DATECR")->AsDateTime(), orvex::EncodeDate(2023, 1, 15));
  ds->ExactCount = true;
  EXPECT_EQ(ds->RecordCount(), 4);  // record 3 is deleted
  ds->SetIndexName("INN");
  std::vector<int> order;
  for (ds->First(); !ds->Eof(); ds->Next()) order.push_back(ds->RecNo());
  // Walking by the INN tag must give the four live records, none lost and none twice as far as the
  // number tells. Their sequence is not checked here.
  EXPECT_EQ(order.size(), 4u);
  EXPECT_EQ(ds->IndexTagCount(), 13);
  EXPECT_EQ(ds->GetIndexTagName(1), "BIKACC");
  EXPECT_EQ(ds->GetIndexTagKey(1), "BIK+ACCOUNT");
  // Tags are numbered from 1, so 14 and 0 lie just outside the 13 tags. Both give an empty text
  // instead of an error.
  EXPECT_EQ(ds->GetIndexTagName(14), "");
  EXPECT_EQ(ds->GetIndexTagKey(0), "");
  // Index definitions: a plain key lists its fields, a call makes an expression.
  ASSERT_EQ(ds->IndexDefs().Count(), 13);
  const TIndexDef& bikacc = ds->IndexDefs().Find("BIKACC");
  EXPECT_EQ(bikacc.Fields, "BIK;ACCOUNT");
  EXPECT_FALSE(bikacc.Options.Expression);
  const TIndexDef& name = ds->IndexDefs().Find("NAME");
  EXPECT_TRUE(name.Options.Expression);
  EXPECT_EQ(name.Expression, "UPPER(NAME)");
}

}  // namespace

namespace {

using namespace orvex::test;

// Deleted records are shown, so that Next and SetRecNo in the tests meet every stored record by
// its place in the file. The caller owns the set and must keep dir alive as long as the set is
// open.
std::unique_ptr<TCorvaneDataSet> OpenFixture(const TempDir& dir, const std::string& table,
                                             const char* memoExt) {
  CopyInto(SharedFixture("dbf-memo/" + table + ".dbf"), dir);
  CopyInto(SharedFixture("dbf-memo/" + table + memoExt), dir);
  auto ds = std::make_unique<TCorvaneDataSet>();
  ds->SetDatabaseName(dir.path().string());
  ds->SetTableName(table + ".dbf");
  ds->SetUseDeleted(true);
  ds->Open();
  return ds;
}

// Memo lengths counted in stored bytes, as the files hold them.
std::size_t StoredLength(const TField* f) {
  // AsString returns UTF-8, where a Cyrillic letter takes two bytes, so the text is turned back to
  // one byte per character: "Иванов" is 12 bytes in UTF-8 but 6 in the file.
  return orvex::Utf8ToCp866(f->AsString()).size();
}

// dBASE III keeps memos in blocks of 512 bytes. The 1200-byte memo therefore runs over several
// blocks, and the lengths 510 and 511 end right at a block's edge, where a search for the end mark
// can go wrong.
TEST(RecordSetRead, DbaseMemoTableOfAnotherProgram) {
  TempDir dir;
  auto ds = OpenFixture(dir, "db3_memo", ".dbt");
  EXPECT_EQ(ds->FieldByName("ID")->DataType(), TFieldType::Integer);
  EXPECT_EQ(ds->FieldByName("FIO")->AsString(), "Иванов Иван Иванович");
  EXPECT_EQ(StoredLength(ds->FieldByName("MEMO")), 1200u);
  // rfind with start position 0 can match only at the beginning, so this tests the prefix without
  // spelling out all 1200 bytes.
  EXPECT_EQ(ds->FieldByName("MEMO")->AsString().rfind("Договор поставки № 45/2024", 0), 0u);
  EXPECT_EQ(ds->FieldByName("DT")->AsDateTime(), orvex::EncodeDate(2024, 3, 1));
  ds->Next();
  EXPECT_EQ(StoredLength(ds->FieldByName("MEMO")), 510u);
  EXPECT_DOUBLE_EQ(ds->FieldByName("SUMMA")->AsFloat(), -0.5);
  ds->Next();
  EXPECT_EQ(ds->FieldByName("MEMO")->AsString(), "Удалённая заметка");  // deleted, shown by UseDeleted
  ds->Next();
  EXPECT_TRUE(ds->FieldByName("MEMO")->IsNull());
  EXPECT_TRUE(ds->FieldByName("DT")->IsNull());
  ds->Next();
  EXPECT_EQ(ds->FieldByName("MEMO")->AsString(), "");
  ds->Next();
  EXPECT_EQ(StoredLength(ds->FieldByName("MEMO")), 511u);
  ds->SetUseDeleted(false);
  ds->ExactCount = true;
  // The walk passed six records, of which the third is deleted, so five are left once deleted
  // records are hidden and counted exactly.
  EXPECT_EQ(ds->RecordCount(), 5);
}

TEST(RecordSetRead, FoxProMemoTableOfAnotherProgram) {
  TempDir dir;
  auto ds = OpenFixture(dir, "fp_memo", ".fpt");
  ds->SetRecNo(2);
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "ИП Ёлкин Пётр Сергеевич");
  EXPECT_EQ(StoredLength(ds->FieldByName("NOTE")), 470u);
  EXPECT_EQ(ds->FieldByName("DATEPL")->AsDateTime(), orvex::EncodeDate(2024, 2, 29));
  ds->SetRecNo(7);
  EXPECT_EQ(StoredLength(ds->FieldByName("NOTE")), 57u);
  // On this day a signed 32-bit count of seconds since 1970 runs out. The date must come through
  // unharmed.
  EXPECT_EQ(ds->FieldByName("DATEPL")->AsDateTime(), orvex::EncodeDate(2038, 1, 19));
  ds->SetRecNo(8);
  // Trailing blanks belong to a memo and are kept, unlike the padding of a character field.
  EXPECT_EQ(ds->FieldByName("NOTE")->AsString(), "Пробелы в конце заметки   ");
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "ЪЫЬЭЮЯ ъыьэюя Ёё № максимум суммы");
  EXPECT_DOUBLE_EQ(ds->FieldByName("AMOUNT")->AsFloat(), 999999999999.99);
  ds->SetRecNo(9);
  EXPECT_EQ(ds->FieldByName("NOTE")->AsString(), "Строка 1\r\nСтрока 2\r\n");
  ds->Last();
  EXPECT_TRUE(ds->FieldByName("NAME")->IsNull());
  EXPECT_TRUE(ds->FieldByName("NOTE")->IsNull());
  EXPECT_TRUE(ds->FieldByName("DATEPL")->IsNull());
}

// The name is written and finally read back through the engine as raw 1251 bytes, so the record
// set is checked against the file and not against its own conversion.
TEST(RecordSetRead, WindowsCodePageTableWithoutTranslation) {
  TempDir dir;
  orvex::CreateOptions options;
  options.LanguageDriver = 0xC9;
  orvex::CreateTable(dir.file("kbk.dbf"), {{"NAME", 'C', 10}}, options);
  {
    // The inner block closes this handle before the record set opens the same table.
    XDO_dBHandler h(dir.file("kbk.dbf"), false, true);
    h.BlankRecord();
    h.SetTextByName("NAME", orvex::Utf8ToCp1251("Налог"));
    h.Append();
  }
  TCorvaneDataSet ds;
  ds.SetDatabaseName(dir.path().string());
  ds.SetTableName("kbk");
  ds.SetTranslateASCII(false);
  ds.Open();
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Налог");
  ds.Edit();
  ds.FieldByName("NAME")->SetAsString("Сбор");
  // Until Post the value from before the edit stays available beside the new one.
  EXPECT_EQ(ds.FieldByName("NAME")->OldValue().AsString(), "Налог");
  ds.Post();
  // The filter text is UTF-8 while the table holds 1251 bytes, so it matches "Сбор" only if both
  // sides are brought to the same code page. The star stands for the rest of the name.
  ds.SetFilter("NAME = \"Сб*\"");
  ds.SetFiltered(true);
  EXPECT_FALSE(ds.IsEmpty());
  ds.Close();
  XDO_dBHandler h(dir.file("kbk.dbf"), true, false);
  h.GoTo(1);
  EXPECT_EQ(h.TextByName("NAME"), orvex::Utf8ToCp1251("Сбор"));
}

// A date and time is a number of days with the time as its fraction. The allowed difference of
// 1e-8 day is about 0.86 ms, so the seconds must survive while rounding in the fraction is
// forgiven.
TEST(RecordSetRead, DateTimeFieldRoundTrip) {
  TempDir dir;
  orvex::CreateOptions options;
  options.Version = 0x30;
  orvex::CreateTable(dir.file("t.dbf"), {{"T", 'T'}, {"C", 'C', 1}}, options);
  TCorvaneDataSet ds;
  ds.SetDatabaseName(dir.path().string());
  ds.SetTableName("t");
  ds.Open();
  const orvex::TDateTime when = orvex::EncodeDate(2024, 5, 17) + orvex::EncodeTime(13, 45, 30, 0);
  ds.Append();
  ds.FieldByName("T")->SetAsDateTime(when);
  ds.Post();
  ds.Append();
  // Only C is filled in this record, so T is stored blank and must read as null.
  ds.FieldByName("C")->SetAsString("x");
  ds.Post();
  ds.First();
  EXPECT_NEAR(ds.FieldByName("T")->AsDateTime(), when, 1e-8);
  ds.Next();
  EXPECT_TRUE(ds.FieldByName("T")->IsNull());
}

}  // namespace
