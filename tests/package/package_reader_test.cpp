/*
 * Runs the firmware package reader on real files in a temporary folder and compares result code,
 * header texts, source path and image bytes with what each file should give. Table rows go through
 * Load, which picks one of three ways into the reader; separate tests cover sizes, files that
 * cannot be opened or locked, and the release of earlier data. The reader keeps its current
 * package outside the fixture, so a load must come before the getters are asked, and TearDown
 * clears it for the next test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "firmware_package.h"

namespace fs = std::filesystem;

namespace {

class PackageReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir_ = fs::temp_directory_path() / ("pkgtest-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        ClearFirmwarePackage();
        fs::remove_all(dir_);
    }
    // The default name is reused, so a second call overwrites the earlier file. Binary mode keeps
    // CR LF and zero bytes as given, and the temporary stream closes at the end of its statement,
    // so the content is on file before the path is returned.
    std::string Write(const std::string& content, const char* name = "p.vfp") {
        fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
    // Asks for the size with a null buffer first, then copies into a buffer of that size. No image
    // gives an empty string.
    static std::string Image() {
        std::vector<uint8_t> image;
        int32_t size = 0;
        CopyFirmwareImage(nullptr, &size);
        image.resize(static_cast<size_t>(size));
        CopyFirmwareImage(image.data(), &size);
        return std::string(image.begin(), image.end());
    }
    fs::path dir_;
};

struct Case {
    const char* name;
    std::string file;
    PackageResult result;
    // The texts are checked for unusable files too: a file that ends before its code line still
    // yields both sections already closed. The image holds only for the full ways of loading.
    std::string revision, deviceSetup, image;
};

// Ends just before the code line, so a test adds its own; used alone it is a file that stops too
// early. It must be defined above kCases, whose initialisers read it.
const std::string kHeader =
    "<REVISION>\r\nRev 1.2\r\n<END REVISION>\r\n<DEVICE SETUP>\r\nWidth 80\r\n<END DEVICE "
    "SETUP>\r\n";

// Images that start with a zero byte need the explicit length: 00 0D 0A FF 1A 7A is six bytes,
// while a plain literal would end at the first.
const Case kCases[] = {
    {"well formed, image bytes raw", kHeader + "<CODE>\r\n" + std::string("\x00\r\n\xFF\x1Az", 6),
     PackageOk, "Rev 1.2", "Width 80", std::string("\x00\r\n\xFF\x1Az", 6)},
    {"code line last, with CR LF", kHeader + "<CODE>\r\n", PackageOk, "Rev 1.2", "Width 80", ""},
    {"code line last, without CR LF", kHeader + "<CODE>", PackageOk, "Rev 1.2", "Width 80", ""},
    {"tags found inside lines; text after the code tag is not image",
     "x <REVISION> y\r\nA\r\nz<END REVISION>\r\n--<DEVICE SETUP>--\r\nB\r\n<END DEVICE SETUP>!\r\n"
     "junk<CODE>more junk\r\nIMG",
     PackageOk, "A", "B", "IMG"},
    {"lower-case tags are not tags",
     "<revision>\r\nA\r\n<end revision>\r\n<device setup>\r\n<end device setup>\r\n<code>\r\nX",
     PackageUnusable, "", "", ""},
    {"end tags are optional, texts then empty",
     "<REVISION>\r\nA\r\n<DEVICE SETUP>\r\nB\r\n<CODE>\r\nX", PackageOk, "", "", "X"},
    {"empty and blank sections",
     "<REVISION>\r\n<END REVISION>\r\n<DEVICE SETUP>\r\n  \r\n\t\r\n<END DEVICE "
     "SETUP>\r\n<CODE>\r\n",
     PackageOk, "", "", ""},
    {"white space stripped at the ends only",
     "<REVISION>\r\n\r\n  first\r\n\r\nlast \t\v\f\r\n\r\n<END REVISION>\r\n<DEVICE SETUP>\r\n"
     "<END DEVICE SETUP>\r\n<CODE>\r\n",
     PackageOk, "first\r\n\r\nlast", "", ""},
    {"code before device setup", "<REVISION>\r\n<END REVISION>\r\n<CODE>\r\n<DEVICE SETUP>\r\n",
     PackageUnusable, "", "", ""},
    {"end of file before code", kHeader, PackageUnusable, "Rev 1.2", "Width 80", ""},
    {"first tag of a line decides: end revision wins over device setup",
     "<REVISION>\r\nA\r\n<END REVISION><DEVICE SETUP>\r\nB\r\n<END DEVICE SETUP>\r\n<CODE>\r\n",
     // Device setup never opened: its end tag takes the shared buffer as the revision left it.
     PackageUnusable, "A", "A", ""},
    {"overlapping sections share one buffer",
     "<REVISION>\r\nr1\r\n<DEVICE SETUP>\r\nboth\r\n<END REVISION>\r\nd1\r\n<END DEVICE SETUP>\r\n"
     "<CODE>\r\n",
     // The end tag strips the shared buffer in place, so "d1" joins the stripped text.
     PackageOk, "both\r\nboth", "both\r\nbothd1", ""},
    {"a second revision section replaces the first",
     "<REVISION>\r\nold\r\n<END REVISION>\r\n<REVISION>\r\nnew\r\n<END REVISION>\r\n"
     "<DEVICE SETUP>\r\n<CODE>\r\n",
     PackageOk, "new", "", ""},
    {"bare LF line ends: image starts after the LF",
     "<REVISION>\nA\n<END REVISION>\n<DEVICE SETUP>\nB\n<END DEVICE SETUP>\n<CODE>\nIMG", PackageOk,
     "A", "B", "IMG"},
    {"empty file", "", PackageUnusable, "", "", ""},
};

// The three ways in: the header of the file, the whole file, and the whole file's bytes
// read once (the copy a signature is checked on) must all read alike.
enum class Way { HeaderOnly, Full, FromBytes };

PackageResult Load(const std::string& path, Way way) {
    if (way != Way::FromBytes) return LoadFirmwarePackage(path.c_str(), way == Way::HeaderOnly);
    std::vector<uint8_t> bytes;
    // EXPECT, because an ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(ReadPackageBytes(path.c_str(), bytes), PackageOk);
    return LoadFirmwarePackageFromBytes(path.c_str(), bytes);
}

// Nothing is cleared between loads, so each one must also replace whatever the previous row or way
// left behind.
TEST_F(PackageReaderTest, TableOfFiles) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string path = Write(c.file);
        for (Way way : {Way::HeaderOnly, Way::Full, Way::FromBytes}) {
            bool headerOnly = way == Way::HeaderOnly;
            SCOPED_TRACE(headerOnly ? "header only" : way == Way::Full ? "full" : "from bytes");
            EXPECT_EQ(Load(path, way), c.result);
            EXPECT_EQ(GetRevisionText(), c.revision);
            EXPECT_EQ(GetDeviceSetupText(), c.deviceSetup);
            // The path is recorded even when the file turns out unusable.
            EXPECT_EQ(CurrentFirmwarePackage().sourcePath, path);
            EXPECT_EQ(Image(), headerOnly || c.result != PackageOk ? "" : c.image);
        }
    }
}

TEST_F(PackageReaderTest, LongLinesAndLargeImageAreReadWhole) {
    std::string longLine(100000, 'r');
    std::string image(300000, '\0');
    // The pattern runs through all 256 byte values, line ends included, and repeats only after 256
    // bytes (256 * 7 wraps to 0), so a lost or shifted piece shows up.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7);
    std::string path = Write("<REVISION>\r\n" + longLine + "\r\n<END REVISION>\r\n" +
                             "<DEVICE SETUP>\r\n<CODE>\r\n" + image);
    ASSERT_EQ(LoadFirmwarePackage(path.c_str(), false), PackageOk);
    EXPECT_EQ(GetRevisionText(), longLine);
    EXPECT_EQ(Image(), image);
}

// A header that never ends a line, or a section that never closes, would gather the
// whole file into memory (several times over): both are refused as unusable.
TEST_F(PackageReaderTest, HeadersThatNeverEndAreUnusable) {
    std::string noLineEnd = "<REVISION>\r\nr\r\n<END REVISION>\r\n" + std::string(8 << 20, 'x');
    std::string lines;
    // 1,048,576 lines of 14 bytes make about 14.7 million bytes. The code line after them is valid
    // and end tags are optional, so only the length can make this file unusable.
    for (int i = 0; i < (1 << 20); ++i) lines += "line of text\r\n";
    std::string neverCloses = "<REVISION>\r\n<DEVICE SETUP>\r\n" + lines + "<CODE>\r\nIMG";
    for (const std::string& content : {noLineEnd, neverCloses}) {
        std::string path = Write(content);
        for (Way way : {Way::HeaderOnly, Way::Full, Way::FromBytes})
            EXPECT_EQ(Load(path, way), PackageUnusable);
    }
}

TEST_F(PackageReaderTest, UnavailableFiles) {
    std::string good = Write(kHeader + "<CODE>\r\nIMG");
    // Loads something first, so that the failed load below has texts and an image to drop.
    ASSERT_EQ(LoadFirmwarePackage(good.c_str(), false), PackageOk);

    EXPECT_EQ(LoadFirmwarePackage((dir_ / "missing.vfp").c_str(), false), PackageUnavailable);
    EXPECT_EQ(GetRevisionText(), "");
    EXPECT_EQ(Image(), "");

    fs::create_directory(dir_ / "folder.vfp");
    EXPECT_EQ(LoadFirmwarePackage((dir_ / "folder.vfp").c_str(), true), PackageUnavailable);
    // A FIFO without a writer would hold a blocking open for ever.
    ASSERT_EQ(::mkfifo((dir_ / "x.vfp").c_str(), 0600), 0);
    EXPECT_EQ(LoadFirmwarePackage((dir_ / "x.vfp").c_str(), true), PackageUnavailable);
    // Opens at once but never reaches an end, so a reader that went by end of file would not
    // return.
    EXPECT_EQ(LoadFirmwarePackage("/dev/zero", false), PackageUnavailable);

    // Another program holding the file locked for writing; other readers are welcome.
    int holder = ::open(good.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    // A flock lock belongs to the open file, not to the process, so this descriptor conflicts with
    // the reader's own even inside one process.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_EQ(LoadFirmwarePackage(good.c_str(), true), PackageUnavailable);
    // Turns the exclusive lock into a shared one on the same descriptor.
    ASSERT_EQ(::flock(holder, LOCK_SH), 0);
    EXPECT_EQ(LoadFirmwarePackage(good.c_str(), false), PackageOk);
    ::close(holder);
    // Closing the only descriptor of the holder has dropped its lock.
    EXPECT_EQ(LoadFirmwarePackage(good.c_str(), true), PackageOk);
}

TEST_F(PackageReaderTest, HeaderOnlyReleasesAnEarlierImageAndClearEmpties) {
    std::string path = Write(kHeader + "<CODE>\r\nIMG");
    ASSERT_EQ(LoadFirmwarePackage(path.c_str(), false), PackageOk);
    EXPECT_EQ(Image(), "IMG");
    // The same file loaded header only must not leave the image of the full load in place.
    ASSERT_EQ(LoadFirmwarePackage(path.c_str(), true), PackageOk);
    EXPECT_EQ(Image(), "");
    ASSERT_EQ(LoadFirmwarePackage(path.c_str(), false), PackageOk);
    ClearFirmwarePackage();
    EXPECT_EQ(GetRevisionText(), "");
    EXPECT_EQ(GetDeviceSetupText(), "");
    EXPECT_EQ(Image(), "");
}

}  // namespace
