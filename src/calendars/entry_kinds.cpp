#include "calendars/entry_kinds.h"

#include <deque>

namespace quorvel::calendars {

namespace {
// A deque: registering one more kind moves none of those handed out.
std::deque<EntryKind>& registered() {
    static std::deque<EntryKind> all;
    return all;
}
}  // namespace

EntryKindRegistration::EntryKindRegistration(EntryKind kind) {
    registered().push_back(std::move(kind));
}

const EntryKind* entry_kind(std::string_view kind) {
    for (const auto& k : registered())
        if (k.kind == kind) return &k;
    return nullptr;
}

}  // namespace quorvel::calendars
