// Actions and the installed action manager.
#include "DbAction.h"

#include <cassert>

DbAction::~DbAction() = default;

DbActionManager* DbActionManager::manager_ = nullptr;

DbActionManager::DbActionManager() { manager_ = this; }

// A copy is a second manager object of the host, not a new installation.
DbActionManager::DbActionManager(const DbActionManager&) {}

DbActionManager& DbActionManager::operator=(const DbActionManager&) { return *this; }

DbActionManager::~DbActionManager() {
  if (manager_ == this) manager_ = nullptr;
}

DbActionManager& DbActionManager::the() {
  assert(manager_ != nullptr && "no action manager is installed");
  return *manager_;
}
