// Editing through the record set: writing each field class, the record lock
// held from edit to post or cancel, two record sets on two handles of one
// table standing for two workstations, deletion, and memo streams.
#include <gtest/gtest.h>

#include "tests/data/recordset_fixture.h"

namespace {

using namespace orvex::test;

// A second workstation's raw handle on the table: true when it can lock
// every record (and releases each lock again).
bool EveryRecordLockable(const std::string& path) {
  XDO_dBHandler other(path, true, true);
  for (int r = 1; r <= other.RecordCount(); ++r) {
    other.GoTo(r);
    if (!other.LockRecord()) return false;
    other.Unlock();
  }
  return true;
}

TEST(RecordSetEdit, FieldsWrittenAsStored) {
  TempDir dir;
  const std::string path = MakeClientTable(dir, SampleClients());
  auto ds = OpenClients(dir, "klient", "");
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("Щукин-Ёлкин");
  ds->FieldByName("SUMMA")->SetAsFloat(1234.56);
  ds->FieldByName("CNT")->SetAsInteger(-12);
  ds->FieldByName("DATECR")->SetAsDateTime(orvex::EncodeDate(2024, 12, 31));
  ds->FieldByName("FLAG")->SetAsBoolean(false);
  ds->Post();
  ds->Next();
  ds->Edit();
  ds->FieldByName("DATECR")->Clear();
  ds->FieldByName("NAME")->Clear();
  ds->Post();

  XDO_dBHandler raw(path, true, false);
  raw.GoTo(1);
  EXPECT_EQ(raw.TextByName("NAME"), orvex::Utf8ToCp866("Щукин-Ёлкин"));
  EXPECT_EQ(raw.RawByName("SUMMA"), "   1234.56");
  EXPECT_EQ(raw.RawByName("CNT"), " -12");
  EXPECT_EQ(raw.RawByName("DATECR"), "20241231");
  EXPECT_FALSE(raw.LogicalByName("FLAG"));
  raw.GoTo(2);
  EXPECT_EQ(raw.RawByName("DATECR"), "        ");
  EXPECT_EQ(raw.RawByName("NAME"), std::string(20, ' '));

  ds->First();
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Щукин-Ёлкин");
  EXPECT_EQ(ds->FieldByName("CNT")->AsInteger(), -12);
}

TEST(RecordSetEdit, CharacterOutsideWindowsCyrillicBecomesQuestionMark) {
  TempDir dir;
  const std::string path = MakeClientTable(dir, SampleClients());
  auto ds = OpenClients(dir, "klient", "");
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("Ж中Ж");
  ds->Post();
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Ж?Ж");
}

TEST(RecordSetEdit, WritingNeedsEditModeAndWritableField) {
  TempDir dir;
  MakeClientTable(dir, SampleClients());
  auto ds = OpenClients(dir, "klient", "");
  EXPECT_EQ(ErrorOf([&] { ds->FieldByName("NAME")->SetAsString("x"); }), "Dataset not in edit or insert mode");
  ds->FieldByName("INN")->ReadOnly = true;
  ds->Edit();
  EXPECT_EQ(ErrorOf([&] { ds->FieldByName("INN")->SetAsString("1"); }), "Field 'INN' cannot be modified");
  ds->Cancel();
}

TEST(RecordSetEdit, AppendWithMemoAndInsertRecord) {
  TempDir dir;
  const std::string path = MakeClientTable(dir, SampleClients());
  auto ds = OpenClients(dir);
  ds->Append();
  ds->FieldByName("NAME")->SetAsString("Новиков");
  ds->FieldByName("INN")->SetAsString("111");
  ds->FieldByName("NOTE")->SetAsString("Назначение платежа\r\nстрока 2");
  ds->Post();
  EXPECT_EQ(ds->RecNo(), 6);
  EXPECT_EQ(ds->FieldByName("NOTE")->AsString(), "Назначение платежа\r\nстрока 2");
  ds->AppendRecord({orvex::Variant("Орлов"), orvex::Variant("222")});
  EXPECT_EQ(ds->RecNo(), 7);
  EXPECT_EQ(ds->RecordCount(), 7);

  XDO_dBHandler raw(path, true, false);
  raw.GoTo(6);
  const int note = raw.FieldNumber("NOTE");
  std::string stored(raw.MemoSize(note), '\0');
  raw.ReadMemo(note, stored.data(), stored.size());
  EXPECT_EQ(stored, orvex::Utf8ToCp866("Назначение платежа\r\nстрока 2"));
  // The index was kept in step by the append.
  ds->SetIndexName("INN");
  EXPECT_TRUE(ds->Find("222", true, false));
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Орлов");
}

TEST(RecordSetEdit, MemoStreamReadWriteSeekTruncate) {
  TempDir dir;
  MakeClientTable(dir, SampleClients());
  auto ds = OpenClients(dir, "klient", "");
  TField* note = ds->FieldByName("NOTE");
  EXPECT_EQ(ErrorOf([&] { ds->CreateBlobStream(note, TBlobStreamMode::Write); }),
            "Dataset not in edit or insert mode");
  {
    auto read = ds->CreateBlobStream(note, TBlobStreamMode::Read);
    char buf[64] = {};
    EXPECT_EQ(read->Read(buf, 6), 6);  // "Перв" is 8 bytes of UTF-8; six are "Пер"
    EXPECT_EQ(std::string(buf, 6), "Пер");
    EXPECT_EQ(read->Seek(0, TSeekOrigin::End), static_cast<std::int64_t>(std::string("Первый клиент").size()));
  }
  ds->Edit();
  {
    auto rw = ds->CreateBlobStream(note, TBlobStreamMode::ReadWrite);
    rw->Seek(12, TSeekOrigin::Beginning);  // after "Первый"
    rw->WriteText(" абонент");
  }
  ds->Post();
  EXPECT_EQ(note->AsString(), "Первый абонент");
  ds->Edit();
  {
    auto rw = ds->CreateBlobStream(note, TBlobStreamMode::ReadWrite);
    rw->Truncate();
  }
  ds->Post();
  EXPECT_TRUE(note->IsNull());
  // A stream written outside an edit stores nothing.
  ds->Edit();
  auto late = ds->CreateBlobStream(note, TBlobStreamMode::Write);
  late->WriteText("lost");
  ds->Cancel();
  late.reset();
  EXPECT_TRUE(note->IsNull());
}

TEST(RecordSetTwoWorkstations, EditRefusedWhileAnotherHoldsTheRecord) {
  TempDir dir;
  const std::string path = MakeClientTable(dir, SampleClients());
  auto a = OpenClients(dir);
  auto b = OpenClients(dir);
  a->Edit();
  EXPECT_EQ(ErrorOf([&] { b->Edit(); }), "Record is locked by another user");
  EXPECT_EQ(b->State(), TDataSetState::Browse);
  EXPECT_EQ(ErrorOf([&] { b->Delete(); }), "Record is locked by another user");
  EXPECT_EQ(b->RecordCount(), 5);
  a->FieldByName("NAME")->SetAsString("Иванова");
  a->Post();
  // The lock went with the post; b sees the change after a refresh.
  b->Edit();
  EXPECT_EQ(b->FieldByName("NAME")->AsString(), "Иванова");  // edit starts from the stored record
  b->Cancel();
  a->Next();
  a->Edit();
  b->Next();
  EXPECT_EQ(ErrorOf([&] { b->Edit(); }), "Record is locked by another user");
  a->Cancel();
  b->Edit();
  b->Cancel();
  EXPECT_TRUE(EveryRecordLockable(path));
}

TEST(RecordSetTwoWorkstations, PostedChangesAndAppendsAreSeen) {
  TempDir dir;
  MakeClientTable(dir, SampleClients());
  auto a = OpenClients(dir);
  auto b = OpenClients(dir);
  a->Edit();
  a->FieldByName("SUMMA")->SetAsFloat(999);
  a->Post();
  EXPECT_DOUBLE_EQ(b->FieldByName("SUMMA")->AsFloat(), 100.5);
  b->Refresh();
  EXPECT_DOUBLE_EQ(b->FieldByName("SUMMA")->AsFloat(), 999);
  a->AppendRecord({orvex::Variant("Новый"), orvex::Variant("333")});
  EXPECT_EQ(b->RecordCount(), 6);
  b->ExactCount = true;
  EXPECT_EQ(b->RecordCount(), 6);
  b->SetIndexName("INN");
  EXPECT_TRUE(b->Find("333", true, false));
  EXPECT_EQ(b->FieldByName("NAME")->AsString(), "Новый");
}

TEST(RecordSetTwoWorkstations, NoLockLeftAfterEditsPostsCancelsDeletesAndFailures) {
  TempDir dir;
  const std::string path = MakeClientTable(dir, SampleClients());
  auto a = OpenClients(dir);
  auto b = OpenClients(dir);
  a->Edit();
  a->FieldByName("NAME")->SetAsString("1");
  a->Post();
  a->Next();
  a->Edit();
  a->Cancel();
  a->Next();
  a->Delete();
  // A failed post (a validation that refuses) keeps the edit, then cancel.
  a->FieldByName("INN")->OnValidate = [](TField&) { throw EDatabaseError("refused"); };
  a->Edit();
  EXPECT_EQ(ErrorOf([&] { a->FieldByName("INN")->SetAsString("9"); }), "refused");
  a->Cancel();
  a->FieldByName("INN")->OnValidate = nullptr;
  // An edit refused because b holds the record leaves no lock behind either.
  b->Last();
  b->Edit();
  a->Last();
  EXPECT_EQ(ErrorOf([&] { a->Edit(); }), "Record is locked by another user");
  b->Post();
  a->Edit();
  a->Close();  // closing drops the edit and its lock
  EXPECT_TRUE(EveryRecordLockable(path));
  b->Close();
  EXPECT_TRUE(EveryRecordLockable(path));
}

}  // namespace
