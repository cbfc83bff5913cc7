// Runs the built starpick binary headless on the virtual clock, as a person or
// a script outside the code would, and reads what it prints.

#include "base/version.h"
#include "tests/app/scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

using starpick::test::read_file;

// Drives the built program through the shell and judges it by its exit status, its two output
// streams and the files it leaves. BinaryTest::run writes the input files, builds a single command
// line, waits for it to finish and packs what came back into an Outcome. Tree dumps are then cut
// into lines here, so a test can check them by position and indent. Runs within one test share the
// scratch folder: a later run overwrites the output files, while the data folder stays as the
// earlier run left it.
std::vector<std::string> lines_of(std::string const& text)
{
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);)
        out.push_back(line);
    return out;
}

struct Outcome {
    // Stays -1 unless the command ended by a normal exit, so it cannot be mistaken for a code the
    // program returned.
    int status { -1 };
    std::string out;
    std::string err;
};

// A scratch folder with the device's data and the files a run writes.
class BinaryTest : public starpick::test::ScratchTest {
protected:
    BinaryTest()
        : ScratchTest("starpick-binary")
    {
    }

    // Runs the binary in the scratch folder with `args`, a script file holding
    // `script` when it is not empty, and `input` on standard input.
    Outcome run(std::string const& args, std::string const& script = "", std::string const& input = "",
        std::string const& environment = "")
    {
        // The environment text sits directly before the quoted program, where the shell reads
        // NAME=value as a setting for that one command. `args` is not quoted, so the shell splits
        // it into separate options.
        std::string command = "cd '" + m_dir.string() + "' && " + environment
            + " '" STARPICK_BINARY "' --data data --server http://127.0.0.1:9 " + args;
        if (!script.empty()) {
            // The unnamed stream is destroyed at the end of the statement, which flushes and
            // closes the file before the shell starts the program.
            std::ofstream(m_dir / "script.txt") << script;
            command += " --script script.txt";
        }
        // Written even when `input` is empty: the shell would refuse to start the command if the
        // file it redirects from did not exist.
        std::ofstream(m_dir / "input.txt") << input;
        command += " <input.txt >out.txt 2>err.txt";
        int raw = std::system(command.c_str());
        Outcome r;
        // std::system returns a wait status, not the exit code. On Linux an exit with 2 arrives as
        // 512, and WEXITSTATUS turns it back into 2.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = read_file(m_dir / "out.txt");
        r.err = read_file(m_dir / "err.txt");
        return r;
    }
};

TEST_F(BinaryTest, DumpShowsTheHostAndItsSixLayersForEachScreen)
{
    struct Case {
        char const* device;
        char const* prefix;
        char const* stage;
        char const* old_size;
    };
    // The last row is a screen with no layout of its own: 540x960 is shown on the 480x800 stage,
    // while the old size still reports the real device.
    Case const cases[] = {
        { "720x1280", "Prefix=-720-1280", "stage=720x1280", "oldSw=720 oldSh=1280" },
        { "480x800", "Prefix=-480-800", "stage=480x800", "oldSw=480 oldSh=800" },
        { "1080x1920", "Prefix=-1080-1920", "stage=1080x1920", "oldSw=1080 oldSh=1920" },
        { "540x960", "Prefix=-480-800", "stage=480x800", "oldSw=540 oldSh=960" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.device);
        // The dump goes to a file: standard output also carries the requests start-up sends.
        Outcome r
            = run(std::string("--headless --virtual-clock --seed 1 --device ") + c.device, "wait 100\ndump tree.txt\n");
        ASSERT_EQ(r.status, 0) << r.err;
        auto lines = lines_of(read_file(m_dir / "tree.txt"));
        // Two host lines and six layers make eight; stopping here also keeps the fixed indexes
        // below in range.
        ASSERT_GE(lines.size(), 8u) << r.out;
        EXPECT_EQ(lines[0].rfind("host ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.prefix), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.stage), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.old_size), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1].rfind("host ", 0), 0u) << "the Host is the stage's first child: " << lines[1];

        std::vector<std::string> layers;
        // Direct children of the Host are indented by two spaces and deeper ones by more, so the
        // walk skips the deeper lines and ends at the first line without an indent. The name runs
        // from column 2 to the next space: "  masker ..." gives "masker".
        for (std::size_t i = 2; i < lines.size() && lines[i].rfind("  ", 0) == 0; ++i) {
            std::string const& l = lines[i];
            if (l.size() > 2 && l[2] != ' ')
                layers.push_back(l.substr(2, l.find(' ', 2) - 2));
        }
        EXPECT_EQ(layers,
            (std::vector<std::string> {
                "cacheContainer", "bgContainer", "pageContainer", "navContainer", "masker", "tipContainer" }));
    }
}

TEST_F(BinaryTest, ScreenshotWritesAPngOfTheScreenAndSaysSo)
{
    Outcome r = run("--headless --virtual-clock --device 480x800", "wait 100\nscreenshot shots/first.png\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("screenshot shots/first.png\n"), std::string::npos) << r.out;
    std::string png = read_file(m_dir / "shots/first.png");
    // Width and height take up bytes 16 to 23, so a shorter file must stop the test before they
    // are read.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // PNG stores numbers with the high byte first. The cast to an unsigned byte comes before
    // widening because char may be signed: 480 is 00 00 01 E0, and a sign-extended E0 would set
    // all the higher bits.
    auto be32 = [&](std::size_t at) {
        return (unsigned(std::uint8_t(png[at])) << 24) | (unsigned(std::uint8_t(png[at + 1])) << 16)
            | (unsigned(std::uint8_t(png[at + 2])) << 8) | unsigned(std::uint8_t(png[at + 3]));
    };
    EXPECT_EQ(be32(16), 480u); // IHDR width
    EXPECT_EQ(be32(20), 800u); // IHDR height
}

TEST_F(BinaryTest, ScriptFromStandardInputCanDumpToAFile)
{
    Outcome r = run("--headless --virtual-clock --script -", "", "wait 100\ndump tree.txt\nquit\nwait 100\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string tree = read_file(m_dir / "tree.txt");
    EXPECT_EQ(tree.rfind("host Prefix=-720-1280 ", 0), 0u) << tree;
    EXPECT_NE(tree.find("\n  pageContainer container "), std::string::npos) << tree;
}

TEST_F(BinaryTest, BadScriptLinesAndOptionsExitWithStatusTwo)
{
    Outcome bad_line = run("--headless --virtual-clock", "wait 100\n# fine\nfly 3\n");
    EXPECT_EQ(bad_line.status, 2);
    EXPECT_NE(bad_line.err.find("script line 3: unknown command \"fly\""), std::string::npos) << bad_line.err;
    EXPECT_EQ(bad_line.out, "") << "nothing runs before the whole script is read";

    Outcome bad_stdin = run("--headless --virtual-clock --script -", "", "wait 100\nfly\n");
    EXPECT_EQ(bad_stdin.status, 2);
    EXPECT_NE(bad_stdin.err.find("script line 2"), std::string::npos) << bad_stdin.err;

    struct Case {
        char const* args;
        int status;
    };
    // A command line that cannot be accepted gives 2, such as a virtual clock with neither script
    // nor frames to end it; a certificate file that is missing gives 1.
    Case const cases[] = {
        { "--bogus", 2 },
        { "--headless --virtual-clock", 2 },
        { "--help", 0 },
        { "--headless --frames 3", 0 },
        { "--headless --virtual-clock --frames 30", 0 },
        { "--headless --frames 3 --ca-file missing.pem", 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
    }
}

TEST_F(BinaryTest, VersionPrintsTheBuildsVersionAndStartsNothing)
{
    Outcome r = run("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "starpick " + std::string(sp::app_version) + "\n");
    EXPECT_EQ(r.err, "");
    // run() passes --data data but does not create that folder itself, so finding it would mean
    // the program had.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "data")) << "no device was started";
}

TEST_F(BinaryTest, AHeadlessRunOpensNoAudioDevice)
{
    // Where there is no sound card, opening one fills stderr with the audio
    // library's complaints; a headless run never tries.
    Outcome r = run("--headless --virtual-clock", "wait 3000\ntap 360 640\nwait 500\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("ALSA"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("sound:"), std::string::npos) << r.err;
}

TEST_F(BinaryTest, AWindowWithoutADisplayExitsWithStatusThree)
{
    // SDL's dummy driver is what SDL falls back to where there is no display.
    Outcome r = run("--frames 1", "", "", "SDL_VIDEODRIVER=dummy");
    // Differs from the 1 and 2 expected above, so a calling script can tell a missing display from
    // a bad command line.
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
}

} // namespace
