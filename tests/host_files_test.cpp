// The host's files: paths between Shift-JIS and the locale's encoding, and
// the opener, on real files in a fresh directory (regular files, a
// directory, a FIFO, a link to a device, a file over the size bound).
#include "posix/host_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "charset/encoding.h"
#include "text/sjis_literal.h"

namespace fs = std::filesystem;

namespace {

struct PathCase {
    const char* host;
    const char* sjis;
};

void expect_both_ways(const char* codeset, std::initializer_list<PathCase> cases) {
    for (const PathCase& c : cases) {
        SCOPED_TRACE(std::string(codeset) + " " + c.host);
        EXPECT_EQ(platform::host_to_sjis(c.host, codeset), c.sjis);
        EXPECT_EQ(platform::sjis_to_host(c.sjis, codeset), c.host);
    }
}

TEST(HostPathEncoding, Utf8PathsBecomeShiftJisAndComeBackByteForByte) {
    expect_both_ways("UTF-8", {
                                  {"/tmp/ログ/olt0101.log", "/tmp/\x83\x8D\x83\x4F/olt0101.log"},
                                  {"表示", "\x95\x5C\x8E\xA6"},  // a trail byte 0x5C is no backslash
                                  {"ｱ", "\xB1"},
                                  {"\uFF5E", "\x81\x60"},
                                  // No Shift-JIS form: each byte kept in a code of row 0xF0.
                                  {"jos\u00E9", "jos\xF0\x84\xF0\x69"},
                                  {"\x80\xBF\xFF", "\xF0\x40\xF0\x80\xF0\xC0"},
                                  {"\U0001F600", "\xF0\xB1\xF0\x5F\xF0\x58\xF0\x40"},
                                  // WAVE DASH reads back as FULLWIDTH TILDE, so it is kept.
                                  {"\u301C", "\xF0\xA4\xF0\x40\xF0\x5C"},
                                  // The user-defined codes that keep bytes are kept themselves.
                                  {"\uE000", "\xF0\xAF\xF0\x40\xF0\x40"},
                              });
}

TEST(HostPathEncoding, OtherLocaleEncodings) {
    expect_both_ways("EUC-JP", {
                                   {"\xA5\xED\xA5\xB0", "\x83\x8D\x83\x4F"},  // ログ
                                   {"\x8E\xB1", "\xB1"},                      // ｱ
                                   {"a\xFF", "a\xF0\xC0"},
                               });
    EXPECT_EQ(platform::sjis_to_host("①"_sj, "EUC-JP"), "?");
    expect_both_ways("SHIFT_JIS", {{"\x83\x8D\xF0\x40", "\x83\x8D\xF0\x40"}});
}

// A fresh directory, removed with everything in it at the end.
class HostFilesTest : public ::testing::Test {
protected:
    HostFilesTest() {
        std::string pattern = (fs::temp_directory_path() / "lbn-files-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
    }
    ~HostFilesTest() override { fs::remove_all(dir); }

    // The path of name in the directory, as the logic holds it (Shift-JIS).
    std::string sjis(const std::string& name) const { return platform::host_to_sjis((dir / name).string()); }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    std::string content(const std::string& name) const {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir;
    platform::HostFiles files;
};

TEST_F(HostFilesTest, ReadsARegularFileAndTellsNothingIsThereFromRefused) {
    write("a.cfg", "RS_SPEED=2400\r\n");
    std::string error = "stale";
    EXPECT_EQ(files.read(sjis("a.cfg"), error), "RS_SPEED=2400\r\n");
    EXPECT_EQ(error, "");
    for (const char* absent : {"none.cfg", "a.cfg/under"}) {
        error = "stale";
        EXPECT_EQ(files.read(sjis(absent), error), std::nullopt) << absent;
        EXPECT_EQ(error, "") << absent;
    }
}

TEST_F(HostFilesTest, OnlyRegularFilesOpenAndNoneBlocks) {
    fs::create_directory(dir / "lbn.cfg");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero");
    struct Case {
        const char* name;
        const char* error;
    };
    for (const Case& c : {Case{"lbn.cfg", "Is a directory"}, Case{"fifo", "Not a regular file"},
                          Case{"zero", "Not a regular file"}}) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(files.read(sjis(c.name), error), std::nullopt);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(files.open_append(sjis(c.name)), nullptr);
        platform::OpenedFile opened = platform::open_regular_file(sjis(c.name), platform::OpenMode::append);
        EXPECT_EQ(opened.fd, -1);
        EXPECT_EQ(opened.error, c.error);
    }
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
}

TEST_F(HostFilesTest, ReadsUpToTheSizeBoundAndRefusesMore) {
    const std::size_t max = platform::Files::MAX_READ_SIZE;
    EXPECT_EQ(max, 1u << 20);
    write("max", std::string(max, 'a'));
    write("over", std::string(max + 1, 'a'));
    std::string error;
    std::optional<std::string> bytes = files.read(sjis("max"), error);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), max);
    EXPECT_EQ(files.read(sjis("over"), error), std::nullopt);
    EXPECT_EQ(error, "Larger than 1 MiB");
}

TEST_F(HostFilesTest, AppendsCreatingTheFileAndClosesOnExec) {
    for (const char* text : {"one\n", "two\n"}) {
        std::unique_ptr<platform::OutputFile> out = files.open_append(sjis("olt.log"));
        ASSERT_NE(out, nullptr);
        EXPECT_TRUE(out->write(text));
        EXPECT_TRUE(out->flush());
    }
    EXPECT_EQ(content("olt.log"), "one\ntwo\n");
    EXPECT_EQ(files.open_append(sjis("missing/olt.log")), nullptr);

    platform::OpenedFile opened = platform::open_regular_file(sjis("olt.log"), platform::OpenMode::read);
    ASSERT_GE(opened.fd, 0);
    EXPECT_TRUE(::fcntl(opened.fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_FALSE(::fcntl(opened.fd, F_GETFL) & O_NONBLOCK);
    ::close(opened.fd);
}

// What was appended and not yet flushed is in the file after SIGTERM or
// SIGHUP ends the program, and after an orderly close; none of it twice.
TEST_F(HostFilesTest, AnEndingSignalOrACloseLosesNothingAppended) {
    std::string lines;
    for (int i = 0; i < 2000; ++i) lines += "[01:023:line " + std::to_string(i) + "]\r\n";
    for (int sig : {SIGTERM, SIGHUP, 0}) {
        SCOPED_TRACE(sig);
        std::filesystem::remove(dir / "olt.log");
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::unique_ptr<platform::OutputFile> out = files.open_append(sjis("olt.log"));
            if (!out) _exit(3);
            for (std::size_t at = 0; at < lines.size(); at += 7)
                out->write(std::string_view(lines).substr(at, 7));
            if (sig) ::raise(sig);
            out.reset();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (sig) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig);
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        EXPECT_EQ(content("olt.log"), lines);
    }
}

// Past the file-size limit a write fails with EFBIG (SIGXFSZ does not end
// the program) and fails the file: the reason is kept, nothing more is
// taken even once the limit is raised again, and the file holds an unbroken
// start of what it was given.
TEST_F(HostFilesTest, AWritePastTheFileSizeLimitFailsTheFileForGood) {
    constexpr rlim_t LIMIT = 4096;
    std::string lines;
    for (int i = 0; i < 2000; ++i) lines += "[01:023:line " + std::to_string(i) + "]\r\n";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::unique_ptr<platform::OutputFile> out = files.open_append(sjis("olt.log"));
        rlimit limit{};
        if (!out || ::getrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        rlimit small = limit;
        small.rlim_cur = LIMIT;
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(3);
        bool failed = false;
        for (std::size_t at = 0; at < lines.size() && !failed; at += 7)
            failed = !out->write(std::string_view(lines).substr(at, 7)) || !out->flush();
        if (!failed || out->error() != std::strerror(EFBIG)) _exit(4);
        ::setrlimit(RLIMIT_FSIZE, &limit);  // room again
        if (out->write("more") || out->flush() || out->error() != std::strerror(EFBIG)) _exit(5);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string kept = content("olt.log");
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LE(kept.size(), LIMIT);
    EXPECT_EQ(kept, lines.substr(0, kept.size()));
}

// A locked log: a second opener (another copy of lbn) is refused with the
// reason until the first closes it; a plain append is not held off, the lock
// being advisory. A locked open says why it fails like any other.
TEST_F(HostFilesTest, ALockedAppendKeepsOutASecondUntilClosed) {
    std::string error;
    std::unique_ptr<platform::OutputFile> first = files.open_append_locked(sjis("olt.log"), error);
    ASSERT_NE(first, nullptr) << error;
    EXPECT_TRUE(first->write("one\n") && first->flush());
    EXPECT_EQ(files.open_append_locked(sjis("olt.log"), error), nullptr);
    EXPECT_EQ(error, "Locked by another program");
    EXPECT_NE(files.open_append(sjis("olt.log")), nullptr);
    first.reset();
    std::unique_ptr<platform::OutputFile> second = files.open_append_locked(sjis("olt.log"), error);
    ASSERT_NE(second, nullptr) << error;
    EXPECT_TRUE(second->write("two\n") && second->flush());
    EXPECT_EQ(content("olt.log"), "one\ntwo\n");

    fs::create_directory(dir / "folder");
    for (const auto& [name, why] :
         {std::pair{"folder", "Is a directory"}, std::pair{"missing/olt.log", "No such file or directory"}}) {
        EXPECT_EQ(files.open_append_locked(sjis(name), error), nullptr) << name;
        EXPECT_EQ(error, why) << name;
    }
}

// The directories on the way are made, private to the user; what is there
// already is kept, and a file in the way is refused with the reason.
TEST_F(HostFilesTest, MakeDirectoryMakesTheMissingOnes) {
    std::string error;
    ASSERT_TRUE(files.make_directory(sjis("state/lbn/"), error)) << error;
    EXPECT_TRUE(fs::is_directory(dir / "state" / "lbn"));
    EXPECT_EQ(fs::status(dir / "state").permissions() & fs::perms::group_all, fs::perms::none);
    EXPECT_EQ(fs::status(dir / "state" / "lbn").permissions() & fs::perms::others_all, fs::perms::none);
    EXPECT_TRUE(files.make_directory(sjis("state/lbn"), error)) << error;
    write("file", "x");
    for (const char* name : {"file", "file/lbn/"}) {
        error.clear();
        EXPECT_FALSE(files.make_directory(sjis(name), error)) << name;
        EXPECT_EQ(error, "Not a directory") << name;
    }
}

// A variable set for one scope, put back as it was.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

TEST_F(HostFilesTest, TheUsersStateDirectoryFollowsXdg) {
    ScopedEnv home("HOME", "/home/u");
    struct Case {
        const char* xdg_state_home;
        const char* expected;
    };
    for (const Case& c :
         {Case{"/var/state", "/var/state/lbn/"}, Case{"relative", "/home/u/.local/state/lbn/"},
          Case{nullptr, "/home/u/.local/state/lbn/"}}) {
        ScopedEnv xdg("XDG_STATE_HOME", c.xdg_state_home);
        EXPECT_EQ(files.user_state_dir(), c.expected);
    }
    ScopedEnv no_xdg("XDG_STATE_HOME", nullptr);
    ScopedEnv no_home("HOME", nullptr);
    EXPECT_EQ(files.user_state_dir(), "");
}

TEST_F(HostFilesTest, ShiftJisPathsOpenTheFilesTheLocaleNames) {
    if (std::strcmp(platform::locale_codeset(), "UTF-8")) GTEST_SKIP() << "the locale is not UTF-8";
    fs::create_directory(dir / "ログ");
    const std::string folder = dir.string() + "/" + "ログ"_sj;
    std::unique_ptr<platform::OutputFile> out = files.open_append(folder + "/" + "ログ0101.log"_sj);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->write("x"));
    out.reset();
    EXPECT_EQ(content("ログ/ログ0101.log"), "x");
    std::string error;
    EXPECT_EQ(files.read(folder + "/" + "ログ0101.log"_sj, error), "x");
}

// The directories the host gives come back as Shift-JIS that opens them, even
// when Shift-JIS cannot hold their names.
TEST_F(HostFilesTest, TheHostsDirectoriesSurviveShiftJis) {
    for (const char* name : {"ユーザ", "jos\u00E9", "bad\xFF"}) {
        SCOPED_TRACE(name);
        fs::create_directories(dir / name / "lbn");
        write(std::string(name) + "/lbn/lbn.cfg", name);
        const char* saved = std::getenv("XDG_CONFIG_HOME");
        std::string restore = saved ? saved : "";
        ::setenv("XDG_CONFIG_HOME", (dir / name).c_str(), 1);
        std::string config_dir = files.user_config_dir();
        if (saved)
            ::setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        std::string error;
        EXPECT_EQ(files.read(config_dir + "lbn.cfg", error), name) << error;
    }
    EXPECT_EQ(platform::sjis_to_host(files.program_path(nullptr)),
              fs::read_symlink("/proc/self/exe").string());
}

}  // namespace
