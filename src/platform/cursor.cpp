/*
 * Keeps the cursor stack in a function-local static, made on first use, and reports the resulting
 * top to one observer after each push, pop or reset.
 */
#include "platform/cursor.h"

#include <vector>

namespace quorvel::platform {

namespace {
std::vector<CursorKind>& stack() {
    static std::vector<CursorKind> s;
    return s;
}
std::function<void(CursorKind)>& observer() {
    static std::function<void(CursorKind)> fn;
    return fn;
}
void notify() {
    if (observer()) observer()(Cursor::current());
}
}  // namespace

void Cursor::push() const {
    stack().push_back(m_kind);
    notify();
}

void Cursor::pop() {
    // Returns before notify, so the observer is not called for a pop that changes nothing.
    if (stack().empty()) return;
    stack().pop_back();
    notify();
}

CursorKind Cursor::current() {
    return stack().empty() ? CursorKind::Arrow : stack().back();
}
std::size_t Cursor::depth() {
    return stack().size();
}

void Cursor::reset() {
    stack().clear();
    notify();
}

void Cursor::set_observer(std::function<void(CursorKind)> fn) {
    observer() = std::move(fn);
}

}  // namespace quorvel::platform
