#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "fake_google.h"
#include "google_auth/google_auth.h"
#include "support/clock.h"
#include "support/settings.h"
#include "temp_home.h"

namespace quorvel::google_auth {

using testing::FakeBrowser;
using testing::FakeGoogle;
using testing::TempHome;

// A temporary HOME, the fake Google with the account ann@example.com, and settings that
// point at it with example.com as the allowed domain.
class GoogleTest : public ::testing::Test {
  protected:
    static constexpr const char* ANN = "ann@example.com";
    static constexpr const char* DOMAIN = "example.com";

    void SetUp() override {
        google.use_in_settings(DOMAIN);
        google.add_account(ANN);
    }
    void TearDown() override {
        support::reset_settings();
        support::reset_clock();
    }

    bool store_exists() const { return std::filesystem::exists(token_file()); }
    std::string store_text() const { return home.read_app_file("google_tokens.json"); }
    unsigned store_mode() const {
        struct stat st {};
        ::stat(token_file().c_str(), &st);
        return st.st_mode & 0777;
    }
    // A signed-in account as the store keeps it, with a live grant at the fake.
    FakeGoogle::Grant seed(const std::string& account, double expires_at) {
        auto g = google.grant(account);
        TokenStore store = load_tokens();
        store[account] = TokenEntry::make(g.access_token, g.refresh_token, expires_at);
        save_tokens(store);
        return g;
    }
    // Fixes the clock at a whole second and returns it in seconds.
    double fix_now() {
        auto t = std::chrono::time_point_cast<support::Micros>(
            std::chrono::sys_seconds(std::chrono::seconds(1714550400)));
        support::fix_clock(t);
        return 1714550400.0;
    }

    TempHome home;
    FakeGoogle google;
};

}  // namespace quorvel::google_auth
