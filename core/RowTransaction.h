#pragma once

#include "platform/Database.h"

namespace core {

// A transaction around one action on the job database's rows. It begins one
// unless the caller's connection is already inside a transaction, which it
// then joins: the caller's commit or rollback decides. Rolls back unless
// committed, so a failed statement never leaves half an action behind.
class TRowTransaction {
 public:
  explicit TRowTransaction(platform::Connection& connection);
  ~TRowTransaction();
  TRowTransaction(const TRowTransaction&) = delete;
  TRowTransaction& operator=(const TRowTransaction&) = delete;

  void Commit();

 private:
  platform::Connection& connection_;
  bool own_ = false;
};

}  // namespace core
