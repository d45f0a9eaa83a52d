// Reading a project alone in a process of its own, for the start-up benchmark: the process
// connects the data model's neighbours as the program does (the engine is not started), makes a
// fresh project and, when given a file, reads it with LoadFromPath; then it writes the processor
// time of all its threads so far, as the program writes it at its first paint, and ends without
// closing the project. Run with and without a file, the difference is what the reading costs a
// process that starts cold, as the program's opening of that file does.
//   read_project_alone --first-paint-fd FD [FILE]
// The settings folder is the one VEXIL_HOME names. Ends with 0 once the file (if any) has been
// read into a project.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "app/wiring.h"
#include "files/project_file.h"
#include "model/seq/seq.h"
#include "platform/system/registry.h"
#include "ui/shell/startup.h"

#include <unistd.h>

namespace {

class SilentLog final : public shell::StartupLog {
public:
    void done(const char*, const std::string&) override {}
    void notYet(const char*) override {}
    void failed(const std::string&) override {}
};

void WriteProcessorTime(int fd) {
    timespec used{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    const std::string line =
        "read " + std::to_string(static_cast<long long>(used.tv_sec) * 1'000'000'000LL + used.tv_nsec) + "\n";
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    int fd = -1;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--first-paint-fd") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || n < 0 || n > INT_MAX)
                return 2;
            fd = static_cast<int>(n);
        } else if (!file) {
            file = argv[i];
        } else {
            return 2;
        }
    }
    platform::registry::reloadFromConfigFolder();
    SilentLog log;
    app::ConnectModelServices(log);
    app::StartAutomation();
    CSeq* project = CSeq::CreateDefault();
    if (!project)
        return 1;
    bool read = true;
    if (file)
        read = LoadFromPath(project, file) == CSeq::kFileResultSuccess;
    if (fd >= 0)
        WriteProcessorTime(fd);
    // The project is left to the process's end, as the program's opening leaves its closing out
    // of the time.
    std::fflush(nullptr);
    ::_exit(read ? 0 : 1);
}
