// The wake from suspend, through a real message bus standing in for the system bus, with a
// test connection playing logind.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/resume_watch.h"
#include "support/process.h"

namespace quorvel::platform {
namespace {

using namespace std::chrono_literals;

class ResumeWatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A bus daemon of our own with the permissive session rules: it forks, prints its
        // address and its process id, and lives until the test ends it.
        auto r = support::run_program(
            {"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"}, 20s);
        if (r.exit_code != 0) GTEST_SKIP() << "no dbus-daemon: " << r.err;
        size_t nl = r.out.find('\n');
        address = r.out.substr(0, nl);
        daemon = std::atoi(r.out.c_str() + nl + 1);
        ASSERT_GT(daemon, 0) << r.out;
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        if (daemon > 0) ::kill(daemon, SIGTERM);
    }
    // A connection to the bus that may take a name and send signals.
    GDBusConnection* connect() {
        GError* error = nullptr;
        GDBusConnection* c = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        EXPECT_TRUE(c) << (error ? error->message : "");
        if (error) g_error_free(error);
        return c;
    }
    static void emit(GDBusConnection* c, bool going_to_sleep) {
        g_dbus_connection_emit_signal(c, nullptr, "/org/freedesktop/login1",
                                      "org.freedesktop.login1.Manager", "PrepareForSleep",
                                      g_variant_new("(b)", going_to_sleep), nullptr);
        g_dbus_connection_flush_sync(c, nullptr, nullptr);
    }
    static void own(GDBusConnection* c, const char* name) {
        GVariant* reply = g_dbus_connection_call_sync(
            c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", name, 0u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        ASSERT_TRUE(reply);
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        ASSERT_EQ(result, 1u);  // the primary owner
    }

    std::string address;
    pid_t daemon = 0;
};

TEST_F(ResumeWatchTest, OnlyLogindsWakeCounts) {
    std::atomic<int> resumed{0};
    ResumeWatch watch([&] { ++resumed; });
    ASSERT_TRUE(watch.listening());
    auto wait_for = [&](int n) {
        for (int i = 0; i < 250 && resumed < n; ++i) std::this_thread::sleep_for(20ms);
        return resumed.load();
    };

    GDBusConnection* impostor = connect();
    GDBusConnection* logind = connect();
    ASSERT_TRUE(impostor && logind);
    own(logind, "org.freedesktop.login1");
    emit(impostor, false);  // any other program may send the same signal: not logind's
    emit(logind, true);     // going to sleep: nothing yet
    emit(logind, false);
    EXPECT_EQ(wait_for(1), 1);
    emit(logind, false);
    EXPECT_EQ(wait_for(2), 2);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(resumed, 2);
    g_object_unref(impostor);
    g_object_unref(logind);
}

TEST(ResumeWatchWithoutBus, NeverCallsAndEndsAtOnce) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quorvel-test-bus", 1);
    {
        ResumeWatch watch([] { FAIL() << "no bus, no wake"; });
        EXPECT_FALSE(watch.listening());
    }
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
}  // namespace quorvel::platform
