/*
 * Gives a test its own HOME folder, and runs the quorvel executable with chosen arguments and
 * variables. TempHome changes the environment of the whole process, so code that looks up HOME
 * sees the temporary folder until the destructor puts the old value back.
 */
#include "temp_home.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/process.h"

namespace quorvel::testing {

namespace fs = std::filesystem;

TempHome::TempHome() {
    // mkdtemp replaces the X characters in place, so the template has to be a writable string.
    std::string tmpl = (fs::temp_directory_path() / "quorvel-home-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
    if (const char* h = std::getenv("HOME")) {
        // Copied, because the setenv below may invalidate the pointer from getenv.
        m_old_home = h;
        m_had_home = true;
    }
    ::setenv("HOME", m_path.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
}

TempHome::~TempHome() {
    if (m_had_home)
        ::setenv("HOME", m_old_home.c_str(), 1);
    else
        ::unsetenv("HOME");
    std::error_code ec;
    // A test may have taken rights off the folder; without them remove_all could not empty it.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

void TempHome::write_app_file(const std::string& name, const std::string& content) const {
    fs::create_directories(app_dir());
    std::ofstream out(app_dir() / name, std::ios::binary);
    out << content;
}

std::string TempHome::read_app_file(const std::string& name) const {
    std::ifstream in(app_dir() / name, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + name);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

CommandResult run_quorvel(const std::vector<std::string>& args,
                          const std::vector<std::string>& env) {
    // env takes the leading NAME=value words as variables and runs the first other word as the
    // program.
    std::vector<std::string> argv = {"/usr/bin/env"};
    for (const auto& e : env) argv.push_back(e);
    argv.push_back(QUORVEL_BINARY);
    for (const auto& a : args) argv.push_back(a);
    auto r = support::run_program(argv, std::chrono::seconds(60));
    return {r.exit_code, r.out, r.err};
}

std::string test_data(const std::string& name) {
    return std::string(QUORVEL_TEST_DATA) + "/" + name;
}

}  // namespace quorvel::testing
