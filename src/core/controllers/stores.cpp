#include "stores.h"

#include "auth_controller.h"
#include "reward_controller.h"
#include "todo_controller.h"
#include "todo_template_controller.h"

namespace quillmere {

namespace {

// Holds the set of stores that each of them reads its peers from.
class StoreSet final : public QObject {
public:
    Stores stores;
};

} // namespace

Stores Stores::create(const Services &services, QObject *owner) {
    auto *set = new StoreSet;
    Stores &peers = set->stores;
    peers.auth = new AuthController(services, peers, owner);
    peers.todos = new TodoController(services, peers, owner);
    peers.rewards = new RewardController(services, peers, owner);
    peers.templates = new TodoTemplateController(services, peers, owner);
    // The owner's last child: deleted after the stores that read it.
    set->setParent(owner);
    QObject::connect(peers.rewards, &RewardController::balanceReturned, peers.todos, &TodoController::setPoints);
    peers.auth->start();
    return peers;
}

} // namespace quillmere
