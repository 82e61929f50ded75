#include "calendar_data/meeting_link.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <stdexcept>

namespace quorvel::calendar_data {

namespace {

// Hosts as the services write them in meeting links; Zoom and Webex meet under any
// sub-host of their domain (us02web.zoom.us, acme.webex.com), never the bare domain.
constexpr const char* PATTERN =
    R"(https?://(?:meet\.google\.com|teams\.microsoft\.com|[\p{L}\p{N}_.\-]+\.zoom\.us)"
    R"(|[\p{L}\p{N}_.\-]+\.webex\.com|meet\.lync\.com)/[^\s<>"']+)";

struct CodeFree {
    void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct DataFree {
    void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};

const pcre2_code* compiled() {
    static const std::unique_ptr<pcre2_code, CodeFree> code = [] {
        int err = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(PATTERN), PCRE2_ZERO_TERMINATED,
                                      PCRE2_UTF | PCRE2_UCP | PCRE2_CASELESS | PCRE2_MATCH_INVALID_UTF,
                                      &err, &offset, nullptr);
        if (!c) throw std::logic_error("meeting-link pattern does not compile");
        pcre2_jit_compile(c, PCRE2_JIT_COMPLETE);  // falls back to the interpreter when absent
        return std::unique_ptr<pcre2_code, CodeFree>(c);
    }();
    return code.get();
}

}  // namespace

std::optional<std::string> find_meeting_link(std::string_view text) {
    const pcre2_code* code = compiled();
    std::unique_ptr<pcre2_match_data, DataFree> md(pcre2_match_data_create_from_pattern(code, nullptr));
    int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, md.get(), nullptr);
    if (rc < 0) return std::nullopt;
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
    return std::string(text.substr(ov[0], ov[1] - ov[0]));
}

bool has_meeting_link(std::string_view text) { return find_meeting_link(text).has_value(); }

}  // namespace quorvel::calendar_data
