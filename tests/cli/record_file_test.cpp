// The station's record file and its package copy, on the real file system.
#include "record_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "package_snapshot.h"
#include "temp_dir.h"

namespace {

// It lacks both the closing brace and the newline, so an append that got through to a refused
// target would show as extra bytes.
const std::string kCutLine = "{\"a\":1";  // what a power cut leaves

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// before the next call looks at it.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// lstat looks at the name itself and does not follow it, so a link counts as there even when its
// target is gone.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Each row's make runs in a fresh folder, and its reason is compared whole, for Open as well as
// for AppendToRecord.
struct RefusedRecord {
    const char* name;
    std::function<void(const TempDir&)> make;  // puts something at "record"
    const char* reason;
    bool targetMade;  // whether "target" exists, and must be left as it was
};

const RefusedRecord kRefusedRecords[] = {
    {"LinkToAFile",
     [](const TempDir& dir) {
         WriteText(dir.Path("target"), kCutLine);
         ::symlink(dir.Path("target").c_str(), dir.Path("record").c_str());
     },
     "is a link, which is never followed", true},
    {"LinkToNothing",
     [](const TempDir& dir) { ::symlink(dir.Path("target").c_str(), dir.Path("record").c_str()); },
     "is a link, which is never followed", false},
    {"Fifo", [](const TempDir& dir) { ::mkfifo(dir.Path("record").c_str(), 0644); },
     "not a regular file", false},
    {"Folder", [](const TempDir& dir) { ::mkdir(dir.Path("record").c_str(), 0755); },
     "not a regular file", false},
    {"HardLinkedFile",
     [](const TempDir& dir) {
         WriteText(dir.Path("target"), kCutLine);
         ::link(dir.Path("target").c_str(), dir.Path("record").c_str());
     },
     "has more than one name (a hard link), which is never written through", true},
};

class RefusedRecords : public ::testing::TestWithParam<RefusedRecord> {};

TEST_P(RefusedRecords, AreNeitherOpenedNorWrittenThrough) {
    TempDir dir;
    GetParam().make(dir);
    std::string record = dir.Path("record");

    RecordFile file;
    std::string why;
    EXPECT_FALSE(file.Open(record, &why));
    EXPECT_EQ(why, GetParam().reason);
    EXPECT_FALSE(file.IsOpen());
    // Cleared so that the next comparison cannot pass on the text Open left behind.
    why.clear();
    EXPECT_FALSE(AppendToRecord(record, "{\"b\":2}", &why));
    EXPECT_EQ(why, GetParam().reason);

    // Not even the cut line's end was added.
    if (GetParam().targetMade)
        EXPECT_EQ(TempDir::Read(dir.Path("target")), kCutLine);
    else
        EXPECT_FALSE(Exists(dir.Path("target")));
}

// GoogleTest takes these names into the test names, so a new row needs a unique name of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(RecordFile, RefusedRecords, ::testing::ValuesIn(kRefusedRecords),
                         [](const auto& info) { return std::string(info.param.name); });

// Both ways of writing, an open RecordFile and the one-off AppendToRecord, must leave the same
// bytes. With {"a":1 in the file a newline comes first, then {"b":2}; an empty file or one that
// ends in a newline gets no blank line.
TEST(RecordFile, EndsACutLastLineBeforeTheNextLine) {
    struct Case {
        const char* name;
        const char* before;  // nullptr: no file yet
        const char* after;
    };
    const Case cases[] = {
        {"new file", nullptr, "{\"b\":2}\n"},
        {"empty file", "", "{\"b\":2}\n"},
        {"ended line", "{\"a\":1}\n", "{\"a\":1}\n{\"b\":2}\n"},
        {"cut line", "{\"a\":1", "{\"a\":1\n{\"b\":2}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string station = dir.Path("station.jsonl"), orphan = dir.Path("orphan.jsonl");
        // The test is on the pointer: nullptr leaves both files unmade, while "" still creates
        // them empty. The comma keeps both writes under the one if.
        if (c.before) WriteText(station, c.before), WriteText(orphan, c.before);
        std::string why;
        {
            // The inner scope ends the RecordFile before the contents are compared.
            RecordFile file;
            ASSERT_TRUE(file.Open(station, &why)) << why;
            ASSERT_TRUE(file.Append("{\"b\":2}", &why)) << why;
        }
        ASSERT_TRUE(AppendToRecord(orphan, "{\"b\":2}", &why)) << why;
        EXPECT_EQ(TempDir::Read(station), c.after);
        EXPECT_EQ(TempDir::Read(orphan), c.after);
    }
}

// Both objects live in this one process, so the hold on the record has to work between two opens
// and not just between two processes. A lock that belongs to the process as a whole would let the
// second one in.
TEST(RecordFile, IsKeptByOneStationAtATime) {
    TempDir dir;
    std::string record = dir.Path("record.jsonl");
    std::string why;
    {
        RecordFile first, second;
        ASSERT_TRUE(first.Open(record, &why)) << why;
        EXPECT_FALSE(second.Open(record, &why));
        EXPECT_EQ(why.rfind("kept by another station: ", 0), 0u) << why;
        // The holder is this test itself. The comma after the number keeps pid 12 from matching
        // 123.
        EXPECT_NE(why.find("(pid " + std::to_string(::getpid()) + ","), std::string::npos) << why;

        // A run whose station died still writes its line beside the station's.
        ASSERT_TRUE(AppendToRecord(record, "{\"orphan\":1}", &why)) << why;
        ASSERT_TRUE(first.Append("{\"station\":1}", &why)) << why;
    }
    // The station's line follows the orphan's although its file was opened earlier, so an append
    // has to go to the current end of the file and not to a remembered offset.
    EXPECT_EQ(TempDir::Read(record), "{\"orphan\":1}\n{\"station\":1}\n");
    RecordFile next;
    EXPECT_TRUE(next.Open(record, &why)) << "the lock goes with its station: " << why;
}

// The file size limit makes a write stop part way, as a full disk does.
class FileSizeLimit {
  public:
    // SIGXFSZ would by default end the test process at the limit; ignored, it lets the write fail
    // with EFBIG.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedSignal = ::signal(SIGXFSZ, SIG_IGN);
        // Starting from the saved values keeps the hard limit as it was. Lowering that too would
        // stop an unprivileged process from raising the soft limit again in the destructor.
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        ::signal(SIGXFSZ, m_savedSignal);
    }

  private:
    rlimit m_saved{};
    sighandler_t m_savedSignal = SIG_DFL;
};

// The first line takes 8 bytes with its newline, so 56 bytes of the long one, which has 211
// characters, fit under the limit of 64. The write that meets the limit just comes back short;
// EFBIG comes from the attempt after it, so Append has to go on with the rest to learn the reason.
TEST(RecordFile, AFailedWriteIsReportedAndItsHalfLineEndedByTheNextAppend) {
    TempDir dir;
    std::string record = dir.Path("record.jsonl");
    RecordFile file;
    std::string why;
    ASSERT_TRUE(file.Open(record, &why)) << why;
    ASSERT_TRUE(file.Append("{\"a\":1}", &why)) << why;
    {
        // The limit holds for the whole process, so its scope covers just the append that is to
        // fail.
        FileSizeLimit limit(64);
        EXPECT_FALSE(file.Append("{\"long\":\"" + std::string(200, 'x') + "\"}", &why));
        EXPECT_EQ(why, std::strerror(EFBIG));
    }
    std::string cut = TempDir::Read(record);
    ASSERT_EQ(cut.size(), 64u) << "the write stopped part way";
    ASSERT_NE(cut.back(), '\n');

    // The same object goes on after its failure, without being opened again. The newline put
    // before the new line confines the damage to the cut one.
    ASSERT_TRUE(file.Append("{\"b\":2}", &why)) << why;
    EXPECT_EQ(TempDir::Read(record), cut + "\n{\"b\":2}\n");
}

// TMPDIR points into the test's own folder, so the copies are made there, and the clearing of
// leftovers meets just what the test put there.
class PackageSnapshotTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* saved = std::getenv("TMPDIR");
        // Copied into a string because the setenv below may make getenv's pointer invalid.
        if (saved) m_savedTmpdir = saved;
        // Kept apart from the text, since a variable set to nothing and one not set at all would
        // both leave the saved string empty.
        m_hadTmpdir = saved != nullptr;
        ::setenv("TMPDIR", m_temp.Path("").c_str(), 1);
    }
    void TearDown() override {
        if (m_hadTmpdir)
            ::setenv("TMPDIR", m_savedTmpdir.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    std::string Path(const std::string& name) const { return m_temp.Path(name); }

    // A station killed after making its copy: its folder stays behind, held by nobody.
    std::string FolderOfAKilledStation() {
        int pipeEnds[2];
        EXPECT_EQ(::pipe(pipeEnds), 0);
        pid_t child = ::fork();
        if (child == 0) {
            // SIGKILL at the end of this block comes before the destructor could run, so the copy
            // and its folder stay on disk.
            PackageSnapshot snapshot;
            std::string why;
            if (snapshot.Make("left", std::nullopt, &why)) {
                std::string folder = snapshot.Path();
                [[maybe_unused]] ssize_t n = ::write(pipeEnds[1], folder.data(), folder.size());
            }
            ::raise(SIGKILL);
        }
        ::close(pipeEnds[1]);
        char buffer[4096];
        // The parent has closed its own write end, so a child that dies without writing gives end
        // of file here and not an endless wait. The waitpid below makes sure that the child is
        // gone before the caller makes its next snapshot.
        ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        ::close(pipeEnds[0]);
        ::waitpid(child, nullptr, 0);
        std::string package = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
        EXPECT_EQ(TempDir::Read(package), "left");
        return std::filesystem::path(package).parent_path().string();
    }

    TempDir m_temp;
    std::string m_savedTmpdir;
    bool m_hadTmpdir = false;
};

TEST_F(PackageSnapshotTest, WritesAPrivateCopyAndTakesItAway) {
    std::string folder;
    {
        PackageSnapshot snapshot;
        std::string why;
        // The length is given because the content starts with a zero byte, at which a plain
        // literal would end.
        ASSERT_TRUE(snapshot.Make(std::string("\x00\x01vfp", 5), std::nullopt, &why)) << why;
        EXPECT_EQ(TempDir::Read(snapshot.Path()), std::string("\x00\x01vfp", 5));
        folder = std::filesystem::path(snapshot.Path()).parent_path().string();
        EXPECT_EQ(folder.rfind(Path("veldrane-station-"), 0), 0u) << folder;
        struct stat st {};
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        // The permission bits leave the folder to its owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    EXPECT_FALSE(Exists(folder));
}

TEST_F(PackageSnapshotTest, TakesAwayOnlyWhatGoneStationsLeft) {
    std::string left = FolderOfAKilledStation();
    ASSERT_TRUE(Exists(left));
    PackageSnapshot living;
    std::string why;
    ASSERT_TRUE(living.Make("living", std::nullopt, &why)) << why;
    // Nothing but the second station's Make ran since the folder was last seen, so Make itself
    // clears what dead stations left.
    EXPECT_FALSE(Exists(left));

    // A link by the name is no folder of ours: neither it nor what it points to goes.
    ::mkdir(Path("precious").c_str(), 0700);
    WriteText(Path("precious/file"), "keep");
    ::symlink(Path("precious").c_str(), Path("veldrane-station-link").c_str());
    // Another user's folder is not ours to take away.
    bool root = ::geteuid() == 0;
    // Giving a folder to another user takes root, so that part is left out for an ordinary user.
    if (root) {
        ::mkdir(Path("veldrane-station-other").c_str(), 0700);
        ASSERT_EQ(::chown(Path("veldrane-station-other").c_str(), 65534, 65534), 0);
    }

    // This Make meets a living station's folder, a link and, as root, a stranger's folder, each
    // with the prefix it looks for, and must leave them all.
    PackageSnapshot next;
    ASSERT_TRUE(next.Make("next", std::nullopt, &why)) << why;
    EXPECT_EQ(TempDir::Read(living.Path()), "living") << "a living station's copy stays";
    EXPECT_EQ(TempDir::Read(next.Path()), "next");
    EXPECT_TRUE(Exists(Path("veldrane-station-link")));
    EXPECT_EQ(TempDir::Read(Path("precious/file")), "keep");
    if (root) {
        EXPECT_TRUE(Exists(Path("veldrane-station-other")));
    }
}

}  // namespace
