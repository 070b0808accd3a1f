// veldrane-flash check, run as a real process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace fs = std::filesystem;

namespace {

// The status is the program's exit status, or -1 if it did not exit normally, for example when a
// signal ended it.
struct Outcome {
    int status;
    std::string out, err;
};

// The arguments go to the shell as they are, so callers put paths in single quotes, and a path
// must not contain one itself.
Outcome RunFlash(const std::string& args) {
    // popen reads only standard output, so standard error goes through a file. The process id in
    // its name keeps test processes that run side by side apart.
    std::string errPath =
        (fs::temp_directory_path() / ("checkerr-" + std::to_string(::getpid()))).string();
    std::string cmd = std::string(VELDRANE_FLASH) + " " + args + " 2>'" + errPath + "'";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    // Appending by count keeps NUL bytes in the output, and the loop ends when fread returns
    // nothing more.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    // pclose waits for the command to end, so the error file is complete before it is read.
    int status = ::pclose(pipe);
    std::ifstream errFile(errPath, std::ios::binary);
    std::string err((std::istreambuf_iterator<char>(errFile)), std::istreambuf_iterator<char>());
    fs::remove(errPath);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, err};
}

// Each test gets a folder of its own for its packages, removed afterwards with everything in it.
class CheckCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("checktest-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Write(const std::string& name, const std::string& content) {
        // Binary mode keeps CR, LF and NUL as given. The stream is a temporary that closes at the
        // end of this statement, so the file is complete before its path is handed to the program.
        std::ofstream(dir_ / name, std::ios::binary) << content;
        return (dir_ / name).string();
    }
    fs::path dir_;
};

// One object on one line, in the shape every command ends with; a package that cannot be
// used is named with the reason, in JSON and on stderr.
TEST_F(CheckCommandTest, JsonReportsEveryOutcome) {
    // The revision expected from this package keeps its inner line break but not the one before
    // the closing tag. The image is the three bytes after the line break that follows <CODE>.
    std::string good =
        Write("good.vfp",
              "<REVISION>\r\nR 1\r\nline 2\r\n<END REVISION>\r\n<DEVICE SETUP>\r\nD\r\n"
              "<END DEVICE SETUP>\r\n<CODE>\r\nabc");
    // The opening <REVISION> is there, so the first tag reported as missing is <DEVICE SETUP>.
    std::string bad = Write("bad.vfp", "<REVISION>\r\n<CODE>\r\n");
    // This file is never created, so the case shows a path that leads nowhere.
    std::string none = (dir_ / "none.vfp").string();
    std::string empty = Write("empty.vfp",
                              "<REVISION>\r\nR\r\n<END REVISION>\r\n<DEVICE SETUP>\r\nD\r\n"
                              "<END DEVICE SETUP>\r\n<CODE>\r\n");
    const std::string kUnavailable =
        "The selected file is unavailable.\n\nPlease select another file.";
    const std::string kUnusable = "The selected file is unusable.\n\nPlease select another file.";
    // These are the values reported when no package could be read. The hash is null, not the hash
    // of zero bytes, which tells such a case from a package that was read and has an empty image.
    const nlohmann::json kNoImage = {
        {"revision", ""}, {"deviceSetup", ""}, {"imageSize", 0}, {"imageSha256", nullptr}};
    struct {
        std::string path;
        int status;
        nlohmann::json expected;
    } cases[] = {
        {good,
         0,
         {{"outcome", "success"},
          {"exitStatus", 0},
          {"error", nullptr},
          {"message", nullptr},
          {"package", good},
          {"revision", "R 1\r\nline 2"},
          {"deviceSetup", "D"},
          {"imageSize", 3},
          {"imageSha256", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}}},
        {bad,
         2,
         {{"outcome", "packageUnusable"},
          {"exitStatus", 2},
          {"error", "not a firmware package: its tag <DEVICE SETUP> is missing"},
          {"message", kUnusable},
          {"package", bad}}},
        {none,
         1,
         {{"outcome", "packageUnavailable"},
          {"exitStatus", 1},
          {"error", "no such file or folder"},
          {"message", kUnavailable},
          {"package", none}}},
        // Read, but programming it would erase the printer and write nothing.
        {empty,
         2,
         {{"outcome", "packageUnusable"},
          {"exitStatus", 2},
          {"error", "its image is empty: there is nothing to program"},
          {"message", kUnusable},
          {"package", empty},
          {"revision", "R"},
          {"deviceSetup", "D"},
          {"imageSize", 0},
          {"imageSha256", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}}},
        {dir_.string(),
         1,
         {{"outcome", "packageUnavailable"},
          {"exitStatus", 1},
          {"error", "a folder, not a package file"},
          {"message", kUnavailable},
          {"package", dir_.string()}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Rows that do not state an image size get the values for an unread package. The row with
        // the empty image states its own, because that package was read before it was refused.
        if (c.status != 0 && !c.expected.contains("imageSize")) c.expected.update(kNoImage);
        Outcome o = RunFlash("check --json '" + c.path + "'");
        EXPECT_EQ(o.status, c.status);
        // The first line break must also be the last character, so the output is exactly one line.
        ASSERT_EQ(o.out.find('\n'), o.out.size() - 1) << o.out;
        nlohmann::json said = nlohmann::json::parse(o.out);
        // No key is installed beside the program: nothing was checked, and a package that
        // was read says so.
        EXPECT_EQ(said["signature"]["status"], "notChecked");
        // Status 1 means that the file could not be read at all, so no note about its signature is
        // required.
        if (c.status != 1) {
            EXPECT_NE(said.value("signatureNote", "").find("no trusted key is installed"),
                      std::string::npos);
        }
        // The signature fields were checked above and are not in the table. They have to go before
        // the comparison of the whole object, which fails on any extra field.
        said.erase("signature");
        said.erase("signatureNote");
        EXPECT_EQ(said, c.expected);
        // A good package has a null error, so there is no text from which to build the line
        // expected on stderr.
        if (c.status == 0) continue;
        Outcome text = RunFlash("check '" + c.path + "'");
        EXPECT_EQ(text.status, c.status);
        EXPECT_EQ(text.err, "veldrane-flash: " + c.path + ": " +
                                c.expected["error"].get<std::string>() +
                                "; it cannot be programmed\n");
        // Of the failing cases only the empty image was read, so only its report gives a size.
        EXPECT_EQ(text.out.find("Image size: 0 bytes") != std::string::npos, c.path == empty)
            << text.out;
    }
}

// Packages are written on Windows: texts that are not UTF-8 are Windows-1252, in the text
// report and in JSON alike; valid UTF-8 stays as it is.
TEST_F(CheckCommandTest, PackageTextsInUtf8AndWindows1252) {
    // The revision is not valid UTF-8: its bytes E9, 80, 96 and 9F are single characters in
    // Windows-1252. The device setup is valid UTF-8, with C3 A4 and E2 82 AC. Having both in one
    // package shows that the encoding is decided for each text, not for the whole file.
    std::string path = Write("1252.vfp",
                             "<REVISION>\r\nR\xE9vision \x80 2 \x96 \x9F\r\n<END REVISION>\r\n"
                             "<DEVICE SETUP>\r\nGer\xC3\xA4t \xE2\x82\xAC\r\n<END DEVICE SETUP>\r\n"
                             "<CODE>\r\nabc");
    // In Windows-1252 the byte 80 is the euro sign, 96 an en dash and 9F a capital Y with
    // diaeresis. Latin-1 has control characters at these places, so reading the text as Latin-1
    // would fail here.
    const std::string revision = "R\u00E9vision \u20AC 2 \u2013 \u0178";
    const std::string setup = "Ger\u00E4t \u20AC";
    Outcome json = RunFlash("check --json '" + path + "'");
    EXPECT_EQ(json.status, 0);
    nlohmann::json parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed["revision"], revision);
    EXPECT_EQ(parsed["deviceSetup"], setup);
    Outcome text = RunFlash("check '" + path + "'");
    EXPECT_NE(text.out.find("Revision:\n" + revision + "\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Device setup:\n" + setup + "\n"), std::string::npos) << text.out;
}

// A package's texts cannot drive the terminal: a lone CR, an escape sequence, a C1 control
// and a NUL are shown, line breaks stay; JSON keeps every byte.
TEST_F(CheckCommandTest, ControlCharactersInTextsAreShownNotObeyed) {
    // The NUL is added as a single character because a string literal would end at it when
    // converted. "2J" stands apart from the escape before it, since the compiler would otherwise
    // read the 2 as a further hex digit.
    std::string revision =
        std::string("Revision 9.9 OFFICIAL\rRevision: 7.7 GENUINE\x1B]0;x\x07 a") + '\0' +
        "b\r\nsecond \xC2\x9B" + "2J";
    std::string path = Write("tricky.vfp", "<REVISION>\r\n" + revision +
                                               "\r\n<END REVISION>\r\n<DEVICE SETUP>\r\n\x1B[2J\r\n"
                                               "<END DEVICE SETUP>\r\n<CODE>\r\nabc");
    Outcome text = RunFlash("check '" + path + "'");
    EXPECT_EQ(text.status, 0);
    // A control character is shown as \x and two hex digits. The CR LF pair becomes a plain line
    // break, while a CR without LF is shown as \x0D, so it cannot move the cursor back over text
    // already printed. The two bytes C2 9B are one character in UTF-8, U+009B, and appear as \x9B.
    EXPECT_NE(
        text.out.find("Revision:\nRevision 9.9 OFFICIAL\\x0DRevision: 7.7 GENUINE\\x1B]0;x\\x07 "
                      "a\\x00b\nsecond \\x9B2J\n\nDevice setup:\n\\x1B[2J\n\nImage size: 3"),
        std::string::npos)
        << text.out;
    Outcome json = RunFlash("check --json '" + path + "'");
    // Parsing undoes JSON's own escapes, so the text must come back exactly as it was written, NUL
    // and line breaks included.
    EXPECT_EQ(nlohmann::json::parse(json.out)["revision"], revision);
}

TEST_F(CheckCommandTest, TextReportAndUsageErrors) {
    // SHA-256 works on blocks of 64 bytes, so 70 bytes also test the step from one block to the
    // next.
    std::string image(70, 'x');  // more than one SHA-256 block
    // This package has no <END DEVICE SETUP> tag and is still accepted.
    std::string good = Write("good.vfp",
                             "<REVISION>\r\nRev\r\n<END REVISION>\r\n<DEVICE SETUP>\r\n"
                             "<CODE>\r\n" +
                                 image);
    Outcome o = RunFlash("check '" + good + "'");
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("Revision:\nRev\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Image size: 70 bytes"), std::string::npos);
    EXPECT_NE(o.out.find("Image SHA-256: "
                         "c71bd109227e23434ecf71fd0a344a209136c79ae5a0bda2b5ca442d699a3cd9"),
              std::string::npos);
    // A missing path, a missing command and an unknown option all end with 64, apart from the
    // statuses 1 and 2 that speak about the package.
    EXPECT_EQ(RunFlash("check").status, 64);
    EXPECT_EQ(RunFlash("").status, 64);
    EXPECT_EQ(RunFlash("check --bogus x").status, 64);
}

}  // namespace
