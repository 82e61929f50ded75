#pragma once
#include <pthread.h>

#include <exception>
#include <functional>
#include <stdexcept>

namespace quorvel::testing {

// Runs fn to its end on a thread whose stack is only `bytes` long, and passes on what it
// throws: a rule whose stack grows with its input crashes here on a long text instead of
// passing by luck on the main thread's 8 MiB.
inline void run_on_small_stack(const std::function<void()>& fn, size_t bytes = 512 * 1024) {
    struct Job {
        const std::function<void()>* fn;
        std::exception_ptr failure;
    } job{&fn, nullptr};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            auto* j = static_cast<Job*>(p);
            try {
                (*j->fn)();
            } catch (...) {
                j->failure = std::current_exception();
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) throw std::runtime_error("cannot start a thread");
    pthread_join(thread, nullptr);
    if (job.failure) std::rethrow_exception(job.failure);
}

}  // namespace quorvel::testing
