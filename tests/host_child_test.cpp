// The host's child processes: the interpreter chosen from COMSPEC, SHELL and
// /bin/sh, "-c" with the command or nothing for an interactive one; a real
// child run through /bin/sh, the command reaching it in the locale's
// encoding, the interrupt key's signal taking its default action in the
// child while this process ignores it only for the child's lifetime, and an
// interpreter that cannot be started.
#include "posix/host_child.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "charset/encoding.h"
#include "text/sjis_literal.h"

namespace {

using Args = std::vector<std::string>;

TEST(InterpreterArguments, ComspecThenShellThenBinSh) {
    const struct {
        const char* comspec;
        const char* shell;
        const char* command;
        Args args;
    } cases[] = {
        {"/usr/bin/zsh", "/bin/bash", "ls -l", {"/usr/bin/zsh", "-c", "ls -l"}},
        {nullptr, "/bin/bash", "ls -l", {"/bin/bash", "-c", "ls -l"}},
        {"", "/bin/bash", "", {"/bin/bash"}},
        {nullptr, "", "echo a; echo b", {"/bin/sh", "-c", "echo a; echo b"}},
        {nullptr, nullptr, "", {"/bin/sh"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::interpreter_arguments(c.comspec, c.shell, c.command), c.args) << c.command;
}

class HostChild : public ::testing::Test {
protected:
    HostChild() : dir(std::filesystem::temp_directory_path() / ("lbn-child-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir);
        if (const char* c = std::getenv("COMSPEC")) saved_comspec = c;
        ::setenv("COMSPEC", "/bin/sh", 1);
    }
    ~HostChild() override {
        if (saved_comspec)
            ::setenv("COMSPEC", saved_comspec->c_str(), 1);
        else
            ::unsetenv("COMSPEC");
        std::filesystem::remove_all(dir);
    }
    std::string read(const char* name) {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string in_dir(const std::string& command) { return "cd '" + dir.string() + "' && " + command; }

    std::filesystem::path dir;
    std::optional<std::string> saved_comspec;
};

TEST_F(HostChild, TheCommandRunsAsTypedInTheLocalesEncoding) {
    const std::string command = "printf '%s' 'ＡＢＣ　ログ' > out; echo $((6 * 7)) >> out"_sj;
    ASSERT_TRUE(platform::run_interpreter(in_dir(command)));
    EXPECT_EQ(read("out"), platform::sjis_to_host("ＡＢＣ　ログ"_sj) + "42\n");
}

TEST_F(HostChild, TheInterruptEndsTheChildAloneAndIsIgnoredOnlyMeanwhile) {
    struct sigaction before {};
    sigaction(SIGINT, nullptr, &before);
    ASSERT_TRUE(platform::run_interpreter(in_dir("kill -INT $$; echo survived > out")));
    EXPECT_FALSE(std::filesystem::exists(dir / "out")) << "the child ignored the interrupt";
    struct sigaction after {};
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(HostChild, AnInterpreterThatCannotStart) {
    ::setenv("COMSPEC", (dir / "no-such-shell").c_str(), 1);
    EXPECT_FALSE(platform::run_interpreter("true"));
}

}  // namespace
