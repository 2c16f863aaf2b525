// The usage-time record line:
//   "%4d-%02d-%02d %02d:%02d:%02d %02d:%02d:%02d %5d 円 PC-VAN OLT by Ｌ☆ＢＮ(^^*)"
// with the start date and time, the elapsed-time clock of slot 0 and the
// charge ((hours × 60 + minutes) × 20) / 3 in 16-bit arithmetic, the
// seconds not counted. The file is opened through the platform for one
// record and closed again.
#include "automation/usage_record.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "receive/timers.h"
#include "text/sjis_literal.h"

namespace {

// The charge in yen of the time used, 16 bits wide like its arithmetic.
int16_t charge_of(int hours, int minutes) {
    int16_t used = static_cast<int16_t>(hours * 60 + minutes);
    int16_t scaled = static_cast<int16_t>(used * 20);
    return static_cast<int16_t>(scaled / 3);
}

}  // namespace

int write_usage_record(const char* file) {
    if (!file || !*file) return 0;
    std::unique_ptr<platform::OutputFile> out = platform::current().files->open_append(file);
    if (!out) return 0;
    TimerReading used = read_timer(0);
    if (!used.present) used = {};
    char fields[64];
    std::snprintf(fields, sizeof fields, "%4d-%02d-%02d %02d:%02d:%02d %02d:%02d:%02d %5d ",
                  automation_state.start_time.year, automation_state.start_time.month,
                  automation_state.start_time.day, automation_state.start_time.hour,
                  automation_state.start_time.minute, automation_state.start_time.second, used.hours,
                  used.minutes, used.seconds, charge_of(used.hours, used.minutes));
    std::string line = std::string(fields) + "円 PC-VAN OLT by Ｌ☆ＢＮ(^^*)\r\n"_sj;
    bool written = out->write(line);
    return written && out->flush() ? 1 : 0;
}

void record_start_time() {
    platform::DateTime t = platform::now();
    automation_state.start_time = {static_cast<int16_t>(t.year),   static_cast<int16_t>(t.month),
                                   static_cast<int16_t>(t.day),    static_cast<int16_t>(t.hour),
                                   static_cast<int16_t>(t.minute), static_cast<int16_t>(t.second)};
}
