// End to end: --help and --version from the built program, which answer on
// standard output (a pipe here) where there is no lbn.cfg anywhere, and the
// manual pages: every option, variable and line form --help names is in
// lbn(1), and both pages render without a warning on a UTF-8 and on an
// ASCII device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Ran {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs the program with the arguments and exactly the given environment,
// standard input empty; what it wrote to each stream and its exit code.
Ran run(const std::string& program, const std::vector<std::string>& args,
        const std::vector<std::string>& env) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    Ran ran;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&ran.out, &ran.err};
    int open = 2;
    while (open > 0 && ::poll(fds, 2, 10000) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                into[i]->append(buf, static_cast<std::size_t>(n));
                continue;
            }
            ::close(fds[i].fd);
            fds[i].fd = -1;
            --open;
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

// The built program copied into a fresh folder with nothing beside it, and
// a home whose configuration directory is empty; removed at the end.
class BareFolder {
public:
    BareFolder() {
        std::string pattern = "/tmp/lbn-help-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        fs::create_directories(dir_ / "bin");
        fs::create_directories(dir_ / "home" / ".config");
        fs::copy_file(LBN_BINARY, dir_ / "bin" / "lbn");
    }
    ~BareFolder() { fs::remove_all(dir_); }
    BareFolder(const BareFolder&) = delete;
    BareFolder& operator=(const BareFolder&) = delete;

    // Writes a file of the text into the folder; its path.
    std::string write(const std::string& name, const std::string& text) const {
        fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    Ran lbn(const std::vector<std::string>& args) const {
        return run((dir_ / "bin" / "lbn").string(), args,
                   {"HOME=" + (dir_ / "home").string(), "PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8", "TERM=dumb"});
    }

private:
    fs::path dir_;
};

TEST(HelpEndToEnd, HelpAndVersionAnswerWithoutAConfiguration) {
    BareFolder folder;
    Ran help = folder.lbn({"--help"});
    EXPECT_EQ(help.code, 0) << help.err;
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(
        help.out.starts_with("@========@ Lantern ☆ Birds Net companion Ver 0.60β1 helper @========@\n"))
        << help.out;
    for (const char* part : {"    /?  @ この help の表示\n", "telnet:HOST[:PORT]", "LBN_AMBIGUOUS_WIDTH",
                             "$XDG_STATE_HOME/lbn/", "iconv -f CP932 -t UTF-8"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    EXPECT_EQ(help.out.find('\x1b'), std::string::npos) << "no screen clearing, no colours";

    Ran version = folder.lbn({"/s8", "--version"});
    EXPECT_EQ(version.code, 0) << version.err;
    EXPECT_EQ(version.out, "lbn  Lantern ☆ Birds Net companion Ver 0.60β1\n");
    EXPECT_EQ(version.err, "");

    // The same folder without --help has no configuration to read.
    EXPECT_EQ(folder.lbn({}).code, 251);
}

// --check names the file and each line it does not take as written, on
// standard output with nothing of the screen, and ends with 1.
TEST(HelpEndToEnd, CheckListsTheLinesOfAFile) {
    BareFolder folder;
    std::string cfg = folder.write("olt.cfg", "; a comment\nAEG_MODE=YES\nACA_MODE=ON\nA_CUT-1=abc\n");
    Ran check = folder.lbn({"--check", cfg});
    EXPECT_EQ(check.code, 1) << check.err;
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(check.out, "lbn --check: " + cfg + "\n" + cfg +
                             ":2: AEG_MODE: \"YES\" is not one of HANDLE, ID, OFF; kept at OFF\n" + cfg +
                             ":4: A_CUT-1: \"abc\" is not a number; read as 0\n" + cfg +
                             ": 2 lines are not taken as written\n");
}

// The manual page as text, in UTF-8, without hyphenation or line breaks
// that would split a word.
std::string rendered(const std::string& page) {
    Ran ran = run("/usr/bin/groff", {"-k", "-man", "-Tutf8", "-P-cbou", "-rHY=0", "-rLL=400n", page},
                  {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"});
    EXPECT_EQ(ran.code, 0) << ran.err;
    return ran.out;
}

bool upper(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }
bool lower(char c) { return c >= 'a' && c <= 'z'; }

// The name a word of --help stands for (an option, a variable or
// configuration key, a line form, a machine), or empty.
std::string name_in(std::string_view word) {
    while (!word.empty() && (word.front() == '$' || word.front() == '(')) word.remove_prefix(1);
    while (!word.empty() && std::string_view(",.;)").find(word.back()) != std::string_view::npos)
        word.remove_suffix(1);
    if (word.size() < 2) return "";
    if (word[0] == '-' && (lower(word[1]) || (word[1] == '-' && word.size() > 2))) return std::string(word);
    if (word[0] == '/' && word.size() <= 3 && (lower(word[1]) || word[1] == '?') &&
        word.find('/', 1) == std::string_view::npos)
        return std::string(word);
    if (word[0] >= 'A' && word[0] <= 'Z') {
        std::size_t n = 0;
        while (n < word.size() && upper(word[n])) ++n;
        std::string_view variable = word.substr(0, n);
        return variable.find('_') == std::string_view::npos ? "" : std::string(variable);
    }
    std::size_t colon = word.find(':');
    if (colon != std::string_view::npos && colon + 1 < word.size() && word[colon + 1] >= 'A' &&
        word[colon + 1] <= 'Z')
        return std::string(word);
    if (word.starts_with("dosv") || word.starts_with("pc98")) return std::string(word);
    return "";
}

// The options, variables, line forms and machines --help names.
std::set<std::string> names_in_help(const std::string& help) {
    std::set<std::string> names;
    std::size_t start = 0;
    while (start < help.size()) {
        std::size_t end = help.find_first_of(" \n", start);
        if (end == std::string::npos) end = help.size();
        if (std::string name = name_in(std::string_view(help).substr(start, end - start)); !name.empty())
            names.insert(name);
        start = end + 1;
    }
    return names;
}

TEST(HelpEndToEnd, TheManualPageNamesEverythingHelpNames) {
    BareFolder folder;
    Ran help = folder.lbn({"--help"});
    std::set<std::string> names = names_in_help(help.out);
    for (const char* expected :
         {"--help", "--version", "--config", "--check", "/r", "/fa", "/?", "LBN_LINE", "LBN_MACHINE",
          "LBN_AMBIGUOUS_WIDTH", "XDG_STATE_HOME", "tcp:HOST:PORT", "pc98-relocated"})
        EXPECT_TRUE(names.count(expected)) << "not picked from --help: " << expected;
    std::string page = rendered(LBN_SOURCE_DIR "/man/lbn.1");
    for (const std::string& name : names)
        EXPECT_NE(page.find(name), std::string::npos) << "lbn(1) does not name " << name;
}

TEST(HelpEndToEnd, TheManualPagesRenderWithoutWarnings) {
    for (const char* page : {"/man/lbn.1", "/man/lbn-olt-host.1"}) {
        for (const char* device : {"-Tutf8", "-Tascii"}) {
            SCOPED_TRACE(std::string(page) + " " + device);
            Ran ran =
                run("/usr/bin/groff", {"-k", "-ww", "-z", "-man", device, std::string(LBN_SOURCE_DIR) + page},
                    {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"});
            EXPECT_EQ(ran.code, 0);
            EXPECT_EQ(ran.err, "");
        }
    }
}

}  // namespace
