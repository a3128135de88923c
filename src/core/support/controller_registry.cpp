/*
 * Builds one process-wide registry on first use and returns it thereafter.
 */
#include "controller_registry.h"

namespace quillmere {

ControllerRegistry &ControllerRegistry::instance() {
    static ControllerRegistry registry;
    return registry;
}

} // namespace quillmere
