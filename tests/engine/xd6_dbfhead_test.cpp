// The header codecs: each field at its offset, every byte of a DBF header,
// a descriptor and a memo file header kept through decode and encode
// (reserved bytes of other writers included), and CDX tag headers read back
// as written.
#include "engine/storage/xd6_dbfhead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_memo.h"
#include "tests/support/test_support.h"

namespace {

using orvex::CdxTagHeader;
using orvex::DbfFieldDescriptor;
using orvex::DbfHeader;
using orvex::test::CopyInto;
using orvex::test::ReadFile;
using orvex::test::SharedFixture;
using orvex::test::TempDir;

// Byte i is first + 7 * i, cut to eight bits. Since 7 is odd, no value repeats within 256 bytes,
// so a field read from a wrong offset, or with its bytes swapped, gives a different number. For
// Pattern<32>(0x41), byte 11 is 65 + 77 = 142.
template <std::size_t N>
std::array<std::uint8_t, N> Pattern(std::uint8_t first) {
  std::array<std::uint8_t, N> bytes{};
  for (std::size_t i = 0; i < N; ++i) bytes[i] = static_cast<std::uint8_t>(first + i * 7);
  return bytes;
}

// Copies length bytes starting at from. There is no bounds check, so the caller must know the text
// reaches that far. The result owns its bytes, which lets a call pass the temporary string
// returned by ReadFile.
std::vector<std::uint8_t> Bytes(const std::string& text, std::size_t from, std::size_t length) {
  const auto* begin = reinterpret_cast<const std::uint8_t*>(text.data()) + from;
  return {begin, begin + length};
}

TEST(DbfHeaderCodec, EveryFieldAtItsOffsetAndEveryByteKept) {
  std::array<std::uint8_t, 32> in{};
  // Byte i holds i + 1, so an expected value also names its offset: 0x0F sits at offset 14. The
  // record count takes offsets 4 to 7, which hold 05 06 07 08, and reads low byte first as
  // 0x08070605.
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i + 1);
  const DbfHeader h = DbfHeader::DecodeFrom(in.data());
  EXPECT_EQ(h.Version, 0x01);
  EXPECT_EQ(h.UpdateYear, 0x02);
  EXPECT_EQ(h.UpdateMonth, 0x03);
  EXPECT_EQ(h.UpdateDay, 0x04);
  EXPECT_EQ(h.RecordCount, 0x08070605u);
  EXPECT_EQ(h.HeaderLength, 0x0A09);
  EXPECT_EQ(h.RecordLength, 0x0C0B);
  EXPECT_EQ(h.Transaction, 0x0F);
  EXPECT_EQ(h.Encryption, 0x10);
  EXPECT_EQ(h.UpdateStamp, 0x14131211u);
  EXPECT_EQ(h.UserID, 0x18171615u);
  EXPECT_EQ(h.Flags, 0x1D);
  EXPECT_EQ(h.LanguageDriver, 0x1E);
  std::array<std::uint8_t, 32> out{};
  // 0xEE does not occur in the input, whose values run from 1 to 32, so a byte the encoder leaves
  // unwritten shows in the comparison. Offsets such as 12, 13 and 24 to 27, which no field check
  // above covers, are tested only by this round trip.
  out.fill(0xEE);
  h.EncodeTo(out.data());
  EXPECT_EQ(out, in);
}

TEST(DbfFieldDescriptorCodec, FieldsLengthsAndEveryByteKept) {
  const std::array<std::uint8_t, 32> in = Pattern<32>(0x41);
  const DbfFieldDescriptor d = DbfFieldDescriptor::DecodeFrom(in.data());
  EXPECT_EQ(d.Type, in[11]);
  // Low byte first: bytes 12 to 15 of the pattern are 95 9C A3 AA, giving 0xAAA39C95.
  EXPECT_EQ(d.Offset, static_cast<std::uint32_t>(in[12] | in[13] << 8 | in[14] << 16 | in[15] << 24));
  EXPECT_EQ(d.Length, in[16]);
  EXPECT_EQ(d.Decimals, in[17]);
  // No byte of this pattern is zero, so a position the encoder skips differs from the zeros set
  // here.
  std::array<std::uint8_t, 32> out{};
  d.EncodeTo(out.data());
  EXPECT_EQ(out, in);

  // Names end at their first NUL and at 10 characters; a C field's length
  // takes both bytes.
  struct Case {
    char type;
    int length, decimals;
    // The two bytes as stored in Length and Decimals, before FieldLength() and FieldDecimals()
    // interpret them by type.
    std::uint8_t low, high;
    int readLength, readDecimals;
  };
  // 300 is 0x012C, so a C field stores 0x2C in Length and 0x01 in Decimals, and still reports no
  // decimals. 65535 is the most two bytes can hold. An N field with the bytes 15 and 2 must read
  // as 15 digits with 2 decimals, not as a length of 15 + 2 * 256 = 527.
  for (const Case& c : {Case{'C', 300, 0, 0x2C, 0x01, 300, 0}, Case{'C', 65535, 0, 0xFF, 0xFF, 65535, 0},
                        Case{'N', 15, 2, 15, 2, 15, 2}, Case{'D', 8, 0, 8, 0, 8, 0}}) {
    DbfFieldDescriptor f;
    f.Type = static_cast<std::uint8_t>(c.type);
    f.SetLengthAndDecimals(c.length, c.decimals);
    EXPECT_EQ(f.Length, c.low) << c.type << c.length;
    EXPECT_EQ(f.Decimals, c.high) << c.type << c.length;
    EXPECT_EQ(f.FieldLength(), c.readLength) << c.type << c.length;
    EXPECT_EQ(f.FieldDecimals(), c.readDecimals) << c.type << c.length;
  }
  DbfFieldDescriptor named;
  named.SetName("ABCDEFGHIJKL");
  EXPECT_EQ(named.NameText(), "ABCDEFGHIJ");
  EXPECT_EQ(named.Name[10], 0);
  // The shorter name goes over the longer one on purpose: if SetName wrote only the letters, the
  // old rest would remain and the name would read INNDEFGHIJ.
  named.SetName("INN");
  EXPECT_EQ(named.NameText(), "INN");
  EXPECT_EQ(named.Name[3], 0);
}

// The files of other programs: their headers and descriptors, reserved
// bytes and all, come back byte for byte.
TEST(DbfHeaderCodec, HeadersOfOtherWritersComeBackByteForByte) {
  for (const char* file : {"xbase-cdx/clients.dbf", "xbase-cdx/small.dbf", "xbase-cdx/empty.dbf",
                           "xbase-cdx/dbase3.dbf", "xbase-cdx/long240.dbf", "dbf-memo/fp_memo.dbf",
                           "dbf-memo/db3_memo.dbf", "dbf-memo/empty.dbf", "dbf-memo/empty_memo.dbf"}) {
    SCOPED_TRACE(file);
    const std::string bytes = ReadFile(SharedFixture(file));
    // Stops before Bytes, which would read past the end of a shorter file.
    ASSERT_GE(bytes.size(), 32u);
    const std::vector<std::uint8_t> header = Bytes(bytes, 0, orvex::kHeaderSize);
    const DbfHeader h = DbfHeader::DecodeFrom(header.data());
    // This buffer is used again for the descriptors below. Vectors of different sizes are never
    // equal, so that reuse depends on the header and a descriptor having the same size.
    std::vector<std::uint8_t> out(header.size());
    h.EncodeTo(out.data());
    EXPECT_EQ(out, header);
    // The table class opens the same file, so the lengths and field names it reports must agree
    // with the decoded ones.
    const XDO_dBaseDBF table(SharedFixture(file), true, false);
    EXPECT_EQ(h.HeaderLength, table.HeaderLength());
    EXPECT_EQ(h.RecordLength, table.RecordLength());
    for (int n = 1; n <= table.FieldCount(); ++n) {
      // Fields count from 1 and their descriptors follow the header without gaps. With 32 bytes
      // for each, field 3 starts at 32 + 2 * 32 = 96.
      const std::size_t at = static_cast<std::size_t>(orvex::kHeaderSize + (n - 1) * orvex::kDescriptorSize);
      const std::vector<std::uint8_t> descriptor = Bytes(bytes, at, orvex::kDescriptorSize);
      const DbfFieldDescriptor d = DbfFieldDescriptor::DecodeFrom(descriptor.data());
      d.EncodeTo(out.data());
      EXPECT_EQ(out, descriptor) << "field " << n;
      EXPECT_EQ(d.NameText(), table.Field(n)->Name);
    }
  }
}

TEST(MemoHeaderCodec, FieldsAtTheirOffsetsAndEveryByteKept) {
  // One pattern serves both memo formats, which differ in byte order: bytes 0 to 3 are 11 18 1F
  // 26, which a DBT header reads as 0x261F1811 and an FPT header as 0x11181F26.
  const std::array<std::uint8_t, 32> in = Pattern<32>(0x11);
  const orvex::DbtHeader dbt = orvex::DbtHeader::DecodeFrom(in.data());
  EXPECT_EQ(dbt.NextFree, static_cast<std::uint32_t>(in[0] | in[1] << 8 | in[2] << 16 | in[3] << 24));
  EXPECT_EQ(dbt.TableName[0], in[8]);
  EXPECT_EQ(dbt.BlockSize, static_cast<std::uint32_t>(in[20] | in[21] << 8 | in[22] << 16 | in[23] << 24));
  const orvex::FptHeader fpt = orvex::FptHeader::DecodeFrom(in.data());
  EXPECT_EQ(fpt.NextFree, static_cast<std::uint32_t>(in[0] << 24 | in[1] << 16 | in[2] << 8 | in[3]));
  // High byte first as well: bytes 6 and 7 are 3B and 42, giving 0x3B42.
  EXPECT_EQ(fpt.BlockSize, in[6] << 8 | in[7]);
  std::array<std::uint8_t, 32> out{};
  dbt.EncodeTo(out.data());
  EXPECT_EQ(out, in);
  // Clears what the DBT encoder wrote; otherwise a byte the FPT encoder missed would still hold
  // the right value from before.
  out.fill(0);
  fpt.EncodeTo(out.data());
  EXPECT_EQ(out, in);
  // Files of other programs (one with its maker's name in the FPT header).
  for (const char* file : {"xbase-cdx/clients.fpt", "xbase-cdx/small.fpt", "dbf-memo/fp_memo.fpt"}) {
    const std::vector<std::uint8_t> header = Bytes(ReadFile(SharedFixture(file)), 0, 32);
    // The buffer is not cleared between files. That is enough here because the pattern check above
    // has shown that the encoder writes all 32 bytes.
    orvex::FptHeader::DecodeFrom(header.data()).EncodeTo(out.data());
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end()), header) << file;
  }
  for (const char* file : {"xbase-cdx/dbase3.dbt", "dbf-memo/db3_memo.dbt"}) {
    const std::vector<std::uint8_t> header = Bytes(ReadFile(SharedFixture(file)), 0, 32);
    orvex::DbtHeader::DecodeFrom(header.data()).EncodeTo(out.data());
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end()), header) << file;
  }
}

// Bytes the engine reads are decoded from their offsets; encoding writes
// exactly those and zeros elsewhere.
TEST(CdxTagHeaderCodec, ReadBytesKeptOthersWrittenAsZeros) {
  // The pattern also fills the positions the codec does not keep, so the input has data there that
  // must come out as zeros.
  std::array<std::uint8_t, 1024> in = Pattern<1024>(3);
  const char* key = "UPPER(NAME)";
  const char* cond = "!DELETED()";
  // The expressions lie back to back: 11 characters and a NUL fill 512 to 523, then 10 characters
  // and a NUL fill 524 to 534. A changed text moves the offsets that follow it.
  std::memcpy(in.data() + 512, key, 12);        // with its NUL
  std::memcpy(in.data() + 524, cond, 11);       // with its NUL
  std::memcpy(in.data() + 494, "GENERAL", 8);   // with its NUL
  // Zeros behind the second NUL let the comparison run to the end of the header, as decoding
  // yields the expressions only up to their NULs.
  std::memset(in.data() + 535, 0, 1024 - 535);  // the rest of the pool
  const CdxTagHeader h = CdxTagHeader::DecodeFrom(in.data());
  EXPECT_EQ(h.KeyExpression, key);
  EXPECT_EQ(h.ForExpression, cond);
  EXPECT_EQ(h.Collation, "GENERAL");
  EXPECT_EQ(h.KeyLength, in[12] | in[13] << 8);
  EXPECT_EQ(h.Order, in[502] | in[503] << 8);
  std::array<std::uint8_t, 1024> out{};
  // A position that is not kept must be written as zero, not merely skipped; a skipped one would
  // still hold 0xEE.
  out.fill(0xEE);
  h.EncodeTo(out.data());
  struct Range {
    std::size_t from, to;  // [from, to)
  };
  // The gaps are 16 to 493 and the two bytes 508 and 509, which are expected to be zero.
  const std::vector<Range> kept = {{0, 16}, {494, 508}, {510, 1024}};
  for (std::size_t i = 0; i < out.size(); ++i) {
    bool inKept = false;
    for (const Range& r : kept) inKept = inKept || (i >= r.from && i < r.to);
    EXPECT_EQ(out[i], inKept ? in[i] : 0) << "byte " << i;
  }
}

// Every tag header of a file this engine rebuilt decodes and encodes to the
// bytes it wrote.
TEST(CdxTagHeaderCodec, HeadersTheEngineWroteComeBackByteForByte) {
  // Reindex rewrites the index file, so the test works on copies and leaves the shared fixture as
  // it is.
  TempDir dir;
  for (const char* ext : {".dbf", ".cdx", ".fpt"})
    CopyInto(SharedFixture("xbase-cdx/small" + std::string(ext)), dir);
  // The header at the start of the file belongs to no tag that TagAt returns, so it is entered by
  // hand.
  std::vector<std::int64_t> positions = {0};
  {
    // The inner block ends before the file is read, so both objects are gone by then. The table is
    // declared first because the index object is given its address and must be destroyed before
    // it.
    XDO_dBaseFld table(dir.file("small.dbf"), false, true);
    std::unique_ptr<XDobjCDXFile> cdx = XDobjCDXFile::Open(&table, "small.cdx");
    ASSERT_TRUE(cdx && !cdx->Corrupted());
    cdx->Reindex();
    // Positions are taken after the rebuild, which may place the headers elsewhere.
    for (std::size_t i = 0; i < cdx->TagCount(); ++i) positions.push_back(cdx->TagAt(i)->HeaderPosition());
  }
  // The header at 0 and 13 tags.
  ASSERT_EQ(positions.size(), 14u);
  const std::string bytes = ReadFile(dir.file("small.cdx"));
  for (std::int64_t position : positions) {
    const std::vector<std::uint8_t> header =
        Bytes(bytes, static_cast<std::size_t>(position), orvex::kCdxHeaderSize);
    std::vector<std::uint8_t> out(header.size());
    CdxTagHeader::DecodeFrom(header.data()).EncodeTo(out.data());
    EXPECT_EQ(out, header) << "tag header at " << position;
  }
}

// Every node page of two CDX files of another writer (one root leaf a tag;
// deep trees of 240-byte keys), as shipped and rebuilt by the engine: the
// node header (and a leaf's bytes 12-23) decodes and encodes back to the
// stored bytes.
TEST(CdxNodeHeaderCodec, NodePagesComeBackByteForByte) {
  TempDir dir;
  for (const char* file : {"small.dbf", "small.cdx", "small.fpt", "long240.dbf", "long240.cdx"})
    CopyInto(SharedFixture(std::string("xbase-cdx/") + file), dir);
  int interiors = 0;
  for (const std::string name : {"small", "long240"}) {
    // The shipped state must come first: the second round rebuilds the same copy in place, after
    // which the original pages are gone.
    for (const bool rebuilt : {false, true}) {
      std::vector<std::int64_t> headers = {0};
      {
        XDO_dBaseFld table(dir.file(name + ".dbf"), false, true);
        std::unique_ptr<XDobjCDXFile> cdx = XDobjCDXFile::Open(&table, name + ".cdx");
        ASSERT_TRUE(cdx && !cdx->Corrupted());
        if (rebuilt) cdx->Reindex();
        for (std::size_t i = 0; i < cdx->TagCount(); ++i) headers.push_back(cdx->TagAt(i)->HeaderPosition());
      }
      const std::string bytes = ReadFile(dir.file(name + ".cdx"));
      int leaves = 0;
      // Pages are visited by position, not through the trees, starting behind the file header. A
      // tail shorter than a page is not read.
      for (std::size_t position = orvex::kCdxHeaderSize; position + orvex::kCdxPageSize <= bytes.size();
           position += orvex::kCdxPageSize) {
        const auto at = static_cast<std::int64_t>(position);
        bool isHeader = false;
        // A tag header takes two pages. With 512-byte pages, a header at 1536 rules out both 1536
        // and 2048, whose bytes would make no sense as a node.
        for (std::int64_t h : headers) isHeader = isHeader || at == h || at == h + orvex::kCdxPageSize;
        if (isHeader) continue;
        const std::vector<std::uint8_t> page = Bytes(bytes, position, orvex::kCdxPageSize);
        const orvex::CdxNodeHeader node = orvex::CdxNodeHeader::DecodeFrom(page.data());
        ASSERT_LE(node.Attributes, orvex::kCdxLeafRoot) << "page " << position;
        std::vector<std::uint8_t> out = page;
        // Only the front of the page is overwritten; the key area stays as a copy. A whole leaf
        // can then be compared, and a difference must come from the header encoders. An interior
        // node's keys begin inside the overwritten part, so there only the node header is
        // compared.
        std::fill(out.begin(), out.begin() + orvex::kCdxLeafKeyArea, 0xA5);
        node.EncodeTo(out.data());
        if (node.Attributes >= orvex::kCdxLeaf) {
          ++leaves;
          const orvex::CdxLeafHeader leaf = orvex::CdxLeafHeader::DecodeFrom(page.data());
          EXPECT_GE(leaf.Layout.BytesPerEntry, 3) << "page " << position;
          leaf.EncodeTo(out.data());
          EXPECT_EQ(out, page) << "leaf at " << position << (rebuilt ? " (rebuilt)" : "");
        } else {
          ++interiors;
          EXPECT_TRUE(std::equal(out.begin(), out.begin() + orvex::kCdxNodeHeader, page.begin()))
              << "interior node at " << position << (rebuilt ? " (rebuilt)" : "");
        }
      }
      // The count includes the header at 0, whose tree needs a leaf of its own besides one for
      // each tag.
      EXPECT_GE(leaves, static_cast<int>(headers.size())) << name;
    }
  }
  // Counted over both files, since the small one has leaves only. Without this check the interior
  // branch could go unused and the test would still pass.
  EXPECT_GT(interiors, 0);
}

}  // namespace
