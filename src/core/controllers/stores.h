#pragma once

#include "services.h"

class QObject;

namespace quillmere {

class AuthController;
class Outbox;
class RewardController;
class TodoController;
class TodoTemplateController;

// The four stores, made in their fixed order: the session first, then tasks, rewards and
// templates. Each store is given the set of all four (its peers) when it is made; the set is
// complete once create() returns, and outlives the stores. Then the session store starts the
// look-up of a saved token. The task store owns the points balance and takes every balance that
// the reward store's deductions return. The stores are children of `owner`.
struct Stores {
    AuthController *auth = nullptr;
    TodoController *todos = nullptr;
    RewardController *rewards = nullptr;
    TodoTemplateController *templates = nullptr;
    // Made after the four when the services hold a place for it (userData) and a SyncStatus;
    // it hears every request's outcome from the task server client.
    Outbox *outbox = nullptr;

    static Stores create(const Services &services, QObject *owner);
};

} // namespace quillmere
