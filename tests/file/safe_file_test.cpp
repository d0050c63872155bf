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
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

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
    const fs::path root = c.name == std::string("FullFileSystemKeepsTheOldFile")
                              ? stage.scratch.path() / "full"
                              : stage.scratch.path();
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
    if (c.name == std::string("FullFileSystemKeepsTheOldFile")) {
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
    const fs::path planted = scratch.path() / ".target.tmp";
    fs::create_symlink(scratch.path() / "victim", planted);
    const Snapshot before = snapshot(scratch.path());
    safe_file::detail::Handle handle = safe_file::detail::NO_HANDLE;
    EXPECT_EQ(safe_file::detail::createExclusive(planted.string(), "", handle), EEXIST);
    EXPECT_EQ(handle, safe_file::detail::NO_HANDLE);
    EXPECT_TRUE(snapshot(scratch.path()) == before);
}

// A write that is abandoned for an ending process leaves the old file and no temporary, and
// keeps a write from completing afterwards. Last in this file: the writer stays abandoned.
TEST(SafeFileAbandoned, NoWriteCompletesAndNoTemporaryStays) {
    ScratchDir scratch;
    const fs::path target = scratch.path() / "target";
    regular(target);
    const Snapshot before = snapshot(scratch.path());
    safe_file::abandonWrites(100ms);
    std::thread writer([&] { safe_file::writeFile(target.c_str(), "new", 3); });
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(snapshot(scratch.path()) == before) << difference(before, snapshot(scratch.path()));
    writer.detach();  // blocked for good, as it would be until the process ends
}

}  // namespace
