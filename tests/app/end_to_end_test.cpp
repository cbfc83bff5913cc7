// The app against the reference content server on a free loopback port: the
// update manifest is fetched and a newer package arrives in the shared folder
// and reaches the installer.

#include "platform/core/sha256.h"
#include "tests/app/scratch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using starpick::test::read_file;

// The reference server as a child process; it goes when this object does.
class ServerProcess {
public:
    explicit ServerProcess(std::vector<std::string> args)
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<char*> argv;
            static std::string binary = STARPICK_SERVER_BINARY;
            argv.push_back(binary.data());
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(binary.c_str(), argv.data());
            std::_Exit(127);
        }
        ::close(out[1]);
        // The server says where it listens on its first line.
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        auto at = line.find("http://");
        if (at != std::string::npos)
            m_url = line.substr(at);
    }
    ~ServerProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    std::string const& url() const { return m_url; }

private:
    pid_t m_pid { -1 };
    std::string m_url;
};

class EndToEnd : public starpick::test::ScratchTest {
protected:
    EndToEnd()
        : ScratchTest("starpick-e2e")
    {
    }

    // Runs the app headless on the virtual clock against `server` for `ms` of app time.
    std::string run_app(std::string const& server, int ms, std::string const& options = "")
    {
        std::ofstream(m_dir / "script.txt") << "wait " << ms << "\ndump\nquit\n";
        std::string command = "cd '" + m_dir.string()
            + "' && '" STARPICK_BINARY "' --headless --virtual-clock"
              " --data data --imei 860000000000001 --server "
            + server + " " + options + " --script script.txt >out.txt 2>err.txt";
        int raw = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << read_file(m_dir / "err.txt");
        return read_file(m_dir / "out.txt");
    }
};

TEST_F(EndToEnd, NewerPackageArrivesInTheSharedFolderAndReachesTheInstaller)
{
    std::string package(300'000, '\0');
    for (std::size_t i = 0; i < package.size(); ++i)
        package[i] = static_cast<char>((i * 131) % 251);
    std::ofstream(m_dir / "new.apk", std::ios::binary) << package;
    ServerProcess server({ "--port", "0", "--db", (m_dir / "server.db").string(), "--seed", "demo", "--quiet",
        "--package", (m_dir / "new.apk").string(), "--version", "1.2.4", "--name", "摘星星" });
    ASSERT_FALSE(server.url().empty());

    std::string out = run_app(server.url(), 5000);
    EXPECT_NE(out.find("http GET " + server.url() + "/download/app/versions.xml?r="), std::string::npos) << out;
    fs::path arrived = m_dir / "data/shared/star/starupdata.apk";
    ASSERT_TRUE(fs::exists(arrived)) << out;
    EXPECT_EQ(read_file(arrived), package);
    std::string log = read_file(m_dir / "data/install.log");
    std::string digest = sp::Sha256::hex(sp::Sha256::of(package));
    EXPECT_NE(log.find("star/starupdata.apk 300000 " + digest), std::string::npos) << log;
    EXPECT_NE(out.find("install "), std::string::npos);
    // The chain stops on the update screen: no intro, no splash wait.
    EXPECT_NE(out.find("updataTip clip src=UpdataTip0"), std::string::npos) << out;
}

TEST_F(EndToEnd, SameVersionLetsStartUpGoOnToTheIntroPages)
{
    ServerProcess server({ "--port", "0", "--db", (m_dir / "server.db").string(), "--seed", "demo", "--quiet" });
    ASSERT_FALSE(server.url().empty());
    std::string out = run_app(server.url(), 3000);
    EXPECT_NE(out.find("http GET " + server.url() + "/download/app/versions.xml?r="), std::string::npos);
    EXPECT_EQ(out.find("install "), std::string::npos);
    EXPECT_NE(out.find("src=intro-720-1280"), std::string::npos) << out;
    // The settings file now records that the intro was shown.
    EXPECT_NE(read_file(m_dir / "data/private/star/setting.xml").find("<intro>0</intro>"), std::string::npos);
}

// A later run (the intro already seen) of a new user on each screen profile:
// the main screen's first load finds an empty basket, asks for the numbered
// content and fills the slots with it.
TEST_F(EndToEnd, ALaterRunOfANewUserFillsTheBasketFromTheNumberedContent)
{
    for (char const* device : { "720x1280", "480x800", "1080x1920" }) {
        // A server of its own for each profile, so that each run is a new user's first.
        ServerProcess server(
            { "--port", "0", "--db", (m_dir / (std::string(device) + ".db")).string(), "--seed", "demo", "--quiet" });
        ASSERT_FALSE(server.url().empty());
        fs::remove_all(m_dir / "data");
        fs::create_directories(m_dir / "data/private/star");
        std::ofstream(m_dir / "data/private/star/setting.xml")
            << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<detail>\n  <setting>\n    <rock>1</rock>\n"
               "    <sound>1</sound>\n    <vibrate>0</vibrate>\n    <sensitive>0</sensitive>\n"
               "    <deactivates>0</deactivates>\n    <intro>0</intro>\n  </setting>\n</detail>";
        std::string out = run_app(server.url(), 6000, std::string("--device ") + device);
        std::string base = server.url() + "/officialadmin/contentInterface/contentOperation!getAdvInfoByFlag?flag=";
        EXPECT_NE(out.find("http GET " + base + "all&userIdentifying=860000000000001&r="), std::string::npos)
            << device << out;
        EXPECT_NE(out.find("http GET " + server.url() + "/officialadmin/activity/sendPrize!queryMyPrizes?"),
            std::string::npos)
            << device;
        EXPECT_NE(out.find("http GET " + base + "1&") + out.find("http GET " + base + "2&")
                + out.find("http GET " + base + "3&") + out.find("http GET " + base + "4&")
                + out.find("http GET " + base + "5&"),
            5 * std::string::npos)
            << device;
        std::string profile = device;
        profile.replace(profile.find('x'), 1, "-");
        EXPECT_NE(out.find("    - clip src=main-" + profile + " "), std::string::npos) << device << out;
        // The first slot is filled, the last one empty; the counters are shown.
        EXPECT_NE(out.find("btn0 clip"), std::string::npos) << device;
        std::string slot0 = out.substr(out.find("btn0 clip"));
        slot0 = slot0.substr(0, slot0.find('\n'));
        EXPECT_NE(slot0.find("f=2/2"), std::string::npos) << device << ": " << slot0;
        std::string slot19 = out.substr(out.find("btn19 clip"));
        slot19 = slot19.substr(0, slot19.find('\n'));
        EXPECT_NE(slot19.find("f=1/2"), std::string::npos) << device << ": " << slot19;
        EXPECT_NE(out.find("text=\"已兑换0个奖品\""), std::string::npos) << device;
        EXPECT_EQ(out.find("errorTip"), std::string::npos) << device;
    }
}

} // namespace
