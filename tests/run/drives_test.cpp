// The drives the file page offers on this machine, and the path rules around them.
#include "drives.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace {

// Fixed cases check the path rules, and one test walks the volumes mounted on the machine it runs
// on. The cases pass each path with kDrives to DriveOfPath and compare the mount point it picks,
// while the walk takes its list from ListDrives. The walk also moves the working directory of the
// whole process through MakeDriveCurrent, so it notes the starting directory first and returns
// there last.
struct DriveOfPathCase {
    const char* name;
    const char* path;
    const char* drive;
};

const std::vector<DriveEntry> kDrives = {{"/", DriveKind::Fixed},
                                         {"/media/stick", DriveKind::Removable},
                                         {"/media/stick/inner", DriveKind::Removable},
                                         {"/mnt/cd", DriveKind::CdRom}};

// A bare prefix comparison is not enough: /media/stick2/prog starts with the characters of
// /media/stick, but stick2 is another component, so only / matches.
const DriveOfPathCase kDriveOfPathCases[] = {
    {"LongestMountPointWins", "/media/stick/inner/x.vfp", "/media/stick/inner"},
    {"BelowAMountPoint", "/media/stick/prog/Firmware Files", "/media/stick"},
    {"TheMountPointItself", "/media/stick", "/media/stick"},
    {"WholeComponentsOnly", "/media/stick2/prog", "/"},
    {"RootHoldsTheRest", "/home/user/prog", "/"},
    {"RelativePathOnNoDrive", "prog/Firmware Files", ""},
};

class DriveOfPathTest : public testing::TestWithParam<DriveOfPathCase> {};

TEST_P(DriveOfPathTest, PicksTheVolumeThatHoldsThePath) {
    EXPECT_EQ(DriveOfPath(GetParam().path, kDrives), GetParam().drive);
}

INSTANTIATE_TEST_SUITE_P(Paths, DriveOfPathTest, testing::ValuesIn(kDriveOfPathCases),
                         [](const testing::TestParamInfo<DriveOfPathCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Drives, PathNotOnAListedVolume) {
    // With no entry for /, even an absolute path can belong to no drive.
    EXPECT_EQ(DriveOfPath("/home/x", {{"/media/stick", DriveKind::Removable}}), "");
    EXPECT_EQ(DriveOfPath("/x", {}), "");
}

TEST(Drives, RootEndsInExactlyOneSeparator) {
    EXPECT_EQ(DriveRoot("/"), "/");
    EXPECT_EQ(DriveRoot("/media/stick"), "/media/stick/");
    EXPECT_EQ(DriveRoot("/media/stick//"), "/media/stick/");
}

// The real mount table: the root first, then real volumes only, each a folder one can enter.
TEST(Drives, ThisMachinesVolumes) {
    char here[PATH_MAX];
    ASSERT_TRUE(getcwd(here, sizeof here));
    std::vector<DriveEntry> drives = ListDrives();
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives.front().name, "/");
    for (size_t i = 0; i < drives.size(); ++i) {
        const std::string& name = drives[i].name;
        SCOPED_TRACE(name);
        if (i > 0) {
            EXPECT_LT(drives[i - 1].name, name);  // name order, no duplicates
        }
        // rfind with position 0 tests only the start of the name, so /dev/shm is rejected and
        // /media/dev passes.
        for (const char* pseudo : {"/proc", "/sys", "/dev", "/run"})
            EXPECT_NE(name.rfind(pseudo, 0), 0u) << "a pseudo file system is offered";
        struct stat st {};
        EXPECT_TRUE(stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
        EXPECT_TRUE(MakeDriveCurrent(name));
        char now[PATH_MAX];
        ASSERT_TRUE(getcwd(now, sizeof now));
        // Holds only if the name is the resolved path, without symbolic links or a trailing
        // separator.
        EXPECT_EQ(std::string(now), name);
    }
    EXPECT_FALSE(MakeDriveCurrent("/no/such/volume"));
    EXPECT_FALSE(MakeDriveCurrent(""));
    ASSERT_EQ(chdir(here), 0);
}

}  // namespace
