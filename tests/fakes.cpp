#include "tests/fakes.h"

#include "automation/auto_ca.h"
#include "automation/auto_cut.h"
#include "automation/ca_answer.h"
#include "automation/chat_watchers.h"
#include "automation/member_window.h"
#include "automation/time_signal.h"
#include "automation/user_list.h"
#include "config/fatal_error.h"
#include "config/menu_items.h"
#include "config/settings.h"
#include "console/conversation_window.h"
#include "console/function_keys.h"
#include "console/machine.h"
#include "core/commands.h"
#include "core/line_session.h"
#include "core/main_loop.h"
#include "core/program.h"
#include "receive/auto_answer.h"
#include "receive/greetings.h"
#include "receive/line_ring.h"
#include "receive/member_table.h"
#include "receive/receive_pump.h"
#include "receive/received_log.h"
#include "receive/timers.h"
#include "receive/watchers.h"
#include "views/back_scroll.h"
#include "views/dialogs.h"
#include "views/line_editor.h"
#include "views/pager.h"

namespace {

// The line store, the watchers, the timers, the pump, the member table, the
// user list, the queue of personal messages and the log as loaded.
void reset_receive_state() {
    reset_timers();
    reset_watchers();
    reset_line_ring();
    reset_member_table();
    reset_user_list();
    reset_receive_pump();
    reset_greetings();
    reset_auto_answer();
    reset_time_signal();
    reset_ca_answer();
    reset_auto_cut();
    close_log();
    reset_conversation_window();
}

}  // namespace

FakeMachine::FakeMachine()
    : previous_(
          platform::install({&clock, &console, &input, &process, &files, &screen, &interval_timer, &lines})) {
    screen.bios = &screen_machine;
    reset_settings();
    reset_menu_items();
    reset_program_state();
    set_fatal_error_place("");
    reset_screen_state();
    reset_receive_state();
    reset_dialogs();
    reset_back_scroll();
    reset_pager();
    reset_function_keys();
    reset_line_editor();
    reset_main_loop();
    reset_commands();
    reset_auto_ca();
    reset_member_window();
    reset_line_session();
    register_setting_switches();
}

FakeMachine::~FakeMachine() {
    reset_receive_state();
    reset_screen_state();
    reset_program_state();
    reset_menu_items();
    reset_settings();
    platform::install(previous_);
}

namespace {

// Appends into the fake file system's map; a locked file lets its lock go
// when it is closed.
class FakeOutputFile final : public platform::OutputFile {
public:
    FakeOutputFile(FakeFiles& files, std::string path, bool locked = false)
        : files_(files), path_(std::move(path)), locked_(locked) {}
    ~FakeOutputFile() override {
        if (locked_) files_.locked.erase(path_);
    }
    FakeOutputFile(const FakeOutputFile&) = delete;
    FakeOutputFile& operator=(const FakeOutputFile&) = delete;
    bool write(std::string_view bytes) override {
        files_.files[path_].append(bytes);
        return true;
    }
    bool flush() override {
        ++files_.flushes;
        return true;
    }

private:
    FakeFiles& files_;
    std::string path_;
    bool locked_;
};

}  // namespace

std::unique_ptr<platform::OutputFile> FakeFiles::open_append(const std::string& path) {
    if (unwritable.count(path)) return nullptr;
    files[path];
    return std::make_unique<FakeOutputFile>(*this, path);
}

std::unique_ptr<platform::OutputFile> FakeFiles::open_append_locked(const std::string& path,
                                                                    std::string& error) {
    if (unwritable.count(path)) {
        error = "Permission denied";
        return nullptr;
    }
    if (!locked.insert(path).second) {
        error = "Locked by another program";
        return nullptr;
    }
    files[path];
    return std::make_unique<FakeOutputFile>(*this, path, true);
}

void FakeClock::idle_wait(bool, bool wake_on_key) {
    ++idles;
    if (wake_on_key) ++key_idles;
    if (on_idle) on_idle();
    if (idle_advances) advance(1);
}

void FakeClock::advance(int seconds) {
    long t = ((static_cast<long>(time.hour) * 60 + time.minute) * 60 + time.second) + seconds;
    time.second = static_cast<int>(t % 60);
    time.minute = static_cast<int>(t / 60 % 60);
    time.hour = static_cast<int>(t / 3600 % 24);
}
