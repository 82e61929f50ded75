#include "platform/backend.h"

#include <stdexcept>

namespace quorvel::platform {

namespace {
std::unique_ptr<Backend>& slot() {
    static std::unique_ptr<Backend> b;
    return b;
}
}  // namespace

void install_backend(std::unique_ptr<Backend> backend) { slot() = std::move(backend); }
void uninstall_backend() { slot().reset(); }
bool has_backend() { return slot() != nullptr; }

Backend& backend() {
    if (!slot()) throw std::logic_error("no platform backend installed");
    return *slot();
}

Application* current_application() { return slot() ? &slot()->application() : nullptr; }

}  // namespace quorvel::platform
