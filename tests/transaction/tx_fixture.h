// The fixture of the transaction tests: a world of a model and two libraries in a manager of its
// own (tests/support/tx_model.h), a transaction manager over it, and verbs: the model's saved
// bytes, a check of its maps, and one recorded step.
#ifndef MODELDB_TESTS_TRANSACTION_TX_FIXTURE_H
#define MODELDB_TESTS_TRANSACTION_TX_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "DbDatabase.h"
#include "DbTransaction.h"
#include "support/tx_model.h"

class TxTest : public ::testing::Test {
 public:
  TxTest() : tx_(world_.mgr()) {}

  DbDatabase& Model() { return world_.model(); }
  std::string Bytes() { return world_.bytes(world_.model()); }
  std::string Problems() { return world_.check(world_.model()); }

  // Runs `edit` in a transaction named `name` and commits it; false when any call failed.
  bool Step(std::string const& name, std::function<bool()> const& edit) {
    if (!tx_.open(name)) return false;
    const bool ok = edit();
    return tx_.commit() && ok;
  }

  // The first live part / assembly of the model named `name`, or null.
  TxPart* Part(RWClassicWString const& name);
  TxAssembly* Assembly(RWClassicWString const& name);
  DbInstanceMgr* FirstInstance();

 protected:
  TxWorld world_;
  DbTransactionMgr tx_;
};

#endif  // MODELDB_TESTS_TRANSACTION_TX_FIXTURE_H
