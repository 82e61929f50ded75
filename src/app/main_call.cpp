#include "app/main_call.h"

#include "app/error_log.h"

namespace quorvel::app {

MainCall::MainCall(platform::Application& application, std::function<void()> fn)
    : m_application(application), m_shared(std::make_shared<Shared>()) {
    m_shared->fn = std::move(fn);
}

MainCall::~MainCall() {
    m_shared->alive = false;
}

void MainCall::request() {
    if (m_shared->pending.exchange(true)) return;
    m_application.post([shared = m_shared] {
        // Cleared first: an ask that comes while fn runs gets a run of its own.
        shared->pending = false;
        if (!shared->alive) return;
        try {
            shared->fn();
        } catch (...) {
            log_error(describe_failure(std::current_exception(), "a main-thread call"));
        }
    });
}

}  // namespace quorvel::app
