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
  // This handle is separate from those of the record sets under test, so a lock still held by one
  // of them makes LockRecord fail here. A table without records gives true.
  XDO_dBHandler other(path, true, true);
  for (int r = 1; r <= other.RecordCount(); ++r) {
    other.GoTo(r);
    if (!other.LockRecord()) return false;
    other.Unlock();
  }
  return true;
}

// Writes through the record set and checks the stored bytes through a raw handle, then reads back
// through the set, so that an error made alike in writing and reading would still show.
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
  // The record set speaks UTF-8 and the table holds CP866. Ё is a useful letter here, as it lies
  // outside the alphabet's main run in that code page.
  EXPECT_EQ(raw.TextByName("NAME"), orvex::Utf8ToCp866("Щукин-Ёлкин"));
  // Numbers are stored right-aligned to the field width: 1234.56 takes seven of ten places, and
  // -12 below takes three of four.
  EXPECT_EQ(raw.RawByName("SUMMA"), "   1234.56");
  EXPECT_EQ(raw.RawByName("CNT"), " -12");
  EXPECT_EQ(raw.RawByName("DATECR"), "20241231");
  EXPECT_FALSE(raw.LogicalByName("FLAG"));
  raw.GoTo(2);
  // A cleared field is stored as blanks over its full width, eight for a date.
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
  // One question mark stands for the whole character, not one for each of its three UTF-8 bytes,
  // and its neighbours are untouched.
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Ж?Ж");
}

TEST(RecordSetEdit, WritingNeedsEditModeAndWritableField) {
  TempDir dir;
  MakeClientTable(dir, SampleClients());
  auto ds = OpenClients(dir, "klient", "");
  EXPECT_EQ(ErrorOf([&] { ds->FieldByName("NAME")->SetAsString("x"); }),
            "Dataset not in edit or insert mode");
  ds->FieldByName("INN")->ReadOnly = true;
  // Edit mode comes first, so that the refusal below is due to the field's ReadOnly and not to the
  // state of the set, which has its own message.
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
  // The values go to the fields in table order, here NAME and INN. The fields after them are given
  // no value.
  ds->AppendRecord({orvex::Variant("Орлов"), orvex::Variant("222")});
  EXPECT_EQ(ds->RecNo(), 7);
  EXPECT_EQ(ds->RecordCount(), 7);

  XDO_dBHandler raw(path, true, false);
  raw.GoTo(6);
  const int note = raw.FieldNumber("NOTE");
  // The size counts stored CP866 bytes, one per character, so it is smaller than the length of the
  // UTF-8 text compared above.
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
    // Positions in the stream count UTF-8 bytes: two words of six two-byte letters and a blank
    // make 25.
    EXPECT_EQ(read->Seek(0, TSeekOrigin::End),
              static_cast<std::int64_t>(std::string("Первый клиент").size()));
  }
  ds->Edit();
  {
    auto rw = ds->CreateBlobStream(note, TBlobStreamMode::ReadWrite);
    rw->Seek(12, TSeekOrigin::Beginning);  // after "Первый"
    // The blank and seven letters are 15 bytes, written from 12 to 27. That passes the old end at
    // 25, so nothing of the old word is left behind.
    rw->WriteText(" абонент");
  }
  ds->Post();
  EXPECT_EQ(note->AsString(), "Первый абонент");
  ds->Edit();
  {
    auto rw = ds->CreateBlobStream(note, TBlobStreamMode::ReadWrite);
    // A new stream stands at its beginning, so truncating there empties the memo, and the field
    // reads as null after the post.
    rw->Truncate();
  }
  ds->Post();
  EXPECT_TRUE(note->IsNull());
  // A stream written outside an edit stores nothing.
  ds->Edit();
  auto late = ds->CreateBlobStream(note, TBlobStreamMode::Write);
  late->WriteText("lost");
  ds->Cancel();
  // The stream outlives the edit it was made in. Letting it go after the cancel must not bring its
  // text into the record, so the note stays null as the truncation left it.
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
  // A refused Edit must leave b browsing, and the refused Delete below must leave the count at
  // five.
  EXPECT_EQ(b->State(), TDataSetState::Browse);
  EXPECT_EQ(ErrorOf([&] { b->Delete(); }), "Record is locked by another user");
  EXPECT_EQ(b->RecordCount(), 5);
  a->FieldByName("NAME")->SetAsString("Иванова");
  a->Post();
  // The lock went with the post; b sees the change after a refresh.
  b->Edit();
  EXPECT_EQ(b->FieldByName("NAME")->AsString(), "Иванова");  // edit starts from the stored record
  b->Cancel();
  // The second round moves both sets to the next record and ends with Cancel, which must free the
  // lock just as Post did.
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
  // b goes on showing the record as it read it. Only Refresh brings in the amount a has posted.
  EXPECT_DOUBLE_EQ(b->FieldByName("SUMMA")->AsFloat(), 100.5);
  b->Refresh();
  EXPECT_DOUBLE_EQ(b->FieldByName("SUMMA")->AsFloat(), 999);
  a->AppendRecord({orvex::Variant("Новый"), orvex::Variant("333")});
  // The count takes in the other set's append without a refresh, both with ExactCount as it stands
  // after opening and with it switched on.
  EXPECT_EQ(b->RecordCount(), 6);
  b->ExactCount = true;
  EXPECT_EQ(b->RecordCount(), 6);
  b->SetIndexName("INN");
  // Finding the new key through b shows that a's append reached the index b uses.
  EXPECT_TRUE(b->Find("333", true, false));
  EXPECT_EQ(b->FieldByName("NAME")->AsString(), "Новый");
}

// A recall writes the whole record, so it must wait for an edit in progress
// elsewhere: that edit's post would otherwise put back the deleted flag it
// read, and the recall's own write would undo a change posted meanwhile.
TEST(RecordSetTwoWorkstations, RecallWaitsForTheRecordLock) {
  TempDir dir;
  const std::string path = MakeClientTable(dir, SampleClients());
  auto a = OpenClients(dir);
  auto b = OpenClients(dir);
  // With deleted records in use, a can stay on the record it deletes and edit it, which the steps
  // below rely on.
  a->SetUseDeleted(true);
  b->SetUseDeleted(true);
  a->Delete();
  b->Refresh();
  a->Edit();
  a->FieldByName("SUMMA")->SetAsFloat(1);
  EXPECT_EQ(ErrorOf([&] { b->Recall(); }), "Record is locked by another user");
  a->Post();
  // b last read the record before a's post. The amount of 1 checked below shows that the recall
  // did not write back that older copy.
  b->Recall();
  XDO_dBHandler check(path, true, false);
  check.GoTo(1);
  EXPECT_FALSE(check.IsDeleted());
  EXPECT_DOUBLE_EQ(check.NumberByName("SUMMA"), 1);
  EXPECT_TRUE(EveryRecordLockable(path));
}

// Takes one set through the ways an edit can end and then tries all records from a third handle,
// because a lock left behind would block other workstations without any error in the set that left
// it.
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
  // The exception comes out of the assignment and leaves the set in its edit, lock included, so
  // the Cancel that follows is what frees the record.
  EXPECT_EQ(ErrorOf([&] { a->FieldByName("INN")->SetAsString("9"); }), "refused");
  a->Cancel();
  a->FieldByName("INN")->OnValidate = nullptr;
  // An edit refused because b holds the record leaves no lock behind either.
  b->Last();
  b->Edit();
  a->Last();
  EXPECT_EQ(ErrorOf([&] { a->Edit(); }), "Record is locked by another user");
  b->Post();
  // Succeeds now that b has posted, and leaves an edit open on purpose for Close to drop.
  a->Edit();
  a->Close();  // closing drops the edit and its lock
  EXPECT_TRUE(EveryRecordLockable(path));
  b->Close();
  // Checked again once b is closed too; the check before ran with b still open.
  EXPECT_TRUE(EveryRecordLockable(path));
}

}  // namespace

namespace {

using namespace orvex::test;

TEST(RecordSetEdit, CancelledInsertAndAppendReturnToTheirPlaces) {
  TempDir dir;
  MakeClientTable(dir, SampleClients());
  auto ds = OpenClients(dir, "klient", "");
  ds->SetRecNo(3);
  ds->Insert();
  EXPECT_EQ(ds->State(), TDataSetState::Insert);
  EXPECT_TRUE(ds->FieldByName("NAME")->IsNull());
  ds->Cancel();
  EXPECT_EQ(ds->RecNo(), 3);
  ds->Append();
  ds->Cancel();
  // A cancelled append leaves the set on the last record, 5, and not on record 3 where it stood
  // before, while a cancelled insert does go back to its record.
  EXPECT_EQ(ds->RecNo(), 5);
  EXPECT_EQ(ds->RecordCount(), 5);
}

TEST(RecordSetEdit, ReadOnlySetRefusesChanges) {
  TempDir dir;
  MakeClientTable(dir, SampleClients());
  TCorvaneDataSet ds;
  ds.SetDatabaseName(dir.path().string());
  ds.SetTableName("klient");
  ds.SetReadOnly(true);
  ds.Open();
  EXPECT_EQ(ErrorOf([&] { ds.Edit(); }), "Cannot modify a read-only dataset");
  ds.SetReadOnly(false);  // opened for reading only: stays read-only
  EXPECT_TRUE(ds.ReadOnly());
  ds.Close();
  // The same call made while the set was open had no effect; once closed, it does.
  ds.SetReadOnly(false);
  EXPECT_FALSE(ds.ReadOnly());
}

TEST(RecordSetTwoWorkstations, LastAndBookmarksReachRecordsAppendedElsewhere) {
  TempDir dir;
  MakeClientTable(dir, SampleClients());
  auto a = OpenClients(dir, "klient", "");
  auto b = OpenClients(dir, "klient", "");
  a->AppendRecord({orvex::Variant("Шестой")});
  const TBookmark sixth = a->GetBookmark();
  // The bookmark was made by a for a record that did not exist when b opened the table, and b
  // accepts it before any move or refresh of its own.
  EXPECT_TRUE(b->BookmarkValid(sixth));
  b->Last();
  EXPECT_EQ(b->RecNo(), 6);
  EXPECT_EQ(b->FieldByName("NAME")->AsString(), "Шестой");
  // Moves b off record 6 first, so that GotoBookmark really has to travel.
  b->First();
  b->GotoBookmark(sixth);
  EXPECT_EQ(b->RecNo(), 6);
}

}  // namespace

namespace {

using namespace orvex::test;

TEST(RecordSetEdit, CancelledMemoEditKeepsTheStoredText) {
  TempDir dir;
  MakeClientTable(dir, SampleClients());
  auto a = OpenClients(dir, "klient", "");
  auto b = OpenClients(dir, "klient", "");
  a->Edit();
  a->FieldByName("NOTE")->SetAsString("Короче");  // fits the old block
  EXPECT_EQ(a->FieldByName("NOTE")->AsString(), "Короче");
  b->Refresh();
  // The shorter text would fit over the old one in place. Had it been written there before the
  // post, b would already see it here, and a's Cancel could not bring the old text back.
  EXPECT_EQ(b->FieldByName("NOTE")->AsString(), "Первый клиент");  // not posted yet
  a->Cancel();
  EXPECT_EQ(a->FieldByName("NOTE")->AsString(), "Первый клиент");
  a->Edit();
  a->FieldByName("NOTE")->SetAsString("Короче");
  a->Post();
  b->Refresh();
  EXPECT_EQ(b->FieldByName("NOTE")->AsString(), "Короче");
}

TEST(RecordSetRead, WideNumbersClampToTheIntegerField) {
  TempDir dir;
  orvex::CreateTable(dir.file("w.dbf"), {{"W", 'N', 12}});
  {
    // The inner block closes this handle, which is not opened shared, before the record set opens
    // the same file.
    XDO_dBHandler h(dir.file("w.dbf"), false, true);
    // One value above the 32-bit range, one below it and one exactly at its upper limit. With its
    // sign, the negative one fills all twelve places of the field.
    for (double v : {99999999999.0, -99999999999.0, 2147483647.0}) {
      h.BlankRecord();
      h.SetNumberByName("W", v);
      h.Append();
    }
  }
  TCorvaneDataSet ds;
  ds.SetDatabaseName(dir.path().string());
  ds.SetTableName("w");
  ds.Open();
  EXPECT_EQ(ds.FieldByName("W")->AsInteger(), 2147483647);
  ds.Next();
  // Written as a subtraction because 2147483648 does not fit an int, so the plain negative literal
  // would have a wider type.
  EXPECT_EQ(ds.FieldByName("W")->AsInteger(), -2147483647 - 1);
  ds.Close();
  // Set while the set is closed, so it applies from the next Open, after which the first value
  // comes back whole.
  ds.LargeIntegerAs = TxdIntFields::asLargeInt;
  ds.Open();
  EXPECT_EQ(ds.FieldByName("W")->AsLargeInt(), 99999999999LL);
}

}  // namespace

namespace {

using namespace orvex::test;

TEST(RecordSetTwoWorkstations, ExclusiveUseShutsOthersOut) {
  TempDir dir;
  const std::string path = MakeClientTable(dir, SampleClients());
  TCorvaneDataSet a;
  a.SetDatabaseName(dir.path().string());
  a.SetTableName("klient");
  a.SetExclusive(true);
  a.Open();
  TCorvaneDataSet b;
  b.SetDatabaseName(dir.path().string());
  b.SetTableName("klient");
  EXPECT_EQ(ErrorOf([&] { b.Open(); }), "Access denied to file " + path);
  // The failed open leaves b closed but usable: the same object opens once a has let go of the
  // table.
  EXPECT_FALSE(b.Active());
  a.Close();
  b.Open();
  EXPECT_TRUE(b.Active());
}

TEST(RecordSetOpen, PasswordOnAPlainTableFailsTheOpen) {
  TempDir dir;
  MakeClientTable(dir, SampleClients());
  TCorvaneDataSet ds;
  ds.SetDatabaseName(dir.path().string());
  ds.SetTableName("klient");
  ds.SetEncryptionKey("secret");
  // Asks only that some error is raised, whatever its wording; ErrorOf gives "(no error)" when
  // nothing was thrown.
  EXPECT_NE(ErrorOf([&] { ds.Open(); }), "(no error)");
  EXPECT_FALSE(ds.Active());
  ds.SetEncryptionKey("");
  ds.Open();
  EXPECT_EQ(ErrorOf([&] { ds.SetEncryptionKey("x"); }), "Cannot perform this operation on an open dataset");
}

}  // namespace

namespace {

using namespace orvex::test;

TEST(RecordSetEdit, LookupDuringAnEditKeepsTheEditAndItsOldValues) {
  TempDir dir;
  MakeClientTable(dir, SampleClients());
  auto ds = OpenClients(dir, "klient", "");
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("Изменён");
  // The lookup reads the second client while the first has unposted changes. The checks after it
  // cover what it could disturb: the state, the new value and the old value.
  EXPECT_EQ(ds->Lookup("INN", orvex::Variant("500200000002"), "NAME").AsString(), "Петров");
  EXPECT_EQ(ds->State(), TDataSetState::Edit);
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Изменён");
  EXPECT_EQ(ds->FieldByName("NAME")->OldValue().AsString(), "Иванов");
  ds->Post();
  EXPECT_EQ(ds->RecNo(), 1);
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Изменён");
  // The neighbour still has its own name, so the post went to the record being edited and not to
  // the one the lookup had read.
  ds->Next();
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Петров");
}

}  // namespace
