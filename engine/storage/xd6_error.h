// The engine's exceptions. Messages are fixed English texts with %s/%d filled,
// usually naming a file's full path or an alias, "->" and a field.
//   ECorvaneError       files, tables, fields, index files, the table handler
//   ECorvaneExpression  the expression language and its functions
//   ECorvaneEncryption  password mismatches on encrypted files
// The three are siblings under orvex::Error: a handler that catches
// ECorvaneError does not catch expression errors.
#pragma once

#include "platform/errors.h"

class ECorvaneError : public orvex::Error {
 public:
  explicit ECorvaneError(const std::string& message) : orvex::Error(message) {}
};

class ECorvaneExpression : public orvex::Error {
 public:
  explicit ECorvaneExpression(const std::string& message) : orvex::Error(message) {}
};

class ECorvaneEncryption : public orvex::Error {
 public:
  explicit ECorvaneEncryption(const std::string& message) : orvex::Error(message) {}
};
