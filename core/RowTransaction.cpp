#include "core/RowTransaction.h"

namespace core {

TRowTransaction::TRowTransaction(platform::Connection& connection) : connection_(connection) {
  if (!connection_.InTransaction()) {
    connection_.BeginTrans();
    own_ = true;
  }
}

TRowTransaction::~TRowTransaction() {
  if (!own_) return;
  try {
    connection_.RollbackTrans();
  } catch (...) {
    // The connection is unusable: closing it rolls back.
  }
}

void TRowTransaction::Commit() {
  if (!own_) return;
  own_ = false;
  connection_.CommitTrans();
}

}  // namespace core
