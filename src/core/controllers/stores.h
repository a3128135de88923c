#pragma once

#include "services.h"

class QObject;

namespace quillmere {

class AuthController;
class RewardController;
class TodoController;
class TodoTemplateController;

// The four stores, made in their fixed order and put into `services.registry`: the session
// first (registering it starts the look-up of a saved token), then tasks, rewards and
// templates. The task store owns the points balance and takes every balance that the reward
// store's deductions return. The stores are children of `owner`.
struct Stores {
    AuthController *auth = nullptr;
    TodoController *todos = nullptr;
    RewardController *rewards = nullptr;
    TodoTemplateController *templates = nullptr;

    static Stores create(const Services &services, QObject *owner);
};

} // namespace quillmere
