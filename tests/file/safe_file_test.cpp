// Proves the one file writer on every kind of target, through both of its users: the
// screenshot (BmpImage::save) and a lab output (writeWholeFile). For each target the test
// records every file of its scratch directory, byte for byte, before and after: only the file
// meant to change changes, and then to exactly the bytes written; a failure names the reason
// and leaves everything as it was, without a temporary file. Targets: a regular file, a new
// name, a directory, copies of /dev/null and /dev/full made with mknod, FIFOs with and without
// a reader, links of each kind, a link planted by another user at the target and at a
// temporary name, a read-only file, a full file system and a file-size limit.
#include "file/safe_file.h"

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/process_guard.h"
#include "file/safe_file_detail.h"
#include "image/bmp_image.h"
#include "lab/report.h"
#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"

using namespace readback::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr uid_t OTHER_USER = 65534;
constexpr int SIDE = 512;

// What a directory holds, entry by entry: a regular file by its bytes, anything else by its
// kind (a link with its destination, a device with its numbers).
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const fs::path& directory) {
    Snapshot entries;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        const std::string name = entry.path().lexically_relative(directory).string();
        struct stat status = {};
        ::lstat(entry.path().c_str(), &status);
        if (S_ISREG(status.st_mode)) {
            entries[name] = "file " + readText(entry.path());
        } else if (S_ISLNK(status.st_mode)) {
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (S_ISCHR(status.st_mode)) {
            entries[name] = "device " + std::to_string(major(status.st_rdev)) + "," +
                            std::to_string(minor(status.st_rdev));
        } else if (S_ISFIFO(status.st_mode)) {
            entries[name] = "fifo";
        } else if (S_ISDIR(status.st_mode)) {
            entries[name] = "directory";
        }
    }
    return entries;
}

// A short description of a snapshot's differences, for a failure message.
std::string difference(const Snapshot& expected, const Snapshot& actual) {
    std::string text;
    for (const auto& [name, what] : actual) {
        const auto found = expected.find(name);
        if (found == expected.end()) {
            text += "unexpected " + name + "; ";
        } else if (found->second != what) {
            text += name + " is " + what.substr(0, 24) + "... (" + std::to_string(what.size()) +
                    " bytes of description); ";
        }
    }
    for (const auto& [name, what] : expected) {
        if (!actual.contains(name)) {
            text += "missing " + name + "; ";
        }
    }
    return text;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A thread that reads a FIFO to its end, or opens it and never reads.
class FifoReader {
  public:
    FifoReader(const fs::path& fifo, bool reads) {
        fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (reads && fd >= 0) {
            // Without a writer a read says 0 at once: the end is 0 after the first bytes.
            thread = std::thread([this] {
                char buffer[65536];
                for (;;) {
                    const ssize_t got = ::read(fd, buffer, sizeof buffer);
                    if (got > 0) {
                        received.append(buffer, static_cast<std::size_t>(got));
                    } else if (got == 0 && !received.empty()) {
                        break;
                    } else {
                        std::this_thread::sleep_for(1ms);
                    }
                }
            });
        }
    }
    ~FifoReader() { finish(); }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    // Everything that came, once the writer closed.
    const std::string& finish() {
        if (thread.joinable()) {
            thread.join();
        }
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        return received;
    }

  private:
    int fd = -1;
    std::string received;
    std::thread thread;
};

// One test's stage: the scratch directory and what a case put into it.
struct Stage {
    ScratchDir scratch;
    fs::path target;
    std::unique_ptr<FifoReader> reader;
    bool skipped = false;
    std::string skipReason;
    void skip(const std::string& why) {
        skipped = true;
        skipReason = why;
    }
};

// A file system of 256 KiB that is full, mounted in the test's own mount namespace, so that
// nothing outside sees it and it cannot outlive the test.
bool mountFullFileSystem(const fs::path& at) {
    static const bool ownNamespace =
        ::unshare(CLONE_NEWNS) == 0 &&
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!ownNamespace || !fs::create_directory(at) ||
        ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=256k") != 0) {
        return false;
    }
    writeFile(at / "old", Bytes(1000, 'o'));
    writeFile(at / "filler", Bytes(200 * 1024, 'f'));
    return true;
}

struct TargetCase {
    const char* name;
    std::function<void(Stage&)> setUp;  // makes stage.target and whatever it needs
    const char* written;  // the entry that ends holding the bytes written; nullptr: none
    const char* reason;   // words of the failure, any letter case; nullptr: success
};

void PrintTo(const TargetCase& c, std::ostream* out) {
    *out << c.name;
}

void at(Stage& stage, const std::string& name) {
    stage.target = stage.scratch.path() / name;
}

void regular(const fs::path& path, char fill = 'o') {
    writeFile(path, Bytes(3000, static_cast<std::uint8_t>(fill)));
}

void device(Stage& stage, const char* name, unsigned minorNumber) {
    at(stage, name);
    if (::mknod(stage.target.c_str(), S_IFCHR | 0666, makedev(1, minorNumber)) != 0) {
        stage.skip("mknod needs root");
    }
}

// A link of another user in a sticky, world-writable directory, pointing at a file of ours.
void plantedLink(Stage& stage) {
    const fs::path shared = stage.scratch.path() / "shared";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    regular(stage.scratch.path() / "victim", 'v');
    at(stage, "shared/target");
    fs::create_symlink(stage.scratch.path() / "victim", stage.target);
    if (::lchown(stage.target.c_str(), OTHER_USER, OTHER_USER) != 0) {
        stage.skip("lchown needs root");
    }
}

const TargetCase TARGETS[] = {
    {"RegularFileIsReplaced",
     [](Stage& s) {
         at(s, "target");
         regular(s.target);
     },
     "target", nullptr},
    {"MissingNameIsMade", [](Stage& s) { at(s, "target"); }, "target", nullptr},
    {"DirectoryIsRefused",
     [](Stage& s) {
         at(s, "target");
         fs::create_directory(s.target);
     },
     nullptr, "is a directory"},
    {"NullDeviceCopyTakesTheBytesAndStaysADevice", [](Stage& s) { device(s, "target", 3); },
     nullptr, nullptr},
    {"FullDeviceCopyFailsAndStaysADevice", [](Stage& s) { device(s, "target", 7); }, nullptr,
     "no space left on device"},
    {"FifoWithAReaderGetsEverything",
     [](Stage& s) {
         at(s, "target");
         ::mkfifo(s.target.c_str(), 0600);
         s.reader = std::make_unique<FifoReader>(s.target, true);
     },
     nullptr, nullptr},
    {"FifoWithoutAReaderFailsAtOnce",
     [](Stage& s) {
         at(s, "target");
         ::mkfifo(s.target.c_str(), 0600);
     },
     nullptr, "no process reads the pipe"},
    {"FifoWhoseReaderNeverReadsFailsWithinAboutASecond",
     [](Stage& s) {
         at(s, "target");
         ::mkfifo(s.target.c_str(), 0600);
         s.reader = std::make_unique<FifoReader>(s.target, false);
     },
     nullptr, "within a second"},
    {"LinkToAFileWritesTheFileAndKeepsTheLink",
     [](Stage& s) {
         regular(s.scratch.path() / "real");
         at(s, "target");
         fs::create_symlink("real", s.target);
     },
     "real", nullptr},
    {"DanglingLinkMakesItsFile",
     [](Stage& s) {
         at(s, "target");
         fs::create_symlink("made", s.target);
     },
     "made", nullptr},
    {"LinkToADirectoryIsRefused",
     [](Stage& s) {
         fs::create_directory(s.scratch.path() / "folder");
         at(s, "target");
         fs::create_symlink("folder", s.target);
     },
     nullptr, "is a directory"},
    {"LinkToADeviceWritesTheDevice",
     [](Stage& s) {
         device(s, "null", 3);
         at(s, "target");
         fs::create_symlink("null", s.target);
     },
     nullptr, nullptr},
    {"LinkOfAnotherUserInAStickyDirectoryIsRefused", plantedLink, nullptr, "another user owns"},
    {"ReadOnlyFileIsKeptEvenForRoot",
     [](Stage& s) {
         at(s, "target");
         regular(s.target);
         ::chmod(s.target.c_str(), 0444);
     },
     nullptr, "permission denied"},
    {"FullFileSystemKeepsTheOldFile",
     [](Stage& s) {
         if (!mountFullFileSystem(s.scratch.path() / "full")) {
             s.skip("mounting a tmpfs needs root");
         }
         s.target = s.scratch.path() / "full" / "old";
     },
     nullptr, "no space left on device"},
    {"FullFileSystemKeepsTheOldFileThroughALink",
     [](Stage& s) {
         if (!mountFullFileSystem(s.scratch.path() / "full")) {
             s.skip("mounting a tmpfs needs root");
         }
         s.target = s.scratch.path() / "full" / "link";
         fs::create_symlink("old", s.target);
     },
     nullptr, "no space left on device"},
};

enum class Writer { Screenshot, LabOutput };

struct Payload {
    Writer writer;
    std::string bytes;  // what the writer puts into the file
};

// The bytes each writer writes: a whole screenshot file, and a lab output of the same size, so
// that both fill a pipe.
const Payload& payloadOf(Writer writer) {
    static const Payload screenshot = [] {
        ScratchDir scratch;
        std::vector<std::uint8_t> pixels(SIDE * SIDE * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = static_cast<std::uint8_t>(i * 13 + (i >> 11));
        }
        BmpImage image;
        image.save(scratch.file("reference").c_str(), SIDE, SIDE, 4, pixels.data());
        return Payload{Writer::Screenshot, readText(scratch.file("reference"))};
    }();
    static const Payload lab = [] {
        std::string text;
        while (text.size() < (std::size_t{1} << 20)) {
            text += "size,strategy,check,fps_median " + std::to_string(text.size()) + "\n";
        }
        return Payload{Writer::LabOutput, text};
    }();
    return writer == Writer::Screenshot ? screenshot : lab;
}

// Writes the payload with the writer: the message, empty on success.
std::string write(Writer writer, const fs::path& target) {
    if (writer == Writer::Screenshot) {
        // The pixels that make the reference payload.
        std::vector<std::uint8_t> pixels(SIDE * SIDE * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = static_cast<std::uint8_t>(i * 13 + (i >> 11));
        }
        BmpImage image;
        return image.save(target.c_str(), SIDE, SIDE, 4, pixels.data()) ? ""
                                                                        : image.getErrorMessage();
    }
    std::string error;
    return writeWholeFile(target.string(), payloadOf(writer).bytes, error) ? "" : error;
}

class EveryTarget : public ::testing::TestWithParam<std::tuple<TargetCase, Writer>> {};

TEST_P(EveryTarget, OnlyTheIntendedFileChangesAndAFailureSaysWhy) {
    const auto& [c, writer] = GetParam();
    Stage stage;
    c.setUp(stage);
    if (stage.skipped) {
        GTEST_SKIP() << stage.skipReason;
    }
    const bool fullFileSystem = std::string(c.name).rfind("FullFileSystem", 0) == 0;
    const fs::path root = fullFileSystem ? stage.scratch.path() / "full" : stage.scratch.path();
    Snapshot expected = snapshot(root);
    const std::string& bytes = payloadOf(writer).bytes;
    if (c.written != nullptr) {
        expected[c.written] = "file " + bytes;
    }

    const auto started = std::chrono::steady_clock::now();
    const std::string message = write(writer, stage.target);
    const auto took = std::chrono::steady_clock::now() - started;

    if (c.reason == nullptr) {
        EXPECT_EQ(message, "");
    } else {
        EXPECT_NE(lower(message).find(c.reason), std::string::npos) << message;
    }
    if (stage.reader) {
        const std::string& received = stage.reader->finish();
        if (c.reason == nullptr) {
            EXPECT_TRUE(received == bytes) << received.size() << " of " << bytes.size();
        } else {
            EXPECT_LT(took, 3s);
            EXPECT_GT(took, 500ms);
        }
    }
    const Snapshot after = snapshot(root);
    EXPECT_TRUE(after == expected) << difference(expected, after);
    if (fullFileSystem) {
        ::umount2(root.c_str(), MNT_DETACH);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, EveryTarget,
                         ::testing::Combine(::testing::ValuesIn(TARGETS),
                                            ::testing::Values(Writer::Screenshot,
                                                              Writer::LabOutput)),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) +
                                    (std::get<1>(row.param) == Writer::Screenshot ? "_Screenshot"
                                                                                  : "_LabOutput");
                         });

// Past the file-size limit a write fails with the system's words instead of killing the
// process (SIGXFSZ is ignored, as the program and the lab do), and the old file stays.
TEST(SafeFile, FileSizeLimitFailsTheWriteAndKeepsTheOldFile) {
    ScratchDir scratch;
    const fs::path target = scratch.path() / "target";
    regular(target);
    payloadOf(Writer::Screenshot);  // made now: under the limit it could not be
    const Snapshot before = snapshot(scratch.path());
    const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit previous = {};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limited = previous;
    limited.rlim_cur = 512 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::string screenshot = write(Writer::Screenshot, target);
    const std::string lab = write(Writer::LabOutput, target);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(screenshot,
              std::string("Failed to write the output file: ") + std::strerror(EFBIG) + ".");
    EXPECT_EQ(lab, "cannot write " + target.string() + ": " + std::strerror(EFBIG));
    EXPECT_TRUE(snapshot(scratch.path()) == before) << difference(before, snapshot(scratch.path()));
}

// /dev/stdout is a link to /proc/self/fd/1, which names no file when descriptor 1 is a pipe: the
// pipe is written in place and nothing is made beside the link.
TEST(SafeFile, ALinkToADescriptorOfAPipeWritesThePipe) {
    ScratchDir scratch;
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const fs::path link = scratch.path() / "stdout";
    fs::create_symlink("/proc/self/fd/" + std::to_string(ends[1]), link);
    const Snapshot before = snapshot(scratch.path());
    std::string error;
    const bool written = writeWholeFile(link.string(), "line\n", error);
    ::close(ends[1]);
    char buffer[16] = {};
    const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
    ::close(ends[0]);
    EXPECT_TRUE(written) << error;
    EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0), "line\n");
    EXPECT_TRUE(snapshot(scratch.path()) == before) << difference(before, snapshot(scratch.path()));
}

// A link planted at the name of a temporary file is never followed: the name counts as taken.
TEST(SafeFile, ALinkPlantedAtATemporaryNameIsNeverFollowed) {
    ScratchDir scratch;
    regular(scratch.path() / "victim", 'v');
    fs::create_symlink(scratch.path() / "victim", scratch.path() / ".target.tmp");
    const Snapshot before = snapshot(scratch.path());
    safe_file::detail::Target target;
    ASSERT_EQ(safe_file::detail::resolve((scratch.path() / "target").string(), target), 0);
    safe_file::detail::Handle handle = safe_file::detail::NO_HANDLE;
    EXPECT_EQ(safe_file::detail::createTemporary(target, ".target.tmp", handle), EEXIST);
    EXPECT_EQ(handle, safe_file::detail::NO_HANDLE);
    safe_file::detail::release(target);
    EXPECT_TRUE(snapshot(scratch.path()) == before);
}

// Runs body in a child process as the other user; its status is body's result.
int asOtherUser(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(OTHER_USER, OTHER_USER, OTHER_USER) != 0 ||
            ::setresuid(OTHER_USER, OTHER_USER, OTHER_USER) != 0) {
            ::_exit(99);
        }
        ::_exit(body());
    }
    return child;
}

int statusOf(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A directory the other user may enter and read, as a shared machine's would be.
fs::path openTo(const ScratchDir& scratch, const char* name, mode_t mode = 0755) {
    ::chmod(scratch.path().c_str(), 0755);
    const fs::path directory = scratch.path() / name;
    fs::create_directory(directory);
    ::chmod(directory.c_str(), mode);
    return directory;
}

// The other user watches the directory and opens every file made in it the moment it appears:
// a replacement of a file only its owner may read never opens for them, not even while it is a
// temporary.
TEST(SafeFileCoTenant, APrivateFileIsNeverReadableByAnotherUserWhileItIsReplaced) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user needs root";
    }
    ScratchDir scratch;
    const fs::path directory = openTo(scratch, "results");
    const fs::path target = directory / "private.json";
    regular(target, 's');
    ::chmod(target.c_str(), 0600);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t watcher = asOtherUser([&] {
        const int watch = ::inotify_init1(IN_NONBLOCK);
        if (watch < 0 || ::inotify_add_watch(watch, directory.c_str(), IN_CREATE) < 0) {
            return 98;
        }
        (void)!::write(ready[1], "r", 1);
        int opened = 0;
        const auto end = std::chrono::steady_clock::now() + 1200ms;
        alignas(inotify_event) char events[8192];
        while (std::chrono::steady_clock::now() < end) {
            const ssize_t got = ::read(watch, events, sizeof events);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                const int fd = ::open((directory / event->name).c_str(), O_RDONLY);
                if (fd >= 0) {
                    ++opened;
                    ::close(fd);
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return std::min(opened, 90);
    });
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    std::string error;
    const auto end = std::chrono::steady_clock::now() + 900ms;
    while (std::chrono::steady_clock::now() < end) {
        ASSERT_TRUE(writeWholeFile(target.string(), "secret\n", error)) << error;
    }
    EXPECT_EQ(statusOf(watcher), 0) << "times the other user opened the file as it was made";
    struct stat status = {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    ::close(ready[0]);
    ::close(ready[1]);
}

// In a sticky, world-writable directory, root's link a -> b may be followed, and b is the
// other user's file, which they keep swapping for a link of theirs to root's own file. Whatever
// the moment, the write replaces b itself: root's file is never written.
TEST(SafeFileCoTenant, ALinkSwappedDuringTheWriteNeverLeadsToAnotherFile) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user needs root";
    }
    ScratchDir scratch;
    const fs::path sticky = openTo(scratch, "sticky", 01777);
    const fs::path victim = scratch.path() / "victim";
    regular(victim, 'v');
    fs::create_symlink("b", sticky / "a");
    // b and a spare swap places in one step, again and again: a file of theirs, and their link
    // to root's file.
    const fs::path b = sticky / "b";
    const fs::path spare = sticky / "spare";
    regular(b, 'b');
    fs::create_symlink(victim, spare);
    ASSERT_EQ(::lchown(b.c_str(), OTHER_USER, OTHER_USER), 0);
    ASSERT_EQ(::lchown(spare.c_str(), OTHER_USER, OTHER_USER), 0);
    const pid_t swapper = asOtherUser([&] {
        const auto end = std::chrono::steady_clock::now() + 900ms;
        while (std::chrono::steady_clock::now() < end) {
            ::renameat2(AT_FDCWD, b.c_str(), AT_FDCWD, spare.c_str(), RENAME_EXCHANGE);
        }
        return 0;
    });
    const std::string before = readText(victim);
    std::string error;
    const auto end = std::chrono::steady_clock::now() + 900ms;
    int written = 0;
    while (std::chrono::steady_clock::now() < end) {
        written += writeWholeFile((sticky / "a").string(), "root's results\n", error) ? 1 : 0;
    }
    EXPECT_EQ(statusOf(swapper), 0);
    EXPECT_GT(written, 0) << error;
    EXPECT_TRUE(readText(victim) == before) << "root's file was written";
}

// Names of the temporaries a writer makes in directory while body runs, in order.
std::vector<std::string> temporariesMadeBy(const fs::path& directory,
                                           const std::function<void()>& body) {
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    std::vector<std::string> names;
    if (watch < 0 || ::inotify_add_watch(watch, directory.c_str(), IN_CREATE) < 0) {
        return names;
    }
    body();
    alignas(inotify_event) char events[1 << 16];
    for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            names.emplace_back(event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    return names;
}

// One name seen tells nothing of the next: consecutive temporaries differ in most of their
// letters (a counter or a clock would change one or two).
TEST(SafeFile, TemporaryNamesCannotBePredictedFromEarlierOnes) {
    ScratchDir scratch;
    const fs::path target = scratch.path() / "results.json";
    const std::vector<std::string> names = temporariesMadeBy(scratch.path(), [&] {
        std::string error;
        for (int i = 0; i < 20; ++i) {
            writeWholeFile(target.string(), "x", error);
        }
    });
    ASSERT_GE(names.size(), 20u);
    for (std::size_t i = 1; i < names.size(); ++i) {
        ASSERT_EQ(names[i].size(), names[i - 1].size()) << names[i - 1] << " " << names[i];
        std::size_t same = 0;
        for (std::size_t c = 0; c < names[i].size(); ++c) {
            same += names[i][c] == names[i - 1][c] ? 1 : 0;
        }
        const std::size_t fixed = std::string(".results.json..tmp").size();
        EXPECT_LE(same, fixed + 4) << names[i - 1] << " then " << names[i];
    }
}

// Names and paths as long as the system takes are written: the temporary's own name never
// makes one too long.
TEST(SafeFile, NamesAndPathsAtTheSystemsLimitsAreWritten) {
    ScratchDir scratch;
    const std::string longest(NAME_MAX, 'n');
    fs::path deep = scratch.path();
    while (deep.string().size() + 2 * 201 < PATH_MAX - 20) {
        deep /= std::string(200, 'd');
    }
    fs::create_directories(deep);
    const std::string nearLimit =
        (deep / std::string(PATH_MAX - 12 - deep.string().size(), 'f')).string();
    for (const std::string& target : {(scratch.path() / longest).string(), nearLimit}) {
        SCOPED_TRACE(target.size());
        std::string error;
        EXPECT_TRUE(writeWholeFile(target, "whole\n", error)) << error;
        EXPECT_TRUE(writeWholeFile(target, "again\n", error)) << error;
        EXPECT_EQ(readText(target), "again\n");
    }
}

// A directory renamed back and forth while files are saved into it: every save ends with its
// file or its failure, never with a temporary left behind.
TEST(SafeFile, ADirectoryRenamedDuringSavesKeepsNoTemporary) {
    ScratchDir scratch;
    const fs::path here = scratch.path() / "results";
    const fs::path away = scratch.path() / "results.old";
    fs::create_directory(here);
    std::atomic<bool> done{false};
    std::thread mover([&] {
        while (!done) {
            std::error_code ignored;
            fs::rename(here, away, ignored);
            fs::rename(away, here, ignored);
        }
    });
    std::string error;
    const std::string payload(64 * 1024, 'p');
    const auto end = std::chrono::steady_clock::now() + 500ms;
    while (std::chrono::steady_clock::now() < end) {
        writeWholeFile((here / "out.csv").string(), payload, error);
    }
    done = true;
    mover.join();
    const fs::path left = fs::exists(here) ? here : away;
    for (const std::string& name : directoryEntries(left)) {
        EXPECT_EQ(name, "out.csv");
    }
}

// Names of descriptors (what /dev/stdout is) are written at their file's end: a log that
// standard output appends to keeps its lines, and so does what was printed to a redirected one.
TEST(SafeFile, ANameOfAnOpenDescriptorKeepsWhatItsFileHolds) {
    struct Case {
        const char* name;
        int flags;
        const char* prefix;  // /dev/fd or /proc/self/fd
    };
    for (const Case& c : {Case{"appended log", O_APPEND, "/dev/fd/"},
                          Case{"redirected output", O_TRUNC, "/proc/self/fd/"}}) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        const fs::path file = scratch.path() / "log";
        regular(file, 'l');
        const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | c.flags);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "table\n", 6), 6);
        std::string error;
        EXPECT_TRUE(writeWholeFile(c.prefix + std::to_string(fd), "{}\n", error)) << error;
        ::close(fd);
        const std::string kept = c.flags == O_APPEND ? std::string(3000, 'l') : "";
        EXPECT_EQ(readText(file), kept + "table\n{}\n");
        EXPECT_EQ(directoryEntries(scratch.path()), std::vector<std::string>{"log"});
    }
}

// A set of outputs is written whole or not at all: a child saves generation after generation of
// three files (one through a link) while signals of every catchable kind arrive at random
// moments. After each ending the three are of one generation and nothing else is there.
TEST(SafeFileSet, ASignalDuringASetLeavesOneGenerationAndNoTemporary) {
    const int SIGNALS[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM};
    std::mt19937 random(7);
    for (int round = 0; round < static_cast<int>(std::size(SIGNALS)); ++round) {
        ScratchDir scratch;
        const fs::path directory = scratch.path();
        for (const char* name : {"r.csv", "real.json", "r.svg"}) {
            writeFile(directory / name, Bytes{'0'});
        }
        fs::create_symlink("real.json", directory / "r.json");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            guardProcess();
            (void)!::write(ready[1], "r", 1);
            const std::string big(1 << 20, 'b');
            for (char generation = '1';; generation = generation == '9' ? '1' : generation + 1) {
                std::string texts[3];
                for (std::string& text : texts) {
                    text = std::string(1, generation) + big;
                }
                const std::string paths[3] = {(directory / "r.csv").string(),
                                              (directory / "r.json").string(),
                                              (directory / "r.svg").string()};
                const safe_file::Output outputs[] = {
                    {paths[0].c_str(), texts[0].data(), texts[0].size()},
                    {paths[1].c_str(), texts[1].data(), texts[1].size()},
                    {paths[2].c_str(), texts[2].data(), texts[2].size()},
                };
                std::size_t failed = 0;
                safe_file::writeFiles(outputs, 3, failed);
            }
        }
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
        const int signalNumber = SIGNALS[round % std::size(SIGNALS)];
        ::kill(child, signalNumber);
        EXPECT_EQ(statusOf(child), 128 + signalNumber);
        std::string first;
        for (const char* name : {"r.csv", "real.json", "r.svg"}) {
            const std::string text = readText(directory / name);
            ASSERT_FALSE(text.empty()) << name;
            first = first.empty() ? text.substr(0, 1) : first;
            EXPECT_EQ(text.substr(0, 1), first) << name << " in round " << round;
        }
        EXPECT_EQ(directoryEntries(directory),
                  (std::vector<std::string>{"r.csv", "r.json", "r.svg", "real.json"}));
        EXPECT_TRUE(fs::is_symlink(directory / "r.json"));
    }
}

// A write abandoned for an ending process leaves the old file and no temporary, and no write
// completes afterwards: a child abandons, then tries; the parent sees it blocked, stops it and
// finds the directory as it was.
TEST(SafeFileAbandoned, NoWriteCompletesAndNoTemporaryStays) {
    ScratchDir scratch;
    const fs::path target = scratch.path() / "target";
    regular(target);
    const Snapshot before = snapshot(scratch.path());
    int trying[2];
    ASSERT_EQ(::pipe(trying), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        safe_file::abandonWrites(100ms);
        (void)!::write(trying[1], "t", 1);
        const safe_file::Result result = safe_file::writeFile(target.c_str(), "new", 3);
        ::_exit(result.ok() ? 0 : 1);  // not reached: the writer stays abandoned
    }
    char byte = 0;
    ASSERT_EQ(::read(trying[0], &byte, 1), 1);
    // The child waits in the writer's lock (a futex) for good, or its write ends it.
    const std::string waiting = std::to_string(SYS_futex) + " ";
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (readText("/proc/" + std::to_string(child) + "/syscall").rfind(waiting, 0) != 0 &&
           ::waitpid(child, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(1ms);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the abandoned writer wrote";
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    ::close(trying[0]);
    ::close(trying[1]);
    EXPECT_TRUE(snapshot(scratch.path()) == before) << difference(before, snapshot(scratch.path()));
}

}  // namespace
