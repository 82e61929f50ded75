/*
 * Keeps the process's one installed backend and an optional application override that takes
 * precedence over the backend's own application.
 */
#include "platform/backend.h"

#include <stdexcept>

namespace quorvel::platform {

namespace {
std::unique_ptr<Backend>& slot() {
    static std::unique_ptr<Backend> b;
    return b;
}
Application*& scoped() {
    static Application* app = nullptr;
    return app;
}
}  // namespace

void install_backend(std::unique_ptr<Backend> backend) {
    slot() = std::move(backend);
}
void uninstall_backend() {
    slot().reset();
}
bool has_backend() {
    return slot() != nullptr;
}

Backend& backend() {
    if (!slot()) throw std::logic_error("no platform backend installed");
    return *slot();
}

Application* current_application() {
    if (scoped()) return scoped();
    return slot() ? &slot()->application() : nullptr;
}

// Remembers the override it replaces, so scopes can nest; they must end in reverse order for the
// right one to return.
ApplicationScope::ApplicationScope(Application& app) : m_previous(scoped()) {
    scoped() = &app;
}
ApplicationScope::~ApplicationScope() {
    scoped() = m_previous;
}

}  // namespace quorvel::platform
