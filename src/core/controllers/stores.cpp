#include "stores.h"

#include "auth_controller.h"
#include "reward_controller.h"
#include "todo_controller.h"
#include "todo_template_controller.h"
#include "protocol/task_server_client.h"
#include "sync/outbox.h"

#include <QPointer>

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
    if (services.userData && services.sync && services.server) {
        peers.outbox = new Outbox(services, peers, owner);
        QPointer<Outbox> outbox = peers.outbox;
        services.server->setOutcomeHandler([outbox](bool reached) {
            if (outbox)
                outbox->reportOutcome(reached);
        });
        QObject::connect(peers.outbox, &Outbox::idAssigned, peers.todos, &TodoController::adoptServerId);
        // Local ids are never given twice, so each store finds only its own.
        QObject::connect(peers.outbox, &Outbox::idAssigned, peers.templates, &TodoTemplateController::adoptServerId);
    }
    // The owner's last child: deleted after the stores that read it.
    set->setParent(owner);
    QObject::connect(peers.rewards, &RewardController::balanceReturned, peers.todos, &TodoController::setPoints);
    peers.auth->start();
    return peers;
}

} // namespace quillmere
