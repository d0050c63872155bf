// Proves the BMP writer: the exact bytes of every layout (1 to 4 channels, row padding, top-down
// rows, the 54-byte header field by field and the grey colour table), the refusals in their
// order, and that a failed write (open, write, flush, close) reports false with the reason,
// leaves no temporary file and never destroys an earlier file of the same name; that a pipe
// gets at most about a second, and that links planted by others in shared directories are
// refused.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "image/bmp_image.h"
#include "tests/image/bmp_test_files.h"
#include "tests/support/scratch_dir.h"

namespace {

using readback::test::Bytes;
using readback::test::le16;
using readback::test::le32;

// The 54 header bytes as the test states them, field by field.
Bytes expectedHeader(std::uint32_t fileSize, std::uint32_t offBits, std::int32_t width,
                     std::int32_t height, std::uint32_t bitCount, std::uint32_t imageSize,
                     std::uint32_t coloursUsed) {
    Bytes header(54, 0);
    header[0] = 'B';
    header[1] = 'M';
    readback::test::putLe32(header, 2, fileSize);
    readback::test::putLe32(header, 10, offBits);
    readback::test::putLe32(header, 14, 40);
    readback::test::putLe32(header, 18, static_cast<std::uint32_t>(width));
    readback::test::putLe32(header, 22, static_cast<std::uint32_t>(height));
    readback::test::putLe16(header, 26, 1);
    readback::test::putLe16(header, 28, bitCount);
    readback::test::putLe32(header, 34, imageSize);
    readback::test::putLe32(header, 38, 2835);
    readback::test::putLe32(header, 42, 2835);
    readback::test::putLe32(header, 46, coloursUsed);
    return header;
}

Bytes greyTable() {
    Bytes table;
    for (int i = 0; i < 256; ++i) {
        const auto grey = static_cast<std::uint8_t>(i);
        table.insert(table.end(), {grey, grey, grey, 0});
    }
    return table;
}

struct LayoutCase {
    const char* name;
    std::int32_t width, height, channels;
    Bytes data;
    // expected header values
    std::uint32_t fileSize, offBits, imageSize, coloursUsed;
    Bytes pixelRows;  // everything after the header and colour table
};

TEST(BmpWriter, WritesEachLayoutByteForByte) {
    const LayoutCase cases[] = {
        {"2x2 RGB rows padded by 2",
         2,
         2,
         3,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         70,
         54,
         16,
         0,
         {3, 2, 1, 6, 5, 4, 0, 0, 9, 8, 7, 12, 11, 10, 0, 0}},
        {"3x1 grey index with the colour table",
         3,
         1,
         1,
         {0, 128, 255},
         1082,
         1078,
         4,
         256,
         {0, 128, 255, 0}},
        {"1x1 RGB padded by 1", 1, 1, 3, {10, 20, 30}, 58, 54, 4, 0, {30, 20, 10, 0}},
        {"2x1 two-byte pixels unchanged", 2, 1, 2, {1, 2, 3, 4}, 58, 54, 4, 0, {1, 2, 3, 4}},
        {"3x1 two-byte pixels padded by 2",
         3,
         1,
         2,
         {1, 2, 3, 4, 5, 6},
         62,
         54,
         8,
         0,
         {1, 2, 3, 4, 5, 6, 0, 0}},
        {"1x2 RGBA keeps alpha",
         1,
         2,
         4,
         {1, 2, 3, 4, 5, 6, 7, 8},
         62,
         54,
         8,
         0,
         {3, 2, 1, 4, 7, 6, 5, 8}},
        {"top-down rows in the caller's order",
         2,
         -2,
         3,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         70,
         54,
         16,
         0,
         {3, 2, 1, 6, 5, 4, 0, 0, 9, 8, 7, 12, 11, 10, 0, 0}},
        {"top-down grey",
         1,
         -3,
         1,
         {7, 8, 9},
         1090,
         1078,
         12,
         256,
         {7, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0, 0}},
    };
    readback::test::ScratchDir files;
    for (const LayoutCase& c : cases) {
        const std::string path = files.file("out.bmp");
        const Bytes before = c.data;
        BmpImage image;
        ASSERT_TRUE(image.save(path.c_str(), c.width, c.height, c.channels, c.data.data()))
            << c.name << ": " << image.getErrorMessage();
        EXPECT_EQ(image.getErrorMessage(), "No error.") << c.name;
        EXPECT_EQ(c.data, before) << c.name << ": the caller's buffer changed";

        Bytes expected =
            expectedHeader(c.fileSize, c.offBits, c.width, c.height,
                           8 * static_cast<std::uint32_t>(c.channels), c.imageSize, c.coloursUsed);
        if (c.channels == 1) {
            const Bytes table = greyTable();
            expected.insert(expected.end(), table.begin(), table.end());
        }
        expected.insert(expected.end(), c.pixelRows.begin(), c.pixelRows.end());
        EXPECT_EQ(readback::test::readFile(path), expected) << c.name;
    }
}

TEST(BmpWriter, ScreenshotFileHasTheDocumentedHeaderAndBgraRows) {
    constexpr int SIDE = 512;
    Bytes rgba(SIDE * SIDE * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        rgba[i] = static_cast<std::uint8_t>((i * 13) ^ (i >> 11));
    }
    const Bytes before = rgba;
    readback::test::ScratchDir files;
    const std::string path = files.file("screenshot.bmp");
    BmpImage image;
    ASSERT_TRUE(image.save(path.c_str(), SIDE, SIDE, 4, rgba.data()));
    EXPECT_EQ(rgba, before);

    const Bytes file = readback::test::readFile(path);
    ASSERT_EQ(file.size(), 1048630u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    const struct {
        std::size_t offset;
        int width;
        std::uint32_t value;
        const char* field;
    } fields[] = {
        {2, 4, 1048630, "bfSize"},
        {6, 2, 0, "bfReserved1"},
        {8, 2, 0, "bfReserved2"},
        {10, 4, 54, "bfOffBits"},
        {14, 4, 40, "biSize"},
        {18, 4, 512, "biWidth"},
        {22, 4, 512, "biHeight"},
        {26, 2, 1, "biPlanes"},
        {28, 2, 32, "biBitCount"},
        {30, 4, 0, "biCompression"},
        {34, 4, 1048576, "biSizeImage"},
        {38, 4, 2835, "biXPelsPerMeter"},
        {42, 4, 2835, "biYPelsPerMeter"},
        {46, 4, 0, "biClrUsed"},
        {50, 4, 0, "biClrImportant"},
    };
    for (const auto& f : fields) {
        const std::uint32_t value = f.width == 2 ? le16(file, f.offset) : le32(file, f.offset);
        EXPECT_EQ(value, f.value) << f.field;
    }
    for (std::size_t p = 0; p < rgba.size(); p += 4) {
        ASSERT_EQ(file[54 + p + 0], rgba[p + 2]) << "blue of pixel " << p / 4;
        ASSERT_EQ(file[54 + p + 1], rgba[p + 1]) << "green of pixel " << p / 4;
        ASSERT_EQ(file[54 + p + 2], rgba[p + 0]) << "red of pixel " << p / 4;
        ASSERT_EQ(file[54 + p + 3], rgba[p + 3]) << "alpha of pixel " << p / 4;
    }
}

TEST(BmpWriter, RefusesBadArgumentsInOrderAndCreatesNoFile) {
    const std::uint8_t pixel[4] = {1, 2, 3, 4};
    readback::test::ScratchDir files;
    const std::string path = files.file("out.bmp");
    const struct {
        const char* name;
        const char* fileName;
        std::int32_t width, height, channels;
        const std::uint8_t* data;
        const char* message;
    } cases[] = {
        {"null name", nullptr, 1, 1, 4, pixel, "File name is not specified (NULL pointer)."},
        {"null data", path.c_str(), 1, 1, 4, nullptr, "File name is not specified (NULL pointer)."},
        {"null before zero size", path.c_str(), 0, 0, 4, nullptr,
         "File name is not specified (NULL pointer)."},
        {"zero width", path.c_str(), 0, 1, 4, pixel, "Zero width or height."},
        {"zero height", path.c_str(), 1, 0, 4, pixel, "Zero width or height."},
        {"zero size before channel count", path.c_str(), 0, 1, 9, pixel, "Zero width or height."},
        {"no channels", path.c_str(), 1, 1, 0, pixel,
         "Unsupported channel count (1 to 4 channels are written)."},
        {"five channels", path.c_str(), 1, 1, 5, pixel,
         "Unsupported channel count (1 to 4 channels are written)."},
        {"negative channels", path.c_str(), 1, 1, -3, pixel,
         "Unsupported channel count (1 to 4 channels are written)."},
        {"negative width", path.c_str(), -1, 1, 4, pixel, "Negative width."},
        // Refused before a byte of data is touched, so a tiny buffer is safe here.
        {"4 GiB of grey rows", path.c_str(), 65536, 65536, 1, pixel,
         "Image is too large for a BMP file."},
        {"one row past 32 bits", path.c_str(), 0x40000000, 1, 4, pixel,
         "Image is too large for a BMP file."},
        {"largest sizes", path.c_str(), INT32_MAX, INT32_MIN, 4, pixel,
         "Image is too large for a BMP file."},
        {"largest height of one-byte rows", path.c_str(), 1, INT32_MIN, 1, pixel,
         "Image is too large for a BMP file."},
    };
    for (const auto& c : cases) {
        BmpImage image;
        EXPECT_FALSE(image.save(c.fileName, c.width, c.height, c.channels, c.data)) << c.name;
        EXPECT_EQ(image.getErrorMessage(), c.message) << c.name;
        EXPECT_TRUE(files.entries().empty()) << c.name;
    }
}

TEST(BmpWriter, SuccessAfterAFailureSaysNoErrorAndImageFieldsStayAsTheyWere) {
    readback::test::ScratchDir files;
    const Bytes source =
        readback::test::makeBmp({.width = 1, .height = 1, .bitCount = 24}, {}, {9, 8, 7, 0});
    readback::test::writeFile(files.file("in.bmp"), source);
    BmpImage image;
    ASSERT_TRUE(image.read(files.file("in.bmp").c_str()));
    const std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(image.save(files.file("out.bmp").c_str(), 0, 1, 4, data));
    EXPECT_TRUE(image.save(files.file("out.bmp").c_str(), 2, 1, 4, data));
    EXPECT_EQ(image.getErrorMessage(), "No error.");
    EXPECT_EQ(image.getWidth(), 1);
    EXPECT_EQ(image.getHeight(), 1);
    EXPECT_EQ(image.getBitCount(), 24);
    EXPECT_EQ(image.getDataSize(), 3);
    EXPECT_EQ(Bytes(image.getPixels(), image.getPixels() + 3), (Bytes{7, 8, 9}));
}

std::string openFailure(int errorNumber) {
    return std::string("Failed to open an optput file. ") + std::strerror(errorNumber) + ".";
}

TEST(BmpWriter, UnopenablePathsFailWithTheOpenMessageAndTheReason) {
    readback::test::ScratchDir files;
    readback::test::writeFile(files.file("plain"), {1, 2, 3});
    std::filesystem::create_symlink("loop-b", files.path() / "loop-a");
    std::filesystem::create_symlink("loop-a", files.path() / "loop-b");
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socketFd, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string socketPath = files.file("socket");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const std::uint8_t data[4] = {1, 2, 3, 4};
    const std::pair<std::string, int> paths[] = {
        {files.file("no-such-dir/out.bmp"), ENOENT},
        {files.file("plain/out.bmp"), ENOTDIR},  // a path under a regular file
        {files.file(""), EISDIR},                // the directory itself
        {files.file("loop-a"), ELOOP},
        {socketPath, ENXIO},
    };
    for (const auto& [path, reason] : paths) {
        BmpImage image;
        EXPECT_FALSE(image.save(path.c_str(), 1, 1, 4, data)) << path;
        EXPECT_EQ(image.getErrorMessage(), openFailure(reason)) << path;
    }
    ::close(socketFd);
    EXPECT_EQ(files.entries(), (std::vector<std::string>{"loop-a", "loop-b", "plain", "socket"}));
    EXPECT_EQ(readback::test::readFile(files.file("plain")), (Bytes{1, 2, 3}));
}

// The working directory is restored whatever the test body does.
class InDirectory {
  public:
    explicit InDirectory(const std::filesystem::path& directory)
        : before(std::filesystem::current_path()) {
        std::filesystem::current_path(directory);
    }
    ~InDirectory() { std::filesystem::current_path(before); }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

  private:
    std::filesystem::path before;
};

TEST(BmpWriter, EmptyNameFailsWithTheOpenMessageAndLeavesNothingBehind) {
    readback::test::ScratchDir files;
    const std::uint8_t data[4] = {1, 2, 3, 4};
    BmpImage image;
    {
        InDirectory inside(files.path());
        EXPECT_FALSE(image.save("", 1, 1, 4, data));
    }
    EXPECT_EQ(image.getErrorMessage(), openFailure(ENOENT));
    EXPECT_TRUE(files.entries().empty());
}

TEST(BmpWriter, DeletedWorkingDirectoryFailsWithTheReason) {
    readback::test::ScratchDir files;
    std::filesystem::create_directory(files.path() / "gone");
    const std::uint8_t data[4] = {1, 2, 3, 4};
    BmpImage image;
    {
        InDirectory inside(files.path() / "gone");
        std::filesystem::remove(files.path() / "gone");
        EXPECT_FALSE(image.save("screenshot.bmp", 1, 1, 4, data));
    }
    EXPECT_EQ(image.getErrorMessage(), openFailure(ENOENT));
}

TEST(BmpWriter, FullDeviceFailsWithTheReasonAndStaysADevice) {
    const std::uint8_t data[4] = {1, 2, 3, 4};
    BmpImage image;
    EXPECT_FALSE(image.save("/dev/full", 1, 1, 4, data));
    EXPECT_EQ(image.getErrorMessage(),
              std::string("Failed to write the output file: ") + std::strerror(ENOSPC) + ".");
    struct stat info = {};
    ASSERT_EQ(::stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << "the device must not be replaced by a file";
}

TEST(BmpWriter, WriteFailureKeepsThePreviousFileAndLeavesNoTemporary) {
    readback::test::ScratchDir files;
    const std::string path = files.file("screenshot.bmp");
    const Bytes previous(100, 0x5A);
    readback::test::writeFile(path, previous);

    // A file-size limit makes the write fail part-way, as a full disk would.
    readback::test::FileSizeLimit limit(4096);
    const Bytes rgba(64 * 64 * 4, 0x11);
    BmpImage image;
    EXPECT_FALSE(image.save(path.c_str(), 64, 64, 4, rgba.data()));
    EXPECT_EQ(image.getErrorMessage(),
              std::string("Failed to write the output file: ") + std::strerror(EFBIG) + ".");
    EXPECT_EQ(readback::test::readFile(path), previous);
    EXPECT_EQ(files.entries(), std::vector<std::string>{"screenshot.bmp"});

    // Below the limit the same name is replaced as usual.
    EXPECT_TRUE(image.save(path.c_str(), 4, 4, 4, rgba.data()));
    EXPECT_EQ(readback::test::readFile(path).size(), 54u + 64u);
    EXPECT_EQ(files.entries(), std::vector<std::string>{"screenshot.bmp"});
}

TEST(BmpWriter, ReplacesAnExistingFileWholeAndKeepsItsPermissions) {
    readback::test::ScratchDir files;
    const std::string path = files.file("out.bmp");
    readback::test::writeFile(path,
                              Bytes(5000, 0x77));  // longer than the new file: no tail may stay
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const std::uint8_t data[4] = {1, 2, 3, 4};
    BmpImage image;
    ASSERT_TRUE(image.save(path.c_str(), 1, 1, 4, data));
    EXPECT_EQ(readback::test::readFile(path).size(), 58u);
    struct stat info = {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(files.entries(), std::vector<std::string>{"out.bmp"});
}

TEST(BmpWriter, NewFileGetsTheUmaskPermissionsOfAPlainCreate) {
    readback::test::ScratchDir files;
    const mode_t previous = ::umask(027);
    const std::uint8_t data[4] = {1, 2, 3, 4};
    BmpImage image;
    const bool saved = image.save(files.file("new.bmp").c_str(), 1, 1, 4, data);
    ::umask(previous);
    ASSERT_TRUE(saved);
    struct stat info = {};
    ASSERT_EQ(::stat(files.file("new.bmp").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(BmpWriter, WritesThroughASymbolicLinkAndKeepsTheLink) {
    readback::test::ScratchDir files;
    std::filesystem::create_directory(files.path() / "real");
    readback::test::writeFile(files.file("real/target.bmp"), {1});
    std::filesystem::create_symlink(files.path() / "real/target.bmp", files.path() / "link.bmp");
    const std::uint8_t data[4] = {1, 2, 3, 4};
    BmpImage image;
    ASSERT_TRUE(image.save(files.file("link.bmp").c_str(), 1, 1, 4, data));
    EXPECT_TRUE(std::filesystem::is_symlink(files.path() / "link.bmp"));
    EXPECT_EQ(readback::test::readFile(files.file("real/target.bmp")).size(), 58u);
    EXPECT_EQ(files.entries(), (std::vector<std::string>{"link.bmp", "real"}));
}

TEST(BmpWriter, PipeWithoutAReaderFailsInsteadOfHanging) {
    readback::test::ScratchDir files;
    const std::string path = files.file("pipe");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const std::uint8_t data[4] = {1, 2, 3, 4};
    BmpImage image;
    EXPECT_FALSE(image.save(path.c_str(), 1, 1, 4, data));
    EXPECT_EQ(image.getErrorMessage(), "Failed to open an optput file. No process reads the pipe.");
}

// A pipe with a reader: what the reader does decides the outcome. The program ignores SIGPIPE,
// as this test does, so that a reader that goes away fails the write instead of killing it.
class PipeTarget : public ::testing::Test {
  protected:
    void SetUp() override {
        previousHandler = std::signal(SIGPIPE, SIG_IGN);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
    }
    void TearDown() override {
        if (reader >= 0) {
            ::close(reader);
        }
        std::signal(SIGPIPE, previousHandler);
    }

    readback::test::ScratchDir files;
    const std::string path = files.file("pipe");
    const Bytes rgba = Bytes(512 * 512 * 4, 0x42);  // far more than a pipe holds
    int reader = -1;
    void (*previousHandler)(int) = SIG_DFL;
};

TEST_F(PipeTarget, AReaderThatTakesEverythingGetsTheWholeFile) {
    std::thread drain([this] {
        ::fcntl(reader, F_SETFL, 0);
        pollfd ready = {reader, POLLIN, 0};
        ::poll(&ready, 1, 5000);
        std::vector<char> buffer(65536);
        std::size_t total = 0;
        while (true) {
            const ssize_t got = ::read(reader, buffer.data(), buffer.size());
            if (got <= 0) {
                break;
            }
            total += static_cast<std::size_t>(got);
        }
        EXPECT_EQ(total, 54u + rgba.size());
    });
    BmpImage image;
    EXPECT_TRUE(image.save(path.c_str(), 512, 512, 4, rgba.data())) << image.getErrorMessage();
    drain.join();
}

TEST_F(PipeTarget, AReaderThatNeverReadsFailsTheSaveWithinAboutASecond) {
    BmpImage image;
    EXPECT_FALSE(image.save(path.c_str(), 512, 512, 4, rgba.data()));
    EXPECT_EQ(image.getErrorMessage(),
              "Failed to write the output file: it did not take the data within a second.");
}

TEST_F(PipeTarget, AReaderThatGoesAwayFailsTheWriteWithTheReason) {
    std::thread early([this] {
        pollfd ready = {reader, POLLIN, 0};
        ::poll(&ready, 1, 5000);
        char some[100];
        EXPECT_GT(::read(reader, some, sizeof some), 0);
        ::close(reader);
        reader = -1;
    });
    BmpImage image;
    const bool saved = image.save(path.c_str(), 512, 512, 4, rgba.data());
    early.join();
    EXPECT_FALSE(saved);
    EXPECT_EQ(image.getErrorMessage(),
              std::string("Failed to write the output file: ") + std::strerror(EPIPE) + ".");
}

TEST(BmpWriter, NullDeviceTakesTheFile) {
    const std::uint8_t data[4] = {1, 2, 3, 4};
    BmpImage image;
    EXPECT_TRUE(image.save("/dev/null", 1, 1, 4, data)) << image.getErrorMessage();
    struct stat info = {};
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// Links in a directory that others may write to, followed or refused as the kernel's
// protected_symlinks rule would (and whatever the sysctl is set to). Root changes the owners;
// the victim file's bytes show whether the link was followed.
struct LinkCase {
    const char* name;
    mode_t directoryMode;
    bool linkOwnedByOther;
    bool directoryOwnedByOther;
    bool followed;
};

void PrintTo(const LinkCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr uid_t OTHER_USER = 65534;

const LinkCase LINK_CASES[] = {
    {"OthersLinkInStickyWorldWritableDirectoryRefused", 01777, true, false, false},
    {"OwnLinkInStickyWorldWritableDirectoryFollowed", 01777, false, false, true},
    {"LinkOfTheDirectorysOwnerFollowed", 01777, true, true, true},
    {"OthersLinkWithoutTheStickyBitFollowed", 0777, true, false, true},
    {"OthersLinkInADirectoryOnlyTheOwnerWritesFollowed", 01755, true, false, true},
};

class LinkInSharedDirectory : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkInSharedDirectory, FollowedOnlyWhereTheKernelWould) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "changing the owner of a link needs root";
    }
    const LinkCase& c = GetParam();
    readback::test::ScratchDir files;
    const std::filesystem::path shared = files.path() / "shared";
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), c.directoryMode), 0);
    if (c.directoryOwnedByOther) {
        ASSERT_EQ(::chown(shared.c_str(), OTHER_USER, OTHER_USER), 0);
    }
    const Bytes victim(100, 0x5A);
    readback::test::writeFile(files.file("victim"), victim);
    const std::filesystem::path link = shared / "screenshot.bmp";
    std::filesystem::create_symlink("../victim", link);
    if (c.linkOwnedByOther) {
        ASSERT_EQ(::lchown(link.c_str(), OTHER_USER, OTHER_USER), 0);
    }

    const std::uint8_t data[4] = {1, 2, 3, 4};
    BmpImage image;
    const bool saved = image.save(link.c_str(), 1, 1, 4, data);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    if (c.followed) {
        EXPECT_TRUE(saved) << image.getErrorMessage();
        EXPECT_EQ(readback::test::readFile(files.file("victim")).size(), 58u);
    } else {
        EXPECT_FALSE(saved);
        EXPECT_EQ(image.getErrorMessage(),
                  "Refused to follow a symbolic link that another user owns in a sticky, "
                  "world-writable directory.");
        EXPECT_EQ(readback::test::readFile(files.file("victim")), victim);
    }
    EXPECT_EQ(files.entries(), (std::vector<std::string>{"shared", "victim"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkInSharedDirectory, ::testing::ValuesIn(LINK_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(BmpWriter, EveryLinkOfAChainIsCheckedAndAnUnsafeOneStopsIt) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "changing the owner of a link needs root";
    }
    // own link -> planted link in a sticky directory -> victim
    readback::test::ScratchDir files;
    const std::filesystem::path shared = files.path() / "shared";
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const Bytes victim(100, 0x5A);
    readback::test::writeFile(files.file("victim"), victim);
    std::filesystem::create_symlink("../victim", shared / "planted");
    ASSERT_EQ(::lchown((shared / "planted").c_str(), OTHER_USER, OTHER_USER), 0);
    std::filesystem::create_symlink("shared/planted", files.path() / "mine.bmp");

    const std::uint8_t data[4] = {1, 2, 3, 4};
    BmpImage image;
    EXPECT_FALSE(image.save(files.file("mine.bmp").c_str(), 1, 1, 4, data));
    EXPECT_EQ(readback::test::readFile(files.file("victim")), victim);
}

}  // namespace

TEST(BmpWriter, AWriteProtectedFileIsNotReplaced) {
    // Root may write any file, so the save runs in a child process that, under root, becomes
    // an unprivileged user first.
    readback::test::ScratchDir files;
    ASSERT_EQ(::chmod(files.file("").c_str(), 0777), 0);  // renaming inside it is allowed
    const std::string path = files.file("protected.bmp");
    const Bytes previous(100, 0x3C);
    readback::test::writeFile(path, previous);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(2);
        }
        const std::uint8_t data[4] = {1, 2, 3, 4};
        BmpImage image;
        const bool saved = image.save(path.c_str(), 1, 1, 4, data);
        const bool toldWhy = image.getErrorMessage() == openFailure(EACCES);
        ::_exit(!saved && toldWhy ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save succeeded or gave another reason";
    EXPECT_EQ(readback::test::readFile(path), previous);
    EXPECT_EQ(files.entries(), std::vector<std::string>{"protected.bmp"});
}
