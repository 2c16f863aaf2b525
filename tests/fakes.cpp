#include "tests/fakes.h"

#include "config/menu_items.h"
#include "config/settings.h"
#include "console/machine.h"
#include "core/program.h"

FakeMachine::FakeMachine()
    : previous_(platform::install({&clock, &console, &input, &process, &files, &screen})) {
    screen.bios = &screen_machine;
    reset_settings();
    reset_menu_items();
    reset_program_state();
    reset_screen_state();
}

FakeMachine::~FakeMachine() {
    reset_screen_state();
    reset_program_state();
    reset_menu_items();
    reset_settings();
    platform::install(previous_);
}

namespace {

// Appends into the fake file system's map.
class FakeOutputFile final : public platform::OutputFile {
public:
    FakeOutputFile(FakeFiles& files, std::string path) : files_(files), path_(std::move(path)) {}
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
};

}  // namespace

std::unique_ptr<platform::OutputFile> FakeFiles::open_append(const std::string& path) {
    if (unwritable.count(path)) return nullptr;
    files[path];
    return std::make_unique<FakeOutputFile>(*this, path);
}
