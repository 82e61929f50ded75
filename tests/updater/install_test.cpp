/*
 * Tests the updater from the download to the relaunch, with a local host serving the images and
 * fake system tools recording their calls. Most tests build an image, publish it, run the install
 * and then compare four traces: the progress texts, the log entries, the recorded tool calls and
 * the files left behind. The order under test is download, mount, verify, replace, detach,
 * relaunch; a failure must stop the later steps yet still undo the earlier ones. The Download
 * tests at the end call the download step directly, where errors are thrown instead of turned into
 * a false result.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "fakes/temp_home.h"
#include "fakes/update_host.h"
#include "log_entries.h"
#include "support/http.h"
#include "support/settings.h"
#include "support/text.h"
#include "updater/updater.h"

namespace quorvel::updater {
namespace {

namespace fs = std::filesystem;
using testing::FakeInstaller;
using testing::Served;
using testing::TempHome;
using testing::UpdateHost;

// Progress texts end in the single ellipsis character, not in three dots.
const std::string E = "\u2026";
const std::string TEAM = "QRVL123456";
constexpr size_t MiB = 1048576;

// A file that cannot be opened reads as an empty string, so a missing install shows up as a failed
// comparison and not as an exception.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Fixture for tests of the whole install. Settings are shared by the process, so SetUp points them
// at this test's host before anything runs; a test that needs another tool or path changes them
// afterwards.
class Install : public ::testing::Test {
  protected:
    void SetUp() override {
        support::mutable_settings().version = "2.50";
        support::mutable_settings().update_feed = host.feed_url();
    }

    // An image whose top level holds a bundle signed by team ("" unsigned; nullopt: no bundle).
    std::string image(const std::optional<std::string>& team = TEAM,
                      const std::string& marker = "new") {
        // A fresh number for the folder keeps images built in the same test apart.
        fs::path top = fakes.root() / ("image" + std::to_string(++images));
        fs::create_directories(top);
        // With no bundle this file is the image's sole content, so such an image still mounts and
        // fails later, at the search for the app.
        std::ofstream(top / ".VolumeIcon.icns") << "icon";
        if (team) testing::make_bundle(top, *team, marker);
        return testing::make_image(top);
    }
    UpdateInfo publish(const std::string& version, Served what) {
        // The path comes from the counter and not from the version, so a version with slashes or
        // quotes still gets a plain address.
        std::string path = "/downloads/Quorvel-" + std::to_string(++images) + ".dmg";
        host.serve(path, std::move(what));
        return UpdateInfo{version, host.url(path), ""};
    }
    UpdateInfo publish(const std::string& version, std::string body) {
        Served s;
        s.body = std::move(body);
        return publish(version, std::move(s));
    }
    // A copy installed earlier, owned by the current user.
    void install_old() { testing::make_bundle(fakes.install_path().parent_path(), TEAM, "old"); }
    // The marker given to make_bundle is the content of the bundle's executable, so reading it
    // back tells which copy is in place: "old", "new" or, with none installed, an empty string.
    std::string installed_marker() {
        return read_all(fakes.install_path() / "Contents" / "MacOS" / "Quorvel");
    }

    // Collects the relaunch command instead of starting it. Both lists grow over several runs in
    // one test; clear progress between runs if its exact content matters.
    bool run(const UpdateInfo& info) {
        return download_and_install(
            info, [this](const std::string& t) { progress.push_back(t); },
            [this](const std::vector<std::string>& argv) { relaunches.push_back(argv); });
    }
    // Clean-up: nothing left in the temporary folder (image file, mount point).
    void expect_cleaned_up() { EXPECT_EQ(fakes.tmp_entries(), std::vector<std::string>{}); }
    // The image file as hdiutil was given it: in a folder of its own in the temporary folder.
    std::string dmg() {
        // A recorded call is one line with tabs between the arguments: in "hdiutil, attach, path,
        // -nobrowse" the path lies between the second and third tab. at(0) throws if hdiutil was
        // never called, so use this only after a run that got as far as mounting.
        auto attach = fakes.calls_of("hdiutil").at(0);
        size_t from = attach.find('\t', attach.find('\t') + 1) + 1;
        std::string path = attach.substr(from, attach.find('\t', from) - from);
        EXPECT_EQ(fs::path(path).parent_path().parent_path(), fakes.tmp_dir()) << path;
        EXPECT_TRUE(
            fs::path(path).parent_path().filename().string().starts_with("quorvel_download_"))
            << path;
        return path;
    }

    TempHome home;
    FakeInstaller fakes{TEAM};
    UpdateHost host;
    // Shared by image folders and download paths; it has to keep rising within a test, or a later
    // image would replace an earlier one.
    int images = 0;
    std::vector<std::string> progress;
    std::vector<std::vector<std::string>> relaunches;
};

TEST_F(Install, UserOwnedCopyIsReplacedSilentlyAndTheRelaunchArranged) {
    install_old();
    std::string body = image();
    UpdateInfo info = publish("2.51", body);
    ASSERT_TRUE(run(info));

    EXPECT_EQ(installed_marker(), "new");
    // The body is smaller than one reporting step, so 100% is the only percentage.
    EXPECT_EQ(progress,
              (std::vector<std::string>{"Downloading update" + E,
                                        "Downloading update" + E + " 100%", "Verifying" + E,
                                        "Installing" + E, "Update installed. Relaunching" + E}));
    auto msgs = log_messages();
    ASSERT_EQ(msgs.size(), 7u);
    EXPECT_EQ(msgs[0], "=== update to v2.51 from " + info.url + " ===");
    EXPECT_EQ(msgs[1], "downloaded " + std::to_string(body.size()) + " bytes -> " + dmg());
    EXPECT_EQ(msgs[2], "hdiutil attach rc=0 err=");
    // The mount point is the last argument of the attach call, hence the search for the last tab.
    std::string mp =
        fakes.calls_of("hdiutil").at(0).substr(fakes.calls_of("hdiutil").at(0).rfind('\t') + 1);
    // The tools' output is logged with its line break, so one entry may span two lines of the
    // file.
    EXPECT_EQ(msgs[3], "verify: team_ok=True gate_rc=0 gate_ok=True gate_out=" + mp +
                           "/Quorvel.app: accepted\nsource=Notarized Developer ID");
    EXPECT_EQ(msgs[4], "app_in_dmg exists=True verified=True");
    EXPECT_EQ(msgs[5], "installed silently (user-owned)");
    EXPECT_EQ(msgs[6], "install ok; relaunching");

    // Every tool with its argument vector; the image detached after the install.
    EXPECT_TRUE(fs::path(mp).filename().string().starts_with("quorvel_update_"));
    EXPECT_EQ(fs::path(mp).parent_path(), fakes.tmp_dir());
    // The order matters as much as the arguments: both checks look at the mounted app, and the
    // detach may come only after the copy has been made.
    auto calls = fakes.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], "hdiutil\tattach\t" + dmg() + "\t-nobrowse\t-quiet\t-mountpoint\t" + mp);
    EXPECT_EQ(calls[1], "codesign\t-dv\t--verbose=4\t" + mp + "/Quorvel.app");
    EXPECT_EQ(calls[2], "spctl\t-a\t-t\texec\t-vv\t" + mp + "/Quorvel.app");
    EXPECT_EQ(calls[3], "hdiutil\tdetach\t" + mp + "\t-quiet");
    EXPECT_TRUE(fakes.calls_of("osascript").empty());
    ASSERT_EQ(relaunches.size(), 1u);
    // This install path needs no quoting, so it stands bare in the shell command.
    EXPECT_EQ(relaunches[0], (std::vector<std::string>{"/bin/sh", "-c",
                                                       "sleep 2; " + support::settings().open +
                                                           " " + fakes.install_path().string()}));
    expect_cleaned_up();
}

TEST_F(Install, FromTheFeedToTheRelaunchTheLogHoldsThePartsEntriesInOrder) {
    install_old();
    std::string body = image();
    Served s;
    s.body = body;
    host.serve("/downloads/Quorvel-2.51.dmg", s);
    host.set_feed(R"({"version": "2.51", "url": ")" + host.url("/downloads/Quorvel-2.51.dmg") +
                  R"(", "notes": "Faster."})");
    // The check writes one entry of its own ahead of the seven of a silent install, which makes
    // eight.
    auto info = check_for_update();
    ASSERT_TRUE(info);
    ASSERT_TRUE(run(*info));
    auto msgs = log_messages();
    ASSERT_EQ(msgs.size(), 8u);
    EXPECT_EQ(msgs[0], "check: local=2.50 ((2, 50)) remote=2.51 ((2, 51))");
    EXPECT_EQ(msgs[1],
              "=== update to v2.51 from " + host.url("/downloads/Quorvel-2.51.dmg") + " ===");
    EXPECT_EQ(msgs[2], "downloaded " + std::to_string(body.size()) + " bytes -> " + dmg());
    EXPECT_EQ(msgs[3], "hdiutil attach rc=0 err=");
    EXPECT_TRUE(msgs[4].starts_with("verify: team_ok=True gate_rc=0 gate_ok=True gate_out="))
        << msgs[4];
    EXPECT_EQ(msgs[5], "app_in_dmg exists=True verified=True");
    EXPECT_EQ(msgs[6], "installed silently (user-owned)");
    EXPECT_EQ(msgs[7], "install ok; relaunching");
    EXPECT_EQ(installed_marker(), "new");
    expect_cleaned_up();
}

TEST_F(Install, ThreeMiBWithLengthReportsThirds) {
    UpdateInfo info = publish("2.51", std::string(3 * MiB, 'x'));  // not an image: fails to mount
    EXPECT_FALSE(run(info));
    // One text per MiB received, rounded down: 2 of 3 MiB is 66.7 and shows as 66. "Verifying"
    // comes before the mount, so it appears even for a file that is no image.
    EXPECT_EQ(progress, (std::vector<std::string>{
                            "Downloading update" + E, "Downloading update" + E + " 33%",
                            "Downloading update" + E + " 66%", "Downloading update" + E + " 100%",
                            "Verifying" + E, "Update failed to mount."}));
    expect_cleaned_up();
}

TEST_F(Install, WithoutLengthNoPercents) {
    Served s;
    s.body = std::string(3 * MiB, 'x');
    // Without an announced length there is no total to divide by, so the percentages are left out;
    // the log still gives the bytes that arrived.
    s.announce_length = false;
    EXPECT_FALSE(run(publish("2.51", s)));
    EXPECT_EQ(progress, (std::vector<std::string>{"Downloading update" + E, "Verifying" + E,
                                                  "Update failed to mount."}));
    auto msgs = log_messages();
    ASSERT_GE(msgs.size(), 2u);
    EXPECT_EQ(msgs[1], "downloaded 3145728 bytes -> " + dmg());
}

TEST_F(Install, ImageFileNameKeepsSafeCharactersOnly) {
    // The slashes are dropped and the dots kept, so "2.51/../x" becomes "2.51..x", a plain file
    // name that cannot lead out of its folder. The log keeps the version as published.
    UpdateInfo info = publish("2.51/../x", image());
    EXPECT_TRUE(run(info));  // no installed copy: through the administrator prompt
    std::string path = dmg();
    EXPECT_EQ(fs::path(path).filename(), "Quorvel_2.51..x.dmg");
    auto msgs = log_messages();
    ASSERT_GE(msgs.size(), 2u);
    EXPECT_EQ(msgs[0], "=== update to v2.51/../x from " + info.url + " ===");
    EXPECT_TRUE(msgs[1].ends_with(" bytes -> " + path)) << msgs[1];
    EXPECT_TRUE(fakes.calls_of("hdiutil").at(0).starts_with("hdiutil\tattach\t" + path + "\t"));
    expect_cleaned_up();
}

TEST_F(Install, MountFailureDetachesNothingAndDeletesTheImage) {
    // The variable makes the fake attach fail with this text, which must reach the log behind
    // hdiutil's own prefix.
    fakes.set_env("FAKE_HDIUTIL_FAIL", "no mountable file systems");
    EXPECT_FALSE(run(publish("2.51", image())));
    EXPECT_EQ(progress.back(), "Update failed to mount.");
    auto msgs = log_messages();
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(msgs[2],
              "hdiutil attach rc=1 err=hdiutil: attach failed - no mountable file systems");
    // A detach here would name a mount point where nothing was mounted.
    EXPECT_EQ(fakes.calls_of("hdiutil").size(), 1u);  // attach only
    EXPECT_TRUE(fakes.calls_of("codesign").empty());
    expect_cleaned_up();
}

TEST_F(Install, TruncatedImageFailsToMount) {
    std::string body = image();
    Served s;
    s.body = body;
    // With no announced length the download cannot notice that half is missing, so the mount is
    // the step that finds out.
    s.announce_length = false;
    s.body.resize(body.size() / 2);
    EXPECT_FALSE(run(publish("2.51", s)));
    EXPECT_EQ(progress.back(), "Update failed to mount.");
    expect_cleaned_up();
}

TEST_F(Install, MissingBundleIsRejectedWithoutRunningTheTools) {
    EXPECT_FALSE(run(publish("2.51", image(std::nullopt))));
    EXPECT_EQ(progress.back(), "Update rejected: signature/notarization check failed.");
    auto msgs = log_messages();
    EXPECT_EQ(msgs.back(), "app_in_dmg exists=False verified=False");
    EXPECT_TRUE(fakes.calls_of("codesign").empty());
    EXPECT_TRUE(fakes.calls_of("spctl").empty());
    // Attach and detach: the mount had worked, so it has to be undone although the update is
    // refused.
    ASSERT_EQ(fakes.calls_of("hdiutil").size(), 2u);
    EXPECT_TRUE(fakes.calls_of("hdiutil")[1].starts_with("hdiutil\tdetach\t"));
    expect_cleaned_up();
}

TEST_F(Install, AnotherTeamIsRejectedEvenWhenTheAssessmentAccepts) {
    install_old();
    EXPECT_FALSE(run(publish("2.51", image("OTHER12345"))));
    EXPECT_EQ(progress.back(), "Update rejected: signature/notarization check failed.");
    auto msgs = log_messages();
    // Five entries: the run ends at the verdict, before any line about installing.
    ASSERT_EQ(msgs.size(), 5u);
    EXPECT_TRUE(msgs[3].starts_with("verify: team_ok=False gate_rc=0 gate_ok=True gate_out="))
        << msgs[3];
    EXPECT_EQ(msgs[4], "app_in_dmg exists=True verified=False");
    // The old copy is intact because verification comes before the removal of anything installed.
    EXPECT_EQ(installed_marker(), "old");
    EXPECT_EQ(fakes.calls_of("spctl").size(), 1u);  // both tools always run
    expect_cleaned_up();
}

TEST_F(Install, AssessmentRefusalRejects) {
    // The right team is not enough: the signature is the expected one here, and the refusal of the
    // assessment alone makes the verdict false.
    fakes.set_env("FAKE_SPCTL_STATUS", "3");
    fakes.set_env("FAKE_SPCTL_OUTPUT", "Quorvel.app: rejected\nsource=Unnotarized Developer ID");
    EXPECT_FALSE(run(publish("2.51", image())));
    EXPECT_EQ(progress.back(), "Update rejected: signature/notarization check failed.");
    auto msgs = log_messages();
    EXPECT_EQ(msgs[3],
              "verify: team_ok=True gate_rc=3 gate_ok=False gate_out=Quorvel.app: rejected\n"
              "source=Unnotarized Developer ID");
    EXPECT_EQ(msgs[4], "app_in_dmg exists=True verified=False");
    expect_cleaned_up();
}

// A bundle names its own executable and signing identifier, and codesign repeats them in
// its report: names made to look like the expected team's line are another team's still.
TEST_F(Install, CraftedNamesInTheReportAreNoTeam) {
    // One of the two names is set per case; the empty one is left without a crafted text.
    struct Case {
        std::string executable, identifier;
    };
    // The first two cases put the expected text in the middle of a line. The others break the line
    // so that it stands on a line of its own, beside the one for the bundle's real team; two team
    // lines count as none.
    const Case crafted[] = {
        {"QuorvelTeamIdentifier=" + TEAM, ""}, {"", "com.evil.TeamIdentifier=" + TEAM},
        {"x\nTeamIdentifier=" + TEAM, ""},  // a forged line of its own
        {"", "x\nTeamIdentifier=" + TEAM},     {"x\r\nTeamIdentifier=" + TEAM + "\r", ""},
    };
    install_old();
    for (const auto& c : crafted) {
        SCOPED_TRACE(c.executable + c.identifier);
        fs::path top = fakes.root() / ("crafted" + std::to_string(++images));
        testing::make_bundle(top, "OTHER12345", "evil", {c.executable, c.identifier});
        progress.clear();
        EXPECT_FALSE(run(publish("2.51", testing::make_image(top))));
        EXPECT_EQ(progress.back(), "Update rejected: signature/notarization check failed.");
        // The log grows over the loop, so entries are counted from the end: the last is the
        // app_in_dmg verdict and the one before it is the verify line.
        EXPECT_TRUE(log_messages().end()[-2].starts_with("verify: team_ok=False gate_rc=0"))
            << log_messages().end()[-2];
        EXPECT_EQ(installed_marker(), "old");
    }
    EXPECT_TRUE(fakes.calls_of("osascript").empty());
    // The genuine bundle, with names of its own that hold no report line, is installed.
    fs::path top = fakes.root() / "genuine";
    // An equals sign in a name is harmless by itself; refusing such names outright would block
    // honest bundles.
    testing::make_bundle(top, TEAM, "new", {"Quorvel Helper=2", "com.quorvel.app=x"});
    progress.clear();
    EXPECT_TRUE(run(publish("2.51", testing::make_image(top))));
    EXPECT_EQ(installed_marker(), "new");
    expect_cleaned_up();
}

// signing_team reads the codesign report line by line. A team counts only if exactly one line
// starts with "TeamIdentifier=", in that letter case and with nothing before it.
TEST(SigningTeam, OnlyOneExactTeamIdentifierLineNamesATeam) {
    struct Case {
        std::string report;
        std::optional<std::string> team;
    };
    // The value is returned untouched apart from a line ending of CR LF. "not set", an empty value
    // and a trailing space therefore come back as they are, and the caller must compare the whole
    // text. The same team named twice is refused like two different ones.
    const Case cases[] = {
        {"Identifier=a\nTeamIdentifier=QRVL123456\n", "QRVL123456"},
        {"TeamIdentifier=QRVL123456", "QRVL123456"},
        {"TeamIdentifier=QRVL123456\r\nSealed Resources=none\r\n", "QRVL123456"},
        {"TeamIdentifier=not set\n", "not set"},
        {"TeamIdentifier=\n", ""},
        {"TeamIdentifier=QRVL123456 \n", "QRVL123456 "},
        {"Executable=/a/TeamIdentifier=QRVL123456\n", std::nullopt},
        {"Executable=/a/x\nTeamIdentifier=QRVL123456\nTeamIdentifier=OTHER12345\n", std::nullopt},
        {"TeamIdentifier=QRVL123456\nTeamIdentifier=QRVL123456\n", std::nullopt},
        {" TeamIdentifier=QRVL123456\n", std::nullopt},
        {"teamidentifier=QRVL123456\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(signing_team(c.report), c.team) << c.report;
}

TEST_F(Install, VerificationMatrix) {
    fs::path top = fakes.root() / "bundles";
    testing::make_bundle(top / "ours", TEAM);
    // Begins with the right team and has one character more, so comparing prefixes would let it
    // through.
    testing::make_bundle(top / "longer", TEAM + "7");
    testing::make_bundle(top / "unsigned", "");
    auto verify = [&](const char* which) { return verify_app(top / which / "Quorvel.app"); };
    EXPECT_TRUE(verify("ours"));
    EXPECT_FALSE(verify("longer"));
    EXPECT_FALSE(verify("unsigned"));
    // The assessment needs two things at once: status 0 and the word "accepted" in the output. The
    // next lines take one away at a time.
    fakes.set_env("FAKE_SPCTL_OUTPUT", "X: ACCEPTED");
    EXPECT_TRUE(verify("ours"));  // any letter case
    fakes.set_env("FAKE_SPCTL_OUTPUT", "X: source=Developer ID");
    EXPECT_FALSE(verify("ours"));  // status 0 without "accepted"
    fakes.set_env("FAKE_SPCTL_OUTPUT", "X: accepted");
    fakes.set_env("FAKE_SPCTL_STATUS", "1");
    EXPECT_FALSE(verify("ours"));  // "accepted" with a failing status
    // A tool that cannot be started: logged, false, never raised.
    support::mutable_settings().codesign = (fakes.root() / "no-such-codesign").string();
    EXPECT_FALSE(verify("ours"));
    EXPECT_TRUE(log_messages().back().starts_with("verify EXCEPTION:\n"));
    // A build without a team accepts no signature.
    support::mutable_settings().codesign = (testing::fake_tools_dir() / "codesign").string();
    support::mutable_settings().expected_team_id = "";
    // The output already says "accepted" again and the status is now 0, so the empty expected team
    // is the one reason left for a refusal.
    fakes.set_env("FAKE_SPCTL_STATUS", "0");
    EXPECT_FALSE(verify("ours"));
}

// With no copy in place there is no owner to go by, so the install takes the prompt's path.
TEST_F(Install, NoInstalledCopyGoesThroughTheAdministratorPrompt) {
    // A version text with a quote and a backslash, shown in the prompt exactly as published.
    const std::string version = "2.51 \"final\" \\o/ it's";
    UpdateInfo info = publish(version, image());
    ASSERT_TRUE(run(info));
    EXPECT_EQ(installed_marker(), "new");
    // The version passes through several layers of quoting on its way to the prompt; a layer
    // missed or applied twice would change the quote, the backslash or the apostrophe here.
    EXPECT_EQ(read_all(fakes.prompt_file()),
              "Quorvel is installing update " + version +
                  ". This replaces Quorvel in your Applications folder "
                  "(you won't be asked again for future updates).");
    auto msgs = log_messages();
    ASSERT_EQ(msgs.size(), 7u);
    // Stands where a silent install logs "installed silently (user-owned)"; the entries around it
    // are the same.
    EXPECT_EQ(msgs[5], "admin install rc=0 err=");
    EXPECT_EQ(msgs[6], "install ok; relaunching");
    struct stat st {};
    ASSERT_EQ(::stat(fakes.install_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::getuid());  // the next update is silent
    EXPECT_EQ(progress.back(), "Update installed. Relaunching" + E);
    expect_cleaned_up();
}

TEST_F(Install, CopyOwnedByAnotherUserGoesThroughThePromptAndBecomesTheUsers) {
    if (::getuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    install_old();
    // Changes the owner of the bundle's top folder alone, which is enough to rule out the silent
    // way.
    ASSERT_EQ(::lchown(fakes.install_path().c_str(), 12345, 12345), 0);
    ASSERT_TRUE(run(publish("2.51", image())));
    EXPECT_EQ(installed_marker(), "new");
    EXPECT_EQ(fakes.calls_of("osascript").size(), 1u);
    struct stat st {};
    ASSERT_EQ(::stat(fakes.install_path().c_str(), &st), 0);
    // The test runs as root at this point, so the user the copy ends up with has id 0.
    EXPECT_EQ(st.st_uid, 0u);
}

TEST_F(Install, CancelledPromptReportsInstallFailed) {
    fakes.set_env("FAKE_OSASCRIPT_REFUSE", "1");
    EXPECT_FALSE(run(publish("2.51", image())));
    // "Installing" is shown before the prompt opens, so it stays in the list even when the user
    // cancels.
    EXPECT_EQ(progress, (std::vector<std::string>{
                            "Downloading update" + E, "Downloading update" + E + " 100%",
                            "Verifying" + E, "Installing" + E, "Install failed."}));
    auto msgs = log_messages();
    EXPECT_EQ(msgs.back(), "admin install rc=1 err=0:172: execution error: User canceled. (-128)");
    // A cancelled prompt must leave no half-made copy, arrange no relaunch and still detach the
    // image.
    EXPECT_FALSE(fs::exists(fakes.install_path()));
    EXPECT_TRUE(relaunches.empty());
    EXPECT_TRUE(fakes.calls_of("hdiutil").back().starts_with("hdiutil\tdetach\t"));
    expect_cleaned_up();
}

TEST_F(Install, FailedSilentReplacementFallsBackToTheAdministrator) {
    install_old();
    // Swaps in the fake rm, which fails while the marker file asks for it. It fails once, so the
    // silent replacement breaks and the way through the prompt can still succeed.
    support::mutable_settings().rm = (testing::fake_tools_dir() / "rm").string();
    fs::path once = fakes.root() / "rm-fails-once";
    std::ofstream(once) << "";
    fakes.set_env("FAKE_RM_FAIL_ONCE", once.string());
    ASSERT_TRUE(run(publish("2.51", image())));
    auto msgs = log_messages();
    // One more than a plain install: the failed silent attempt is logged, then the administrator's
    // result.
    ASSERT_EQ(msgs.size(), 8u);
    EXPECT_EQ(msgs[5], "silent install failed (command " + support::settings().rm + " -rf " +
                           fakes.install_path().string() +
                           " exited with status 1); falling back to admin");
    EXPECT_EQ(msgs[6], "admin install rc=0 err=");
    EXPECT_EQ(installed_marker(), "new");
}

TEST_F(Install, NotFoundIsAnUpdateError) {
    UpdateInfo info{"2.51", host.url("/downloads/missing.dmg"), ""};
    EXPECT_FALSE(run(info));
    // The error comes with the reply's status, before any bytes are counted, so no percentage
    // stands between the two texts.
    EXPECT_EQ(progress, (std::vector<std::string>{"Downloading update" + E,
                                                  "Update error: HTTP Error 404: Not Found"}));
    auto msgs = log_messages();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_TRUE(msgs[1].starts_with("EXCEPTION:\n")) << msgs[1];
    EXPECT_NE(msgs[1].find("HTTPError: HTTP Error 404: Not Found"), std::string::npos) << msgs[1];
    EXPECT_TRUE(fakes.calls().empty());
    expect_cleaned_up();
}

TEST_F(Install, CutOffDownloadDeletesThePartialFile) {
    Served s;
    s.body = std::string(3 * MiB, 'x');
    // The cut falls 4096 bytes into the second MiB, so one third has been reported and the next
    // never is.
    s.cut_at = MiB + 4096;
    EXPECT_FALSE(run(publish("2.51", s)));
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_EQ(progress[1], "Downloading update" + E + " 33%");
    EXPECT_TRUE(progress[2].starts_with("Update error: ")) << progress[2];
    // The error's own text is held to 100 characters behind the prefix. The length is counted in
    // characters and not bytes, so a message outside ASCII is not charged extra.
    EXPECT_LE(support::utf8_length(progress[2]), std::string("Update error: ").size() + 100);
    EXPECT_TRUE(log_messages().back().starts_with("EXCEPTION:\n"));
    EXPECT_TRUE(fakes.calls().empty());
    expect_cleaned_up();
}

TEST_F(Install, UnreachableHostIsAnUpdateError) {
    // No connection comes about here, so the error has no HTTP status to show, unlike the 404
    // above.
    EXPECT_FALSE(run(UpdateInfo{"2.51", "http://127.0.0.1:1/x.dmg", ""}));
    EXPECT_TRUE(progress.back().starts_with("Update error: ")) << progress.back();
    expect_cleaned_up();
}

TEST_F(Install, NoPlaceForTheImageIsAnUpdateError) {
    // The folder is never created, so making the download folder inside it fails and no tool is
    // started.
    fs::path gone = fakes.tmp_dir() / "gone";
    ::setenv("TMPDIR", gone.c_str(), 1);  // FakeInstaller restores it
    EXPECT_FALSE(run(publish("2.51", image())));
    EXPECT_TRUE(progress.back().starts_with("Update error: ")) << progress.back();
    EXPECT_NE(progress.back().find("No such file or directory"), std::string::npos);
    EXPECT_TRUE(fakes.calls().empty());
}

// Names in the shared temporary folder belong to anyone: what another user planted at the
// image's old fixed name is neither followed nor touched, and the image is the user's alone.
TEST_F(Install, TheImageIsWrittenInAPrivateFolderPastAnythingPlanted) {
    install_old();
    fs::path victim = fakes.root() / "victim";
    std::ofstream(victim) << "keep me";
    // The link has the very name the image file will have, but one level up, directly in the
    // temporary folder.
    fs::create_symlink(victim, fakes.tmp_dir() / "Quorvel_2.51.dmg");
    std::vector<std::string> private_modes;
    UpdateInfo info = publish("2.51", image());
    // Calls the function itself instead of run, because the files have to be inspected while it is
    // working: after it returns, the image is gone.
    ASSERT_TRUE(download_and_install(
        info,
        [&](const std::string& text) {
            // At this text the download is complete and the image not yet deleted, the one moment
            // at which its modes can be read.
            if (text != "Verifying" + E) return;
            for (const auto& e : fs::directory_iterator(fakes.tmp_dir())) {
                std::string name = e.path().filename().string();
                if (!name.starts_with("quorvel_download_")) continue;
                struct stat folder {
                }, file{};
                // lstat does not follow links, so a link standing in for the folder or the file
                // would be seen as a link. ASSERT leaves just this callback; the comparison after
                // the call then fails because no modes were recorded.
                ASSERT_EQ(::lstat(e.path().c_str(), &folder), 0);
                ASSERT_EQ(::lstat((e.path() / "Quorvel_2.51.dmg").c_str(), &file), 0);
                EXPECT_TRUE(S_ISREG(file.st_mode));
                private_modes.push_back(std::to_string(folder.st_mode & 0777) + " " +
                                        std::to_string(file.st_mode & 0777));
            }
        },
        [](const std::vector<std::string>&) {}));
    // to_string writes decimal, so both sides read "448 384" for 0700 and 0600. A list of one also
    // shows that a single download folder was made.
    EXPECT_EQ(private_modes,
              std::vector<std::string>{std::to_string(0700) + " " + std::to_string(0600)});
    EXPECT_EQ(installed_marker(), "new");
    EXPECT_EQ(read_all(victim), "keep me");
    EXPECT_TRUE(fs::is_symlink(fakes.tmp_dir() / "Quorvel_2.51.dmg"));
    // Clean-up removes the private folder and leaves the planted link alone.
    EXPECT_EQ(fakes.tmp_entries(), std::vector<std::string>{"Quorvel_2.51.dmg"});
}

TEST_F(Install, AFailingProgressCallbackIsCaught) {
    int calls = 0;
    bool ok = download_and_install(publish("2.51", image()), [&](const std::string&) {
        ++calls;
        throw std::runtime_error("view is gone");
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(calls, 2);  // the first text, then the error text (which fails as well)
    // The log names a std::runtime_error "RuntimeError". The exception thrown while reporting the
    // first one must not escape either, or the caller would get it instead of false.
    EXPECT_NE(log_messages().back().find("RuntimeError: view is gone"), std::string::npos);
    expect_cleaned_up();
}

TEST_F(Install, NoCallbackIsFine) {
    install_old();
    // An empty function is a valid progress callback, so it has to be tested before being called.
    EXPECT_TRUE(
        download_and_install(publish("2.51", image()), {}, [](const std::vector<std::string>&) {}));
    expect_cleaned_up();
}

TEST_F(Install, TheRelaunchOutlivesTheCallAndQuotesTheInstallPath) {
    // An install path that needs quoting; the real detached start and the fake open.
    fs::path target = fakes.root() / "My Apps" / "it's \"here\"" / "Quorvel.app";
    // A space, an apostrophe and double quotes in one path: the relaunch command goes through a
    // shell, where an unquoted path would fall apart into several arguments.
    support::mutable_settings().install_path = target.string();
    testing::make_bundle(target.parent_path(), TEAM, "old");
    // Without a relaunch callback the command is really started, detached from this process.
    ASSERT_TRUE(download_and_install(publish("2.51", image())));
    EXPECT_EQ(read_all(target / "Contents" / "MacOS" / "Quorvel"), "new");
    EXPECT_TRUE(fakes.calls_of("open").empty());  // it waits 2 s first
    // Polls for up to 10 s (100 times 100 ms) and stops as soon as the call is recorded, which
    // leaves room beyond the 2 s wait on a slow machine.
    for (int i = 0; i < 100 && fakes.calls_of("open").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(fakes.calls_of("open"), std::vector<std::string>{"open\t" + target.string()});
}

TEST(Download, SlowBodyWithinTheWaitLimitCompletes) {
    TempHome home;
    FakeInstaller fakes;
    UpdateHost host;
    Served s;
    s.body = std::string(2 * MiB, 's');
    // 8 pieces, 500 ms apart: 4 s in all, twice a wait, while no gap comes near one (a busy
    // machine may stretch a gap, so the margin is wide).
    s.piece_delay = std::chrono::milliseconds(500);
    host.serve("/slow.dmg", s);
    std::vector<std::string> seen;
    // The limit of 2 s applies to a single wait for data. Taken as a limit for the whole transfer
    // it would end this download halfway.
    download(
        host.url("/slow.dmg"), fakes.tmp_dir() / "a.dmg",
        [&](const std::string& t) { seen.push_back(t); }, std::chrono::seconds(2));
    EXPECT_EQ(fs::file_size(fakes.tmp_dir() / "a.dmg"), 2 * MiB);
    EXPECT_EQ(seen, (std::vector<std::string>{"Downloading update" + E + " 50%",
                                              "Downloading update" + E + " 100%"}));
}

TEST(Download, AStallLongerThanOneWaitTimesOut) {
    TempHome home;
    FakeInstaller fakes;
    UpdateHost host;
    Served s;
    s.body = std::string(512 * 1024, 's');
    // The body goes out in more than one piece, and the 2.5 s between pieces exceed the 1 s limit
    // given below.
    s.piece_delay = std::chrono::milliseconds(2500);
    host.serve("/stall.dmg", s);
    // download throws; turning the error into a progress text is the work of download_and_install.
    EXPECT_THROW(
        download(host.url("/stall.dmg"), fakes.tmp_dir() / "b.dmg", {}, std::chrono::seconds(1)),
        support::Timeout);
}

TEST(Download, PercentsFollowTheFinalResponseAfterARedirect) {
    TempHome home;
    FakeInstaller fakes;
    UpdateHost host;
    Served moved;
    moved.status = 302;
    moved.body = std::string(100, 'r');  // a redirect's own body must not count as the size
    moved.location = "/final.dmg";
    host.serve("/moved.dmg", moved);
    Served final_body;
    final_body.body = std::string(2 * MiB, 'f');
    host.serve("/final.dmg", final_body);
    std::vector<std::string> seen;
    download(host.url("/moved.dmg"), fakes.tmp_dir() / "d.dmg",
             [&](const std::string& t) { seen.push_back(t); });
    // Had the size come from the redirect's 100 bytes, the first text would be far beyond 100%.
    EXPECT_EQ(seen, (std::vector<std::string>{"Downloading update" + E + " 50%",
                                              "Downloading update" + E + " 100%"}));
    EXPECT_EQ(fs::file_size(fakes.tmp_dir() / "d.dmg"), 2 * MiB);
}

TEST(Download, NeverWritesThroughALinkAndANewFileMustBeNew) {
    TempHome home;
    FakeInstaller fakes;
    UpdateHost host;
    Served s;
    s.body = "image";
    host.serve("/i.dmg", s);
    fs::path victim = fakes.tmp_dir() / "victim";
    std::ofstream(victim) << "keep me";
    fs::path link = fakes.tmp_dir() / "link.dmg";
    fs::create_symlink(victim, link);
    // A link is refused in both modes: "replace" means replacing a regular file, not writing to
    // whatever a link points at.
    for (auto mode : {DownloadFile::replace, DownloadFile::create_new})
        EXPECT_THROW(download(host.url("/i.dmg"), link, {}, DOWNLOAD_TIMEOUT, mode),
                     support::IOError);
    EXPECT_EQ(read_all(victim), "keep me");
    // The target is a regular file this time, so it is create_new that refuses, and the old
    // content has to survive the attempt.
    EXPECT_THROW(
        download(host.url("/i.dmg"), victim, {}, DOWNLOAD_TIMEOUT, DownloadFile::create_new),
        support::IOError);
    EXPECT_EQ(read_all(victim), "keep me");
    fs::path fresh = fakes.tmp_dir() / "fresh.dmg";
    download(host.url("/i.dmg"), fresh, {}, DOWNLOAD_TIMEOUT, DownloadFile::create_new);
    EXPECT_EQ(read_all(fresh), "image");
    // A new file is readable and writable for its owner alone, whatever the folder around it
    // allows.
    EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Download, EmptyBodyGivesAnEmptyFileAndReplacesOldContent) {
    TempHome home;
    FakeInstaller fakes;
    UpdateHost host;
    host.serve("/empty.dmg", Served{});
    fs::path dest = fakes.tmp_dir() / "c.dmg";
    std::ofstream(dest) << "old content";
    // The default mode replaces a regular file. Even with no bytes to write, the old content has
    // to go, or a stale image would pass for the new one.
    download(host.url("/empty.dmg"), dest);
    EXPECT_EQ(fs::file_size(dest), 0u);
}

}  // namespace
}  // namespace quorvel::updater
