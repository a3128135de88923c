#include "app_view_model.h"

#include "app_services.h"
#include "support/console.h"

namespace quillmere {

void AppViewModel::classBegin() {
    AppServices *app = AppServices::of(this);
    if (!app) {
        // A screen without its services would do nothing at every press; say why at once.
        console(QStringLiteral("No application root is attached to the QML engine of ") +
                QLatin1String(metaObject()->className()));
        return;
    }
    attach(app->screens());
}

} // namespace quillmere
