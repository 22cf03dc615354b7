// What keyblend-compose does to the OUTPUT that is already there, case by case, as cp would: a
// replacement keeps the old file's mode, owner, group and access list; a file or folder the caller may
// not write is refused and left alone; links are written through; FIFOs and devices are written into;
// and no name ever appears for a file that is not complete.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/app/ComposeCommand.h"
#include "tools/bmpwrite/BmpWriter.h"

namespace {

using namespace compose_test;
using namespace std::chrono_literals;

constexpr unsigned kNobody = 65534;

struct stat status_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

bool is_png(const std::string& path) { return read_file(path).rfind("\x89PNG", 0) == 0; }

// An access list that also lets user `user` read: owner rw, that user r, group r, mask r, others none.
Bytes access_list(std::uint32_t user) {
    Bytes acl;
    const auto put = [&acl](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) acl.push_back(static_cast<std::uint8_t>(v >> 8 * i));
    };
    put(2, 4);  // version
    for (const auto& [tag, perm, id] :
         {std::tuple{0x01u, 6u, 0xFFFFFFFFu}, std::tuple{0x02u, 4u, user}, std::tuple{0x04u, 4u, 0xFFFFFFFFu},
          std::tuple{0x10u, 4u, 0xFFFFFFFFu}, std::tuple{0x20u, 0u, 0xFFFFFFFFu}}) {
        put(tag, 2);
        put(perm, 2);
        put(id, 4);
    }
    return acl;
}

Bytes access_list_of(const std::string& path) {
    Bytes acl(256);
    const ssize_t size = ::getxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size());
    acl.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    return acl;
}

enum class Needs { nothing, root, access_lists };

struct Case {
    std::string name;
    std::function<void(const support::TempDir&)> setup;  // makes what is there before the command runs
    std::string output;
    bool as_nobody = false;  // run as another user than the files' owner (through setpriv)
    int status = 0;
    std::string message;  // the first line on standard error
    std::function<void(const support::TempDir&)> check;
    Needs needs = Needs::nothing;
};

// Whether files in `folder` can carry access lists.
bool access_lists_kept(const support::TempDir& folder) {
    const std::string probe = folder.file("probe");
    std::ofstream(probe) << "";
    const Bytes acl = access_list(kNobody);
    const bool kept = ::setxattr(probe.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    fs::remove(probe);
    return kept;
}

const std::string kPrevious = "the previous picture";

void previous(const support::TempDir& folder, const std::string& name, mode_t mode) {
    std::ofstream(folder.file(name)) << kPrevious;
    fs::permissions(folder.file(name), static_cast<fs::perms>(mode));
}

// clang-format off
std::vector<Case> cases() {
    std::vector<Case> all;
    for (const mode_t mode : {0600u, 0640u, 0755u, 0604u}) {
        all.push_back({"mode " + std::to_string(mode), [mode](const auto& f) { previous(f, "out.png", mode); },
                       "out.png", false, 0, "", [mode](const auto& f) {
                           EXPECT_TRUE(is_png(f.file("out.png")));
                           EXPECT_EQ(status_of(f.file("out.png")).st_mode & 07777, mode);
                       }});
    }
    all.push_back({"a hard link", [](const auto& f) {
                       previous(f, "out.png", 0644);
                       fs::create_hard_link(f.file("out.png"), f.file("other.png"));
                   },
                   "out.png", false, 0, "", [](const auto& f) {
                       EXPECT_TRUE(is_png(f.file("out.png")));
                       EXPECT_EQ(read_file(f.file("other.png")), kPrevious) << "a replacement is a new file";
                   }});
    all.push_back({"a symbolic link", [](const auto& f) {
                       fs::create_directory(f.file("pictures"));
                       previous(f, "pictures/target.png", 0640);
                       fs::create_symlink("pictures/target.png", f.file("out.png"));
                   },
                   "out.png", false, 0, "", [](const auto& f) {
                       EXPECT_TRUE(fs::is_symlink(f.file("out.png")));
                       EXPECT_TRUE(is_png(f.file("pictures/target.png")));
                       EXPECT_EQ(status_of(f.file("pictures/target.png")).st_mode & 0777, 0640u);
                   }});
    all.push_back({"a dangling symbolic link", [](const auto& f) {
                       fs::create_directory(f.file("pictures"));
                       fs::create_symlink("pictures/new.png", f.file("out.png"));
                   },
                   "out.png", false, 0, "", [](const auto& f) {
                       EXPECT_TRUE(fs::is_symlink(f.file("out.png")));
                       EXPECT_TRUE(is_png(f.file("pictures/new.png")));
                   }});
    all.push_back({"a FIFO with a reader", [](const auto& f) {
                       ASSERT_EQ(::mkfifo(f.file("out.png").c_str(), 0644), 0);
                       // The reader copies what comes through; it ends with the command's writing, or
                       // after a while when nothing comes.
                       ASSERT_EQ(std::system(("timeout 20 cat " + quoted(f.file("out.png")) + " >" +
                                              quoted(f.file("copy")) + " 2>/dev/null </dev/null &")
                                                 .c_str()),
                                 0);
                   },
                   "out.png", false, 0, "", [](const auto& f) {
                       EXPECT_TRUE(fs::is_fifo(f.file("out.png")));
                       for (int i = 0; i < 500 && !is_png(f.file("copy")); ++i) std::this_thread::sleep_for(10ms);
                       EXPECT_TRUE(is_png(f.file("copy")));
                   }});
    all.push_back({"a link to a character device", [](const auto& f) { fs::create_symlink("/dev/null", f.file("out.png")); },
                   "out.png", false, 0, "", [](const auto& f) {
                       EXPECT_TRUE(fs::is_symlink(f.file("out.png")));
                       EXPECT_TRUE(fs::is_character_file("/dev/null"));
                   }});
    all.push_back({"a full disk", [](const auto& f) { fs::create_symlink("/dev/full", f.file("out.png")); }, "out.png",
                   false, 1, "keyblend-compose: out.png: Cannot create file \"out.png\". No space left on device.",
                   [](const auto& f) { EXPECT_TRUE(fs::is_symlink(f.file("out.png"))); }});
    all.push_back({"a folder", [](const auto& f) { fs::create_directory(f.file("out.png")); }, "out.png", false, 1,
                   "keyblend-compose: out.png: Cannot create file \"out.png\". Is a directory.",
                   [](const auto& f) { EXPECT_TRUE(fs::is_directory(f.file("out.png"))); }});
    all.push_back({"an input as OUTPUT", [](const auto&) {}, "back.bmp", false, 0, "", [](const auto& f) {
                       int width = 0, height = 0;
                       EXPECT_EQ(pixels_of(read_file(f.file("back.bmp")), width, height).size(), 12u);
                       EXPECT_EQ(read_file(f.file("back.bmp"))[28], 24);
                   }});
    // Run as another user: what root may do anyway, others may not.
    all.push_back({"a read-only file of the caller's", [](const auto& f) {
                       previous(f, "out.png", 0444);
                       ASSERT_EQ(::chown(f.file("out.png").c_str(), kNobody, kNobody), 0);
                   },
                   "out.png", true, 1, "keyblend-compose: out.png: Cannot create file \"out.png\". Permission denied.",
                   [](const auto& f) { EXPECT_EQ(read_file(f.file("out.png")), kPrevious); }});
    all.push_back({"a read-only folder", [](const auto& f) {
                       fs::create_directory(f.file("closed"));
                       ASSERT_EQ(::chown(f.file("closed").c_str(), kNobody, kNobody), 0);
                       fs::permissions(f.file("closed"), static_cast<fs::perms>(0555));
                   },
                   "closed/out.png", true, 1,
                   "keyblend-compose: closed/out.png: Cannot create file \"closed/out.png\". Permission denied.",
                   [](const auto& f) { EXPECT_TRUE(fs::is_empty(f.file("closed"))); }});
    // Root may set another owner and group: they are kept.
    all.push_back({"another user's file", [](const auto& f) {
                       previous(f, "out.png", 0640);
                       ASSERT_EQ(::chown(f.file("out.png").c_str(), kNobody, kNobody), 0);
                   },
                   "out.png", false, 0, "", [](const auto& f) {
                       const struct stat st = status_of(f.file("out.png"));
                       EXPECT_EQ(st.st_uid, kNobody);
                       EXPECT_EQ(st.st_gid, kNobody);
                       EXPECT_EQ(st.st_mode & 0777, 0640u);
                       EXPECT_TRUE(is_png(f.file("out.png")));
                   },
                   Needs::root});
    all.push_back({"an access list", [](const auto& f) {
                       previous(f, "out.png", 0640);
                       const Bytes acl = access_list(kNobody);
                       ASSERT_EQ(::setxattr(f.file("out.png").c_str(), "system.posix_acl_access", acl.data(),
                                            acl.size(), 0),
                                 0);
                   },
                   "out.png", false, 0, "",
                   [](const auto& f) {
                       EXPECT_EQ(access_list_of(f.file("out.png")), access_list(kNobody));
                       EXPECT_TRUE(is_png(f.file("out.png")));
                   },
                   Needs::access_lists});
    return all;
}
// clang-format on

TEST(ComposeOutput, TreatsWhatIsThereAsCpWould) {
    const bool root = ::geteuid() == 0;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        support::TempDir folder("keyblend-compose-output");
        // Files of another owner take root to make.
        if (((c.as_nobody || c.needs == Needs::root) && !root) ||
            (c.needs == Needs::access_lists && !access_lists_kept(folder))) {
            std::cout << "left out here: " << c.name << "\n";
            continue;
        }
        bmpwrite::write_file(folder.file("back.bmp"), bmpwrite::bmp24(4, 3, patterned(4, 3, 1)));
        bmpwrite::write_file(folder.file("over.bmp"), bmpwrite::bmp24(2, 2, patterned(2, 2, 2)));
        c.setup(folder);
        if (::testing::Test::HasFatalFailure()) return;
        const std::string as = c.as_nobody ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
        const Result r = run(folder, "back.bmp over.bmp " + quoted(c.output), "true", as);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message);
        c.check(folder);
        EXPECT_EQ(hidden_files(folder), std::vector<std::string>{});
    }
}

// Killed outright while it writes, the command leaves no file behind under any name: until it is
// complete, the picture has none.
TEST(ComposeOutput, KilledWhileWritingLeavesNoName) {
    support::TempDir folder("keyblend-compose-killed");
    bmpwrite::write_file(folder.file("back.bmp"), bmpwrite::bmp24(3000, 2000, patterned(3000, 2000, 1)));
    bmpwrite::write_file(folder.file("over.bmp"), bmpwrite::bmp24(30, 20, patterned(30, 20, 2)));
    const std::set<fs::path> before{fs::directory_iterator(folder.path()), {}};

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(KEYBLEND_COMPOSE, KEYBLEND_COMPOSE, folder.file("back.bmp").c_str(), folder.file("over.bmp").c_str(),
                folder.file("out.bmp").c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The moment the output is open: a descriptor of the process leads into the folder.
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    bool writing = false;
    for (int i = 0; i < 3000 && !writing; ++i) {
        std::error_code ignored;
        for (const auto& fd : fs::directory_iterator(fds, ignored)) {
            const std::string to = fs::read_symlink(fd.path(), ignored).string();
            if (to.starts_with(folder.path() + "/") && !to.ends_with(".bmp")) writing = true;
        }
        if (!writing) std::this_thread::sleep_for(1ms);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(writing) << "the command never opened its output";
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ((std::set<fs::path>{fs::directory_iterator(folder.path()), {}}), before);
}

// A batch that replaces outputs (each complete file takes a hidden name, then the output's) and is
// interrupted at any moment leaves no hidden file, whichever of the usual signals ends it and whichever
// thread it reaches. The moments are spread over the batch's run; none may leave a file behind.
TEST(ComposeOutput, AnInterruptedBatchLeavesNoHiddenFile) {
    support::TempDir folder("keyblend-compose-interrupted-batch");
    std::vector<std::string> pictures;
    for (int i = 0; i < 24; ++i) {
        pictures.push_back(folder.file("p" + std::to_string(i) + ".bmp"));
        bmpwrite::write_file(pictures.back(), bmpwrite::bmp24(160, 120, patterned(160, 120, i)));
    }
    bmpwrite::write_file(folder.file("over.bmp"), bmpwrite::bmp24(7, 5, patterned(7, 5, 2)));
    fs::create_directory(folder.file("out"));
    for (int i = 0; i < 24; ++i) std::ofstream(folder.file("out/p" + std::to_string(i) + ".png")) << "old";
    int ended_by_signal = 0;
    for (int run = 0; run < 30; ++run) {
        const int signal_number = std::array{SIGINT, SIGTERM, SIGHUP}[static_cast<std::size_t>(run % 3)];
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::vector<const char*> argv{KEYBLEND_COMPOSE, "--overlay", nullptr, "--output-dir", nullptr};
            const std::string over = folder.file("over.bmp"), out = folder.file("out");
            argv[2] = over.c_str();
            argv[4] = out.c_str();
            for (const std::string& p : pictures) argv.push_back(p.c_str());
            argv.push_back(nullptr);
            ::execv(KEYBLEND_COMPOSE, const_cast<char* const*>(argv.data()));
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500 * run));
        ::kill(pid, signal_number);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFSIGNALED(status)) ++ended_by_signal;
        for (const auto& entry : fs::directory_iterator(folder.file("out"))) {
            EXPECT_NE(entry.path().filename().string()[0], '.')
                << entry.path() << " left by signal " << signal_number << " after " << run * 500 << " us";
        }
    }
    EXPECT_GT(ended_by_signal, 0) << "no run was interrupted: the batch ended before every signal";
}

// A name that stands for a descriptor the command was given is written into that descriptor as the
// caller's own writes to it are: after what is there when it was opened to append, into a pipe when it
// is one; the file it was opened on is never replaced. A descriptor that is not open is named.
TEST(ComposeOutput, NamesOfHeldDescriptorsAreWrittenIntoThem) {
    support::TempDir folder("keyblend-compose-descriptors");
    bmpwrite::write_file(folder.file("back.bmp"), bmpwrite::bmp24(30, 20, patterned(30, 20, 1)));
    bmpwrite::write_file(folder.file("over.bmp"), bmpwrite::bmp24(7, 5, patterned(7, 5, 2)));
    std::filesystem::create_symlink("/dev/stdout", folder.file("link.png"));
    const std::string compose = quoted(KEYBLEND_COMPOSE) + " back.bmp over.bmp ";
    const auto shell = [&](const std::string& command) {
        const int status = std::system(("sh -c " + quoted("cd " + quoted(folder.path()) + " && " + command)).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    ASSERT_EQ(shell(compose + "- >picture.png"), 0);
    const std::string picture = read_file(folder.file("picture.png"));
    ASSERT_FALSE(picture.empty());
    const struct {
        const char* name;
        std::string command;  // appends to log.txt, which holds "before\n"
    } cases[] = {
        {"/dev/stdout", "(" + compose + "--format png /dev/stdout; echo after) >>log.txt"},
        {"/proc/self/fd/1", "(" + compose + "--format png /proc/self/fd/1; echo after) >>log.txt"},
        {"/dev/fd/5", "(" + compose + "--format png /dev/fd/5; echo after >&5) 5>>log.txt"},
        {"/dev/stderr", "(" + compose + "--format png /dev/stderr; echo after >&2) 2>>log.txt"},
        {"a link to /dev/stdout", "(" + compose + "link.png; echo after) >>log.txt"},
        {"/dev/stdout into a pipe", "(" + compose + "--format png /dev/stdout | cat; echo after) >>log.txt"},
    };
    for (const auto& c : cases) {
        std::ofstream(folder.file("log.txt")) << "before\n";
        EXPECT_EQ(shell(c.command), 0) << c.name;
        EXPECT_TRUE(read_file(folder.file("log.txt")) == "before\n" + picture + "after\n") << c.name;
    }
    EXPECT_EQ(shell(compose + "--format png /dev/fd/7 2>err.txt"), 1);
    EXPECT_EQ(read_file(folder.file("err.txt")),
              "keyblend-compose: /dev/fd/7: Cannot create file \"/dev/fd/7\". Bad file descriptor.\n");
}

// --help and --version fail like the picture does when standard output cannot take them.
TEST(ComposeOutput, HelpIntoAFullOrClosedOutputFails) {
    support::TempDir folder("keyblend-compose-help");
    for (const std::string redirect : {">/dev/full", ">&-"}) {
        for (const std::string option : {"--help", "--version"}) {
            const std::string command =
                "exec " + quoted(KEYBLEND_COMPOSE) + " " + option + " " + redirect + " 2>" + quoted(folder.file("err"));
            const int status = std::system(("sh -c " + quoted(command)).c_str());
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << option << redirect;
            EXPECT_EQ(read_file(folder.file("err")).rfind("keyblend-compose: Cannot write to standard output. ", 0), 0u)
                << option << redirect;
        }
    }
}

}  // namespace
