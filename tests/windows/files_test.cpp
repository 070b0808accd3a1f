// The Windows file side: package files shared with readers only, Status.log readable by others
// only, the program folder, the drive list, and the port's exclusive open.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "drives.h"
#include "firmware_package.h"
#include "log_file.h"
#include "log_folder.h"
#include "modem_lines_win32.h"
#include "package_file.h"
#include "program_folder.h"
#include "program_run.h"
#include "serial_port.h"
#include "win_temp_dir.h"

namespace {

const std::string kDemoPackage = VELDRANE_DEMO_PACKAGE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class HeldFile {
  public:
    explicit HeldFile(HANDLE handle) : m_handle(handle) {}
    ~HeldFile() {
        if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    }
    bool Held() const { return m_handle != INVALID_HANDLE_VALUE; }

  private:
    HANDLE m_handle;
};

TEST(PackageFileOnWindows, TheDemoPackageReadsInFull) {
    ASSERT_EQ(LoadFirmwarePackage(kDemoPackage.c_str(), false), PackageOk);
    int32_t size = 0;
    CopyFirmwareImage(nullptr, &size);
    EXPECT_GT(size, 0);
    EXPECT_FALSE(GetRevisionText().empty());
    ClearFirmwarePackage();
}

// Two loaders may read one package at once; nobody may write it meanwhile.
TEST(PackageFileOnWindows, OtherReadersShareItWritersDoNot) {
    PackageFile file;
    ASSERT_TRUE(file.Open(kDemoPackage.c_str()));
    HeldFile reader(OpenAsAnotherProgram(kDemoPackage, GENERIC_READ, kShareAll));
    EXPECT_TRUE(reader.Held());
    PackageFile second;
    EXPECT_TRUE(second.Open(kDemoPackage.c_str()));
    HeldFile writer(OpenAsAnotherProgram(kDemoPackage, GENERIC_READ | GENERIC_WRITE, kShareAll));
    EXPECT_FALSE(writer.Held());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

TEST(PackageFileOnWindows, AFileAnotherProgramHasOpenIsUnavailable) {
    WinTempDir dir;
    std::string copy = dir.Write("p.vfp", WinTempDir::Read(kDemoPackage));
    {
        HeldFile editor(OpenAsAnotherProgram(copy, GENERIC_READ | GENERIC_WRITE, kShareAll));
        ASSERT_TRUE(editor.Held());
        EXPECT_EQ(LoadFirmwarePackage(copy.c_str(), true), PackageUnavailable);
    }
    EXPECT_EQ(LoadFirmwarePackage(copy.c_str(), true), PackageOk);
    ClearFirmwarePackage();
}

TEST(PackageFileOnWindows, FoldersAndDevicesAreNoPackages) {
    WinTempDir dir;
    PackageFile file;
    for (const std::string& path :
         {dir.Path(""), dir.Folder(), std::string("NUL"), dir.Path("missing.vfp")})
        EXPECT_FALSE(file.Open(path.c_str())) << path;
    EXPECT_TRUE(PathExists(dir.Folder().c_str()));
    EXPECT_FALSE(PathExists(dir.Path("missing.vfp").c_str()));
}

TEST(StatusLogOnWindows, OthersMayReadButNotWrite) {
    WinTempDir dir;
    std::string path = dir.Write("Status.log", "old\r\n");
    std::FILE* log = OpenLogFile(path);
    ASSERT_NE(log, nullptr);
    std::fputs("1: Setting baud rate\r\n", log);
    std::fflush(log);

    HeldFile reader(OpenAsAnotherProgram(path, GENERIC_READ, kShareAll));
    EXPECT_TRUE(reader.Held());
    HeldFile writer(OpenAsAnotherProgram(path, GENERIC_WRITE, kShareAll));
    EXPECT_FALSE(writer.Held());
    // A second program start keeps no log and leaves this one's alone.
    EXPECT_EQ(OpenLogFile(path), nullptr);
    std::fclose(log);
    EXPECT_EQ(WinTempDir::Read(path), "1: Setting baud rate\r\n");
}

// A second wizard in the same program folder: its run goes unlogged and says why.
TEST(StatusLogOnWindows, ALogInUseIsNamedAsSuch) {
    WinTempDir program;
    StatusLog first, second;
    ASSERT_TRUE(OpenRunLog(first, program.Folder()).usable);
    std::string why;
    EXPECT_EQ(OpenLogFile(program.Path("Status.log"), &why), nullptr);
    EXPECT_EQ(why, "is in use by another program");
    LogFolder place = OpenRunLog(second, program.Folder());
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(LogFolderNotice(place, "Status.log"),
              "Status.log in the program folder is in use by another program; the run is not "
              "logged");
}

TEST(StatusLogOnWindows, AnEarlierLogIsEmptiedAndAMissingOneCreated) {
    WinTempDir dir;
    for (bool existed : {true, false}) {
        std::string path = dir.Path("Status.log");
        if (existed) dir.Write("Status.log", "from the last start\r\n");
        std::FILE* log = OpenLogFile(path);
        ASSERT_NE(log, nullptr);
        std::fclose(log);
        EXPECT_EQ(WinTempDir::Read(path), "");
        DeleteFileA(path.c_str());
    }
    EXPECT_EQ(OpenLogFile(dir.Path("no such folder\\Status.log")), nullptr);
}

TEST(ProgramFolderOnWindows, IsTheProgramsFolderWithABackslash) {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '\\');
    EXPECT_EQ(std::string(path).rfind(folder, 0), 0u);
    EXPECT_EQ(std::string(path).find('\\', folder.size()), std::string::npos);
}

TEST(ProgramFolderOnWindows, FolderOfCutsAfterTheLastBackslash) {
    EXPECT_EQ(FolderOf("C:\\Program Files\\Loader\\loader.exe"), "C:\\Program Files\\Loader\\");
    EXPECT_EQ(FolderOf("C:\\loader.exe"), "C:\\");
    EXPECT_EQ(FolderOf("loader.exe"), "");
}

TEST(ProgramFolderOnWindows, AFolderGivenByTheUserEndsInOneSeparator) {
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\Printer", "C:\\Printer\\"},
        {"C:\\Printer\\", "C:\\Printer\\"},
        {"C:/Printer/", "C:/Printer/"},
        {"", ""},
    };
    for (const auto& [given, expected] : cases) EXPECT_EQ(EndWithSeparator(given), expected);
}

// Sets LOCALAPPDATA for one test and puts the old value back.
class LocalAppData {
  public:
    explicit LocalAppData(const std::string& value) {
        char old[MAX_PATH];
        DWORD n = GetEnvironmentVariableA("LOCALAPPDATA", old, sizeof old);
        if (n > 0 && n < sizeof old) m_old = std::string(old, n);
        SetEnvironmentVariableA("LOCALAPPDATA", value.c_str());
    }
    ~LocalAppData() {
        SetEnvironmentVariableA("LOCALAPPDATA", m_old.empty() ? nullptr : m_old.c_str());
    }

  private:
    std::string m_old;
};

TEST(LogFolderOnWindows, AWritableProgramFolderKeepsTheLogAndNoProbeIsLeft) {
    WinTempDir program, appData;
    LocalAppData env(appData.Path("Local"));
    LogFolder place = ChooseLogFolder(program.Folder());
    EXPECT_EQ(place.folder, program.Folder());
    EXPECT_FALSE(place.inStateFolder);
    EXPECT_EQ(LogFolderNotice(place, "Status.log"), "");
    EXPECT_TRUE(std::filesystem::is_empty(program.Folder()));
}

// Wine runs as the Linux user, here root, whom no folder refuses: a program folder that
// cannot hold files stands in for a read-only one.
TEST(LogFolderOnWindows, AProgramFolderThatCannotBeWrittenSendsTheLogToLocalAppData) {
    WinTempDir program, appData;
    LocalAppData env(appData.Path(""));
    LogFolder place = ChooseLogFolder(program.Path("missing\\"));
    EXPECT_EQ(place.folder, appData.Path("veldrane-loader\\"));
    EXPECT_TRUE(place.inStateFolder);
    EXPECT_TRUE(PathExists(appData.Path("veldrane-loader").c_str()));
    EXPECT_EQ(LogFolderNotice(place, "Status.log"),
              "The program folder cannot be written; the log is " +
                  appData.Path("veldrane-loader\\Status.log"));
}

TEST(LogFolderOnWindows, WithoutTheVariableTheShellNamesLocalAppData) {
    WinTempDir program;
    LocalAppData env("");
    SetEnvironmentVariableA("LOCALAPPDATA", nullptr);
    char expected[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, expected),
              S_OK);
    LogFolder place = ChooseLogFolder(program.Path("missing\\"));
    EXPECT_EQ(place.folder, std::string(expected) + "\\veldrane-loader\\");
    EXPECT_TRUE(place.inStateFolder);
}

TEST(DrivesOnWindows, ListsFixedDrivesThatCanBeMadeCurrent) {
    std::vector<DriveEntry> drives = ListDrives();
    ASSERT_FALSE(drives.empty());
    bool haveC = false;
    for (const DriveEntry& drive : drives) {
        ASSERT_EQ(drive.name.size(), 2u);
        EXPECT_EQ(drive.name[1], ':');
        haveC = haveC || drive.name == "C:";
    }
    EXPECT_TRUE(haveC);
    EXPECT_TRUE(MakeDriveCurrent("C:"));
    char current[MAX_PATH];
    GetCurrentDirectoryA(sizeof current, current);
    EXPECT_EQ(current[0], 'C');
    EXPECT_EQ(DriveRoot("C:"), "C:\\");
}

TEST(DrivesOnWindows, ALetterWithoutADriveIsNeitherListedNorMadeCurrent) {
    for (const DriveEntry& drive : ListDrives()) EXPECT_NE(drive.name, "Q:");
    EXPECT_FALSE(MakeDriveCurrent("Q:"));
}

TEST(DrivesOnWindows, ThePathsDriveIsFoundWithoutRegardToCase) {
    std::vector<DriveEntry> drives = {{"A:", DriveKind::Removable}, {"C:", DriveKind::Fixed}};
    EXPECT_EQ(DriveOfPath("c:\\Firmware Files\\x.vfp", drives), "C:");
    EXPECT_EQ(DriveOfPath("C:", drives), "C:");
    EXPECT_EQ(DriveOfPath("D:\\x", drives), "");
    EXPECT_EQ(DriveOfPath("\\\\server\\share", drives), "");
}

TEST(DrivesOnWindows, CriticalErrorBoxesAreOffFromStartUp) {
    UINT mode = SetErrorMode(0);
    SetErrorMode(mode);
    EXPECT_TRUE(mode & SEM_FAILCRITICALERRORS);
    EXPECT_TRUE(mode & SEM_NOOPENFILEERRORBOX);
}

// Wine lets a second opener share a COM port; a file shows the share mode we ask for.
TEST(SerialPortOnWindows, OpensExclusively) {
    WinTempDir dir;
    std::string path = dir.Write("line", "");
    CSerialPort port, second;
    ASSERT_TRUE(port.Open(path.c_str()));
    EXPECT_FALSE(second.Open(path.c_str()));
    HeldFile reader(OpenAsAnotherProgram(path, GENERIC_READ, kShareAll));
    EXPECT_FALSE(reader.Held());
    port.Close();
    port.Close();
    EXPECT_TRUE(second.Open(path.c_str()));
}

TEST(SerialPortOnWindows, NamesThatAreNoPortFailAndAClosedPortRefusesEverything) {
    CSerialPort port;
    EXPECT_FALSE(port.Open("COM99:"));
    EXPECT_FALSE(port.Open(nullptr));
    uint8_t byte = 0;
    EXPECT_FALSE(port.SetLineSettings("baud=9600"));
    EXPECT_FALSE(port.SetReadTimeout(0));
    EXPECT_FALSE(port.WriteByte(1));
    EXPECT_FALSE(port.ReadByte(&byte));
    EXPECT_FALSE(port.SetDtr());
}

// Wine reports DTR and RTS control as enabled whatever was set, and a pty has no lines:
// the fields the port writes are checked here instead.
TEST(SerialPortOnWindows, ModemLinesAreHeldLevelsAndNothingElseChanges) {
    DCB before{};
    before.DCBlength = sizeof before;
    before.BaudRate = 115200;
    before.StopBits = TWOSTOPBITS;
    before.fDtrControl = DTR_CONTROL_HANDSHAKE;
    before.fRtsControl = RTS_CONTROL_TOGGLE;
    struct Step {
        ModemLine line;
        bool assert;
        DWORD dtr, rts;
    };
    const Step steps[] = {
        {ModemLine::Dtr, true, DTR_CONTROL_ENABLE, RTS_CONTROL_TOGGLE},
        {ModemLine::Dtr, false, DTR_CONTROL_DISABLE, RTS_CONTROL_TOGGLE},
        {ModemLine::Rts, true, DTR_CONTROL_HANDSHAKE, RTS_CONTROL_ENABLE},
        {ModemLine::Rts, false, DTR_CONTROL_HANDSHAKE, RTS_CONTROL_DISABLE},
    };
    for (const Step& step : steps) {
        DCB dcb = before;
        HoldModemLine(&dcb, step.line, step.assert);
        EXPECT_EQ(dcb.fDtrControl, step.dtr);
        EXPECT_EQ(dcb.fRtsControl, step.rts);
        dcb.fDtrControl = before.fDtrControl;
        dcb.fRtsControl = before.fRtsControl;
        EXPECT_EQ(std::memcmp(&dcb, &before, sizeof dcb), 0);
    }
}

}  // namespace
