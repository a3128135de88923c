#include "stores.h"

#include "auth_controller.h"
#include "reward_controller.h"
#include "support/controller_registry.h"
#include "todo_controller.h"
#include "todo_template_controller.h"

namespace quillmere {

Stores Stores::create(const Services &services, QObject *owner) {
    ControllerRegistry &registry = *services.registry;
    Stores stores;
    stores.auth = registry.put(new AuthController(services, owner));
    stores.todos = registry.put(new TodoController(services, owner));
    stores.rewards = registry.put(new RewardController(services, owner));
    stores.templates = registry.put(new TodoTemplateController(services, owner));
    QObject::connect(stores.rewards, &RewardController::balanceReturned, stores.todos, &TodoController::setPoints);
    return stores;
}

} // namespace quillmere
