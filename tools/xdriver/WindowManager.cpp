#include "tools/xdriver/WindowManager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "tools/xdriver/Wait.h"
#include "tools/xdriver/XClient.h"

namespace xdriver {

WindowManager::WindowManager(const std::string& program, const std::string& display_name, XClient& x) {
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        setenv("DISPLAY", display_name.c_str(), 1);
        execlp(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const bool managing = wait_until([&] {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return true;  // ended: not managing
        }
        return !x.long_property(x.root(), "_NET_SUPPORTING_WM_CHECK").empty();
    });
    if (!managing || pid_ < 0) {
        stop();
        throw std::runtime_error(program + " did not start (is it installed? scripts/install-deps installs it)");
    }
}

WindowManager::~WindowManager() { stop(); }

void WindowManager::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

}  // namespace xdriver
