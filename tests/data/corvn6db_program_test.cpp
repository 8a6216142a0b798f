// A small program written against the record set alone, run on tables
// written by another xBase program: open by database and table name, walk,
// filter with a Cyrillic expression, find by a tag, edit and post, append
// with a memo, copy a record into another table; and no lock left behind.
#include <gtest/gtest.h>

#include "tests/data/recordset_fixture.h"

namespace {

using namespace orvex::test;

TEST(RecordSetProgram, WorksOnTablesOfAnotherProgram) {
  TempDir dir;
  for (const char* table : {"small", "empty"}) {
    for (const char* ext : {".dbf", ".cdx", ".fpt"}) {
      CopyInto(SharedFixture(std::string("xbase-cdx/") + table + ext), dir);
    }
  }
  orvex::DatabaseAliases().Add("FIXTURES", dir.path().string());
  TCorvaneDataSet ds;
  ds.SetDatabaseName("FIXTURES");
  ds.SetTableName("small");
  ds.IndexFiles().Add("small.cdx");
  ds.Open();

  int walked = 0;
  for (ds.First(); !ds.Eof(); ds.Next()) ++walked;
  EXPECT_EQ(walked, 4);  // the deleted record is skipped

  ds.SetFilter("NAME = \"ООО*\"");
  ds.SetFiltered(true);
  ASSERT_FALSE(ds.IsEmpty());
  EXPECT_EQ(ds.RecNo(), 1);
  ds.Next();
  EXPECT_TRUE(ds.Eof());
  ds.SetFiltered(false);

  ds.SetIndexName("INN");
  ASSERT_TRUE(ds.Find("7701234567", true, false));
  EXPECT_EQ(ds.RecNo(), 1);

  ds.Edit();
  ds.FieldByName("NAME")->SetAsString("ООО \"Василёк\"");
  ds.Post();
  ds.Append();
  ds.FieldByName("NAME")->SetAsString("Новый клиент");
  ds.FieldByName("INN")->SetAsString("7799999999");
  ds.FieldByName("NOTE")->SetAsString("Назначение: оплата");
  ds.Post();
  EXPECT_EQ(ds.RecNo(), 6);

  ds.SetIndexName("NAME");
  ASSERT_TRUE(ds.Find("ООО \"ВАСИЛЁК\"", true, false));
  EXPECT_EQ(ds.RecNo(), 1);

  TCorvaneDataSet target;
  target.SetDatabaseName("FIXTURES");
  target.SetTableName("empty.dbf");
  target.SetIndexFiles({"empty.cdx"});
  target.Open();
  ds.SetIndexName("");
  ds.Last();
  ds.CopyRecordTo(target);
  EXPECT_EQ(target.FieldByName("NOTE")->AsString(), "Назначение: оплата");
  target.SetIndexName("INN");
  EXPECT_TRUE(target.Find("7799999999", true, false));

  // Everything the program did is visible to another workstation, and it
  // can lock every record.
  TCorvaneDataSet other;
  other.SetDatabaseName("FIXTURES");
  other.SetTableName("small.dbf");
  other.SetIndexFiles({"small.cdx"});
  other.SetIndexName("INN");
  other.Open();
  ASSERT_TRUE(other.Find("7799999999", true, false));
  EXPECT_EQ(other.FieldByName("NOTE")->AsString(), "Назначение: оплата");
  other.SetUseDeleted(true);
  for (other.First(); !other.Eof(); other.Next()) {
    other.Edit();
    other.Cancel();
  }
}

}  // namespace
