// The README's recipe for many machines, run as written with GNU parallel against an ssh server that the
// test starts on this machine (a host key and an authorised key of its own, a free port, a home of its
// own on both sides, keyblend-compose on the far side's PATH): every picture is sent, composed there
// and brought back, byte for byte what the batch writes here, and the one that fails is named.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/app/ComposeCommand.h"
#include "tests/support/TempDir.h"
#include "tools/bmpwrite/BmpWriter.h"

namespace {

using namespace compose_test;

constexpr const char* kSshd = "/usr/sbin/sshd";

// A port no one listens on now, on the loopback address.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const bool found = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    ::close(fd);
    return found ? ntohs(address.sin_port) : 0;
}

bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

int shell(const std::string& command) {
    const int status = std::system(("sh -c " + quoted(command)).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What keeps the test from running here, or "" when nothing does.
std::string cannot_run() {
    if (::geteuid() != 0) return "needs root, to start an ssh server that logs in as this user";
    for (const char* tool : {"parallel", "rsync", "ssh", "ssh-keygen"}) {
        if (shell(std::string("command -v ") + tool + " >/dev/null") != 0) {
            return std::string("needs ") + tool + "; scripts/install-deps installs it";
        }
    }
    if (!fs::exists(kSshd)) return "needs the ssh server (openssh-server); scripts/install-deps installs it";
    return "";
}

// An ssh server on a free port of the loopback address, for the user running the test, known to its
// clients as `kHost` through the client configuration `client_config()`.
class SshServer {
public:
    static constexpr const char* kHost = "keyblend-test-machine";

    explicit SshServer(const support::TempDir& dir) : dir_(dir) {}
    ~SshServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    SshServer(const SshServer&) = delete;
    SshServer& operator=(const SshServer&) = delete;

    // Starts it with `path` as its sessions' PATH; "" once it accepts connections, else why not.
    std::string start(const std::string& path) {
        for (const char* key : {"host_key", "client_key"}) {
            if (shell("ssh-keygen -q -t ed25519 -N '' -f " + quoted(dir_.file(key))) != 0) return "ssh-keygen failed";
        }
        fs::copy_file(dir_.file("client_key.pub"), dir_.file("authorized_keys"));
        fs::create_directory(dir_.file("far-home"));
        fs::create_directories("/run/sshd");  // where the server drops its privileges; made as its package does
        const int port = free_port();
        std::ofstream(dir_.file("sshd_config"))
            << "ListenAddress 127.0.0.1:" << port << "\n"
            << "HostKey \"" << dir_.file("host_key") << "\"\n"
            << "AuthorizedKeysFile \"" << dir_.file("authorized_keys") << "\"\n"
            << "PidFile none\n"
            << "StrictModes no\n"  // the keys lie under /tmp
            << "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
            << "UsePAM no\nPermitRootLogin prohibit-password\n"
            << "SetEnv \"PATH=" << path << "\" \"HOME=" << dir_.file("far-home") << "\"\n";
        std::ofstream(dir_.file("ssh_config")) << "Host " << kHost << "\n"
                                               << "  HostName 127.0.0.1\n  Port " << port << "\n"
                                               << "  IdentityFile " << dir_.file("client_key") << "\n"
                                               << "  IdentitiesOnly yes\n  BatchMode yes\n"
                                               << "  UserKnownHostsFile " << dir_.file("known_hosts") << "\n"
                                               << "  StrictHostKeyChecking accept-new\n";
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string config = dir_.file("sshd_config"), log = dir_.file("sshd.log");
            ::execl(kSshd, kSshd, "-D", "-f", config.c_str(), "-E", log.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The server starts in a moment; a server that cannot start ends, and its log says why.
        for (int tries = 0; tries < 400; ++tries) {
            if (accepts(port)) return "";
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return "the ssh server did not start: " + read_file(dir_.file("sshd.log"));
    }

    std::string client_config() const { return dir_.file("ssh_config"); }

private:
    const support::TempDir& dir_;
    pid_t pid_ = -1;
};

TEST(ComposeManyMachines, TheReadmesRecipeComposesEveryPictureOnAnotherMachine) {
    if (const std::string why = cannot_run(); !why.empty()) GTEST_SKIP() << why;
    const std::vector<std::string> blocks = readme_folder_blocks();
    ASSERT_EQ(blocks.size(), 4u);
    const std::string& recipe = blocks[2];
    ASSERT_NE(recipe.find("parallel --sshloginfile machines.txt"), std::string::npos) << recipe;

    support::TempDir keys("keyblend-ssh");
    SshServer server(keys);
    const std::string bin = fs::path(KEYBLEND_COMPOSE).parent_path().string();
    ASSERT_EQ(server.start(bin + ":/usr/bin:/bin"), "");

    support::TempDir folder("keyblend many machines");
    fs::create_directories(folder.file("photos"));
    fs::create_directories(folder.file("near-home"));
    bmpwrite::write_file(folder.file("photos/b.bmp"), bmpwrite::bmp24(6, 4, patterned(6, 4, 1)));
    bmpwrite::write_file(folder.file("photos/with space.BMP"), bmpwrite::bmp24(9, 7, patterned(9, 7, 2)));
    bmpwrite::write_file(folder.file("photos/C.bmp"), bmpwrite::bmp24(5, 3, patterned(5, 3, 4)));
    std::ofstream(folder.file("photos/aa-broken.bmp")) << "not a picture";
    bmpwrite::write_file(folder.file("logo.bmp"), bmpwrite::bmp24(3, 2, patterned(3, 2, 3)));
    std::ofstream(folder.file("machines.txt")) << SshServer::kHost << "\n";
    std::ofstream(folder.file("recipe.sh")) << recipe;

    // parallel reaches the machine through the test's client configuration, and keeps its own files in a
    // home of the test's.
    const int status =
        shell("cd " + quoted(folder.path()) + " && HOME=" + quoted(folder.file("near-home")) +
              " PARALLEL_SSH=" + quoted("ssh -F " + quoted(server.client_config())) + " sh recipe.sh >stdout 2>stderr");
    EXPECT_EQ(status, 1) << read_file(folder.file("stderr"));  // one picture failed
    EXPECT_NE(
        read_file(folder.file("stderr")).find("keyblend-compose: photos/aa-broken.bmp: Bitmap image is not valid.\n"),
        std::string::npos)
        << read_file(folder.file("stderr"));

    // The batch here, for what each output must be.
    ASSERT_EQ(shell("cd " + quoted(folder.path()) + " && mkdir here && " + quoted(KEYBLEND_COMPOSE) +
                    " --overlay logo.bmp --output-dir here photos/b.bmp 'photos/with space.BMP' photos/C.bmp"),
              0);
    for (const char* name : {"b.png", "with space.png", "C.png"}) {
        const std::string brought = read_file(folder.file(std::string("composed/") + name));
        EXPECT_FALSE(brought.empty()) << name << " was not brought back";
        EXPECT_EQ(brought, read_file(folder.file(std::string("here/") + name))) << name;
    }
    EXPECT_FALSE(fs::exists(folder.file("composed/aa-broken.png")));
    // What was sent and composed there is gone from the far side once brought back.
    EXPECT_EQ(shell("test -z \"$(find " + quoted(keys.file("far-home")) + " -name '*.bmp' -o -name '*.png')\""), 0);
}

}  // namespace
