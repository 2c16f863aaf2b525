// End to end: the files lbn opens. An lbn.cfg beside the program that is no
// file (a link to /dev/zero, a directory, a FIFO) or is too large ends the
// program at once with code 251 and an error that says why; no lbn.cfg at
// all names the places searched, and an error in one names its file and
// line. Japanese names in lbn.cfg and in the options open the folders and
// files they name. The log goes beside the program with an lbn.cfg there,
// else into the user's state directory; a second copy of lbn with the same
// log says it is locked and runs on without it. A log that reaches the
// file-size limit (ulimit -f) stops recording with an ERROR box that names it
// and says why, keeping an unbroken start of what was received, and the
// program runs on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "tests/e2e_harness.h"

namespace fs = std::filesystem;

namespace {

// The program copied into a fresh folder of its own, so that the lbn.cfg
// beside it is the test's; removed at the end.
class ProgramFolder {
public:
    ProgramFolder() {
        std::string pattern = "/tmp/lbn-prog-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        fs::copy_file(LBN_BINARY, dir_ / "lbn");
    }
    ~ProgramFolder() { fs::remove_all(dir_); }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    const fs::path& dir() const { return dir_; }
    fs::path config() const { return dir_ / "lbn.cfg"; }
    SessionOptions options() const {
        SessionOptions o;
        o.binary = (dir_ / "lbn").string();
        return o;
    }

private:
    fs::path dir_;
};

bool shows(const VtermScreen& screen, int rows, std::string_view text) {
    for (int row = 0; row < rows; ++row)
        if (screen.row_text(row).find(text) != std::string::npos) return true;
    return false;
}

struct NotAFile {
    const char* name;
    void (*make)(const fs::path& config);
    const char* reason;
};

void PrintTo(const NotAFile& c, std::ostream* os) { *os << c.name; }

class ConfigurationEndToEnd : public ::testing::TestWithParam<NotAFile> {};

TEST_P(ConfigurationEndToEnd, NoRegularFileEndsWith251AndSaysWhy) {
    ProgramFolder folder;
    GetParam().make(folder.config());
    LbnSession session(folder.options());
    EXPECT_EQ(session.finish(milliseconds(10000)), 251) << session.output();
    EXPECT_TRUE(shows(session.screen(), 25, "ERROR: CFG file をオープン出来ません(;_;)")) << session.output();
    EXPECT_NE(session.output().find(folder.config().string() + ": " + GetParam().reason), std::string::npos)
        << session.output();
}

const NotAFile NOT_FILES[] = {
    {"zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "Not a regular file"},
    {"directory", [](const fs::path& p) { fs::create_directory(p); }, "Is a directory"},
    {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "Not a regular file"},
    {"too_large", [](const fs::path& p) { std::ofstream(p) << std::string((1 << 20) + 1, '#'); },
     "Larger than 1 MiB"},
};

// GoogleTest's macro shadows its own parameter names.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
INSTANTIATE_TEST_SUITE_P(NotAFile, ConfigurationEndToEnd, ::testing::ValuesIn(NOT_FILES),
                         [](const ::testing::TestParamInfo<NotAFile>& p) {
                             return std::string(p.param.name);
                         });
#pragma GCC diagnostic pop

// The one file in the folder: its name, empty when there is none or more.
std::string only_file_in(const fs::path& dir) {
    std::string name;
    int count = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        name = entry.path().filename().string();
        ++count;
    }
    return count == 1 ? name : "";
}

TEST(FilesEndToEnd, LogFolderAndNameInJapaneseFromTheConfiguration) {
    ProgramFolder folder;
    fs::create_directory(folder.dir() / "ログ");
    std::ofstream(folder.config()) << "LOG_DIR=" << (folder.dir() / "ログ").string()
                                   << "\nLOG_NAME=ログ$m$d.log\n";
    SessionOptions options = folder.options();
    options.log_in_work_dir = false;
    LbnSession session(options);
    ASSERT_TRUE(session.reach_main_loop()) << session.output();
    EXPECT_FALSE(shows(session.screen(), 25, "オープン出来ません")) << session.output();
    std::string name = only_file_in(folder.dir() / "ログ");
    EXPECT_TRUE(name.starts_with("ログ") && name.ends_with(".log")) << name;
    EXPECT_EQ(name.size(), std::string("ログ0101.log").size()) << name;
}

TEST(FilesEndToEnd, LogFolderAndNameInJapaneseFromTheOptions) {
    ProgramFolder folder;
    fs::create_directory(folder.dir() / "ログ");
    std::ofstream(folder.config()) << "RS_SPEED=9600\n";
    SessionOptions options = folder.options();
    options.args = {"/e" + (folder.dir() / "ログ").string(), "/lログ.log", "/r"};
    LbnSession session(options);
    ASSERT_TRUE(session.reach_main_loop()) << session.output();
    EXPECT_FALSE(shows(session.screen(), 25, "オープン出来ません")) << session.output();
    EXPECT_EQ(only_file_in(folder.dir() / "ログ"), "ログ.log");
}

// Runs the program in a terminal of 80 x 25 with the variables added, to its
// end; its exit code (-1 when it did not end in time), its output in output.
int run_to_end(const std::string& program, const std::vector<std::string>& env, std::string& output) {
    PtyProcess process(program, {}, env, 80, 25);
    auto deadline = std::chrono::steady_clock::now() + milliseconds(10000);
    while (std::chrono::steady_clock::now() < deadline) {
        output += process.read(10);
        int code = process.wait(10);
        if (code != -1) {
            output += process.read(50);
            return code;
        }
    }
    return -1;
}

TEST(FilesEndToEnd, NoConfigurationAnywhereNamesThePlacesSearched) {
    ProgramFolder folder;
    fs::create_directory(folder.dir() / "config");
    std::string output;
    int code =
        run_to_end((folder.dir() / "lbn").string(),
                   {"TERM=xterm-256color", "XDG_CONFIG_HOME=" + (folder.dir() / "config").string()}, output);
    EXPECT_EQ(code, 251) << output;
    std::string searched = "searched: " + folder.config().string() + ", " +
                           (folder.dir() / "config" / "lbn" / "lbn.cfg").string() + "\r\n";
    EXPECT_NE(output.find("ERROR: CFG file をオープン出来ません(;_;) \r\n" + searched), std::string::npos)
        << output;
}

TEST(FilesEndToEnd, AnErrorInTheConfigurationNamesItsFileAndLine) {
    ProgramFolder folder;
    std::ofstream(folder.config()) << "RS_SPEED=9600\n\nAEG_MODE ON\n";
    LbnSession session(folder.options());
    EXPECT_EQ(session.finish(milliseconds(10000)), 10) << session.output();
    int row = 0;
    while (row < 24 && session.row_text(row).find("ERROR: CFG : 異常項目が存在します") == std::string::npos)
        ++row;
    ASSERT_LT(row, 24) << session.output();
    EXPECT_TRUE(session.row_text(row + 1).starts_with(folder.config().string() + ":3: AEG_MODE ON"))
        << session.row_text(row + 1);
}

// The log's directory when nothing names it: the program's own when lbn.cfg
// lies beside it, else the user's state directory, made as the log opens.
TEST(FilesEndToEnd, TheLogGoesBesideTheProgramOrIntoTheUsersStateDirectory) {
    for (bool beside : {true, false}) {
        SCOPED_TRACE(beside ? "lbn.cfg beside the program" : "lbn.cfg in the user's configuration directory");
        ProgramFolder folder;
        if (beside) std::ofstream(folder.config()) << "RS_SPEED=9600\n";
        SessionOptions options = folder.options();
        options.log_in_work_dir = false;
        LbnSession session(options);
        ASSERT_TRUE(session.reach_main_loop()) << session.output();
        EXPECT_FALSE(shows(session.screen(), 25, "オープン出来ません")) << session.output();
        fs::path state = session.work_dir() / "state" / "lbn";
        EXPECT_EQ(fs::exists(state), !beside);
        fs::path log_dir = beside ? folder.dir() : state;
        int logs = 0;
        for (const auto& entry : fs::directory_iterator(log_dir))
            logs += entry.path().filename().string().starts_with("olt") && entry.path().extension() == ".log";
        EXPECT_EQ(logs, 1) << log_dir;
    }
}

TEST(FilesEndToEnd, ASecondCopyWithTheSameLogRunsWithoutIt) {
    ProgramFolder shared;
    SessionOptions options;
    options.log_in_work_dir = false;
    options.args = {"/e" + shared.dir().string(), "/r"};
    LbnSession first(options);
    ASSERT_TRUE(first.reach_main_loop()) << first.output();
    LbnSession second(options);
    ASSERT_TRUE(second.wait_for_row(second.last_row() / 2 - 1, "Hit Any Key")) << second.output();
    second.type("x");
    ASSERT_TRUE(second.wait_for([](const VtermScreen& s) {
        return shows(s, 25, "(Locked by another program)");
    })) << second.output();
    // The box's line wraps to a second row.
    std::string rows;
    for (int row = 0; row < 25; ++row) rows += second.row_text(row);
    EXPECT_NE(rows.find("ERROR :  " + shared.dir().string() + "/olt"), std::string::npos) << rows;
    EXPECT_NE(rows.find(".log (Locked by another program) をオープン出来ません(;_;)"), std::string::npos)
        << rows;
    EXPECT_FALSE(shows(first.screen(), 25, "オープン出来ません"));
    second.type("x");
    EXPECT_TRUE(second.wait_for([](const VtermScreen& s) { return s.cell(0, 0).ch == U'☆'; }))
        << second.output();
}

// The program beside a script that starts it with a file-size limit of
// `blocks` 512-byte blocks (so no lbn.cfg lies beside it); removed at the end.
class LimitedProgram {
public:
    explicit LimitedProgram(int blocks) {
        std::string pattern = "/tmp/lbn-limit-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        fs::copy_file(LBN_BINARY, dir_ / "lbn");
        std::ofstream(dir_ / "limited")
            << "#!/bin/sh\nulimit -f " << blocks << "\nexec \"" << (dir_ / "lbn").string() << "\" \"$@\"\n";
        fs::permissions(dir_ / "limited", fs::perms::owner_all);
    }
    ~LimitedProgram() { fs::remove_all(dir_); }
    LimitedProgram(const LimitedProgram&) = delete;
    LimitedProgram& operator=(const LimitedProgram&) = delete;
    std::string script() const { return (dir_ / "limited").string(); }

private:
    fs::path dir_;
};

TEST(FilesEndToEnd, ALogPastTheFileSizeLimitStopsRecordingAndSaysWhy) {
    constexpr int BLOCKS = 8;  // 4096 bytes; POSIX counts ulimit -f in 512-byte blocks
    LimitedProgram program(BLOCKS);
    ScriptedPeer peer;
    SessionOptions options;
    options.binary = program.script();
    options.args = {"/llimit.log", peer.line_argument()};
    LbnSession session(options);
    ASSERT_TRUE(session.reach_main_loop()) << session.output();
    ASSERT_TRUE(peer.wait_connected());
    std::string sent;
    for (int i = 0; i < 200; ++i) sent += "line " + std::to_string(i) + " of the chat, past the limit\r\n";
    ASSERT_TRUE(peer.send(sent));
    int box = session.last_row() - 5;  // the message wraps to a second row
    ASSERT_TRUE(session.wait_for_row(box, "ERROR : ")) << session.output();
    std::string rows = session.row_text(box) + session.row_text(box + 1);
    EXPECT_NE(rows.find("limit.log (File too large) に書き込めません。記録を中断しました(;_;)"),
              std::string::npos)
        << rows;
    session.type("x");
    ASSERT_TRUE(session.wait_for([](const VtermScreen& s) { return !shows(s, 25, "ERROR : "); }))
        << session.output();
    // The program runs on: it still sends what is typed.
    session.type("still here");
    session.type(xterm::ENTER);
    EXPECT_TRUE(peer.wait_received("still here\r")) << peer.received();
    std::ifstream in(session.work_dir() / "limit.log", std::ios::binary);
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GT(log.size(), 0u);
    EXPECT_LE(log.size(), static_cast<std::size_t>(BLOCKS * 512));
    EXPECT_EQ(sent.substr(0, log.size()), log);
    session.type(xterm::F10);
    ASSERT_TRUE(session.wait_for_row(session.last_row() - 4, "(Y/N)")) << session.output();
    session.type("y");
    EXPECT_EQ(session.finish(), 0) << session.output();
}

}  // namespace
