// Where a tag's pages lie in a CDX file, found through the engine, for tests
// that damage those pages on purpose: the tag header, the root (interior by
// the test's construction) and the root's first child.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_dbf.h"

namespace orvex::test {

struct CdxTagPages {
  std::int64_t header = 0;
  std::int64_t root = 0;
  std::int64_t firstChild = 0;
};

inline CdxTagPages FindCdxTagPages(const std::string& dbf, const std::string& cdxName,
                                   const std::string& tagName) {
  XDO_dBaseFld table(dbf, true, false);
  std::unique_ptr<XDobjCDXFile> cdx = XDobjCDXFile::Open(&table, cdxName);
  auto* tag = static_cast<XDobjCDXTag*>(cdx->FindTag(tagName));
  CdxTagPages p;
  p.header = tag->HeaderPosition();
  p.root = tag->RootPosition();
  XDobjIndexKey node;
  tag->ReadNode(p.root, node);
  EXPECT_FALSE(node.IsLeaf()) << tagName << " should have an interior root";
  p.firstChild = node.Item(0)->Pointer;
  return p;
}

}  // namespace orvex::test
