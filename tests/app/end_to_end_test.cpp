// The app against the reference content server on a free loopback port: the
// update manifest is fetched and a newer package arrives in the shared folder
// and reaches the installer; a prize is claimed with Chinese details typed in,
// and a content item is discarded.

#include "platform/assets/image_decode.h"
#include "platform/core/sha256.h"
#include "tests/app/scratch.h"
#include "tests/support/test_authority.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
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
        auto at = line.find("http"); // http:// or https://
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

// One GET to the server at `base` ("http://127.0.0.1:PORT"): the reply's body,
// or the empty text when the server cannot be reached.
std::string http_get(std::string const& base, std::string const& path)
{
    std::string hostport = base.substr(base.find("//") + 2);
    int port = std::stoi(hostport.substr(hostport.find(':') + 1));
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return {};
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + hostport + "\r\nConnection: close\r\n\r\n";
        if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
                reply.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    auto body = reply.find("\r\n\r\n");
    return body == std::string::npos ? std::string {} : reply.substr(body + 4);
}

// The text of the first element `name` in `xml` at or after `from`.
std::string element(std::string const& xml, std::string const& name, std::size_t from = 0)
{
    auto open = xml.find("<" + name + ">", from);
    if (open == std::string::npos)
        return {};
    open += name.size() + 2;
    return xml.substr(open, xml.find("</" + name + ">", open) - open);
}

std::size_t count_of(std::string const& text, std::string const& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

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

TEST_F(EndToEnd, APrizeIsClaimedWithChineseDetailsAndADiscardedItemLeavesTheBasket)
{
    ServerProcess server({ "--port", "0", "--db", (m_dir / "server.db").string(), "--seed", "demo", "--quiet",
        "--pictures", STARPICK_SERVER_PICTURES });
    ASSERT_FALSE(server.url().empty());
    std::string const imei = "860000000000002";
    std::string const content_op = "/officialadmin/contentInterface/contentOperation!";
    std::string const activity = "/officialadmin/activity/";
    // The user's basket: group 1's content and the prize sent by post its
    // draws won (the demo wins 28 % of draws, 7 % by post). Prizes handed
    // over in person won on the way are given up, so that however the rolls
    // fall the basket holds the content and that one prize.
    std::string prize_id;
    for (int i = 0; i < 300 && prize_id.empty(); ++i) {
        std::string drawn
            = http_get(server.url(), activity + "star!draw?userIdentifying=" + imei + "&r=0." + std::to_string(i));
        if (element(drawn, "status") != "1")
            continue;
        if (element(drawn, "deliveryKind") != "1") {
            prize_id = element(drawn, "id");
            continue;
        }
        ASSERT_EQ(http_get(server.url(),
                      content_op + "delPrizeInfoById?id=" + element(drawn, "id") + "&userIdentifying=" + imei),
            "1");
    }
    ASSERT_FALSE(prize_id.empty());
    std::string content
        = http_get(server.url(), content_op + "getAdvInfoByFlag?flag=1&userIdentifying=" + imei + "&r=0.5");
    std::size_t const items = count_of(content, "<data>");
    ASSERT_GE(items, 2u);
    ASSERT_LE(items, 3u);
    // The 720x1280 panel: four columns and five rows of slots, content first, then the held prizes.
    auto slot_at = [](std::size_t index) {
        constexpr int xs[4] = { 138, 286, 434, 582 };
        constexpr int ys[5] = { 370, 515, 660, 805, 950 };
        return std::to_string(xs[index % 4]) + " " + std::to_string(ys[index / 4]);
    };

    // Not the first run: the splash goes on to the main screen.
    fs::create_directories(m_dir / "data/private/star");
    std::ofstream(m_dir / "data/private/star/setting.xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<detail>\n  <setting>\n    <rock>0</rock>\n"
           "    <sound>0</sound>\n    <vibrate>0</vibrate>\n    <sensitive>0</sensitive>\n"
           "    <deactivates>0</deactivates>\n    <intro>0</intro>\n  </setting>\n</detail>";
    // The 720x1280 layout: the form's fields at y 264 + 120 per row (the
    // three-line address at 781), its submit button at 956 (678.4 with the
    // body dragged up over the keyboard), the
    // detail views' buttons at y 1180.
    std::ostringstream script;
    script << "wait 6000\ntap 600 1140\nwait 2000\n"
           << "tap " << slot_at(items) << "\nwait 2000\n" // the prize
           << "tap 510 1180\nwait 1500\n" // claim
           << "type 张三\n"
           << "tap 360 384\ntype 13812345678\n"
           << "tap 360 504\ntype li@mail.cn\n";
    // The emulated keyboard covers the screen below y 768 while a field has
    // the focus: the address field moves up above it, the submit button stays
    // under it until the body is dragged up as far as it goes (by 277.6).
    script << "tap 360 624\ntype 100080\ntap 360 781\ntype 北京市海淀区中关村\n"
           << "press 360 700\nmove 360 500\nmove 360 300\nrelease 360 300\ntap 360 678\n"
           << "wait 2000\ndump\n" // submitted: the success tip
           << "tap 360 970\nwait 1500\n" // closed: back on the sky
           << "tap 600 1140\nwait 2000\ntap " << slot_at(0) << "\nwait 2000\n" // the first content item
           << "tap 360 1180\nwait 3000\ndump\nquit\n"; // discarded, refreshed
    std::ofstream(m_dir / "script.txt") << script.str();
    std::string command = "cd '" + m_dir.string()
        + "' && '" STARPICK_BINARY "' --headless --virtual-clock --data data --imei " + imei + " --server "
        + server.url() + " --script script.txt >out.txt 2>err.txt";
    int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << read_file(m_dir / "err.txt");
    std::string out = read_file(m_dir / "out.txt");
    std::string err = read_file(m_dir / "err.txt");

    auto second_dump = out.find("\nhost Prefix=", out.find("host Prefix=") + 1);
    ASSERT_NE(second_dump, std::string::npos) << out;
    std::string first = out.substr(0, second_dump);
    std::string last = out.substr(second_dump);
    EXPECT_NE(first.find("successTip clip src=main/Success0Tip0"), std::string::npos) << first;
    // The claim went out with its details masked; nothing typed shows anywhere in the clear.
    EXPECT_NE(out.find("sendPrize!saveReceiveInfo?&sendPrize.id=" + prize_id + "&sendPrize.userIdentifying=" + imei
                  + "&sendPrize.receiver=***&sendPrize.receiverEmail=***"),
        std::string::npos)
        << out;
    for (char const* secret :
        { "张三", "%E5%BC%A0", "13812345678", "li@mail.cn", "li%40mail.cn", "100080", "中关村" }) {
        EXPECT_EQ(out.find(secret), std::string::npos) << secret;
        EXPECT_EQ(err.find(secret), std::string::npos) << secret;
    }
    // The server now lists the prize as redeemed.
    std::string prizes
        = http_get(server.url(), activity + "sendPrize!queryMyPrizes?userIdentifying=" + imei + "&r=0.1");
    auto record = prizes.find("<id>" + prize_id + "</id>");
    ASSERT_NE(record, std::string::npos) << prizes;
    EXPECT_EQ(element(prizes, "redeemed", record), "1");
    // One content item fewer, and its slot empty after the refresh.
    std::string left
        = http_get(server.url(), content_op + "getAdvInfoByFlag?flag=all&userIdentifying=" + imei + "&r=0.2");
    EXPECT_EQ(count_of(left, "<data>"), items - 1);
    EXPECT_NE(out.find("contentOperation!delAdvInfoById?id="), std::string::npos);
    auto slot_line = [&](std::size_t i) {
        auto at = last.find(" btn" + std::to_string(i) + " clip src=main-720-1280");
        return at == std::string::npos ? std::string {} : last.substr(at, last.find('\n', at) - at);
    };
    // What is left: the content less the discarded item (the claimed prize has left the basket).
    std::size_t const filled = items - 1;
    EXPECT_NE(slot_line(filled - 1).find("f=2/2"), std::string::npos) << slot_line(filled - 1);
    EXPECT_NE(slot_line(filled).find("f=1/2"), std::string::npos) << slot_line(filled);
    EXPECT_EQ(last.find("detailed1"), std::string::npos);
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

// Start-up and a draw over HTTPS, with an authority made for the test: the
// app trusts it through --ca-file and still checks the certificate and the
// host name (without the file nothing is fetched).
TEST_F(EndToEnd, StartUpAndADrawRunOverHttpsWithAnExtraAuthority)
{
    ASSERT_TRUE(sp::test::make_test_authority(m_dir.string()));
    ServerProcess server({ "--port", "0", "--db", (m_dir / "server.db").string(), "--seed", "demo", "--quiet", "--cert",
        (m_dir / "server.pem").string(), "--key", (m_dir / "server.key").string() });
    ASSERT_EQ(server.url().rfind("https://127.0.0.1:", 0), 0u) << server.url();

    std::string out = run_app(server.url(), 3000, "--ca-file '" + (m_dir / "ca.pem").string() + "'");
    EXPECT_NE(out.find("http GET " + server.url() + "/download/app/versions.xml?r="), std::string::npos) << out;
    EXPECT_NE(out.find("src=intro-720-1280"), std::string::npos) << out;

    // A later run reaches the sky, where a shake draws a star from the server.
    std::ofstream(m_dir / "script.txt") << "wait 4000\nshake\nwait 3000\nquit\n";
    std::string command = "cd '" + m_dir.string() + "' && '" STARPICK_BINARY "' --headless --virtual-clock"
        + std::string(" --data data --imei 860000000000001 --server ") + server.url() + " --ca-file '"
        + (m_dir / "ca.pem").string() + "' --script script.txt >out.txt 2>err.txt";
    int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << read_file(m_dir / "err.txt");
    std::string later = read_file(m_dir / "out.txt");
    EXPECT_NE(later.find("http GET " + server.url() + "/officialadmin/activity/star!draw?"), std::string::npos)
        << later;
    EXPECT_EQ(read_file(m_dir / "err.txt").find("http: GET"), std::string::npos) << read_file(m_dir / "err.txt");

    // The same start-up without the authority never reaches the server.
    fs::remove_all(m_dir / "data");
    std::string refused = run_app(server.url(), 3000);
    EXPECT_EQ(refused.find("src=intro-720-1280"), std::string::npos) << refused;
    EXPECT_NE(read_file(m_dir / "err.txt").find("certificate"), std::string::npos) << read_file(m_dir / "err.txt");
}

std::shared_ptr<sp::Image const> screenshot(fs::path const& path)
{
    auto image = sp::decode_image(read_file(path), path.string());
    return image ? *image : nullptr;
}

int channel(std::uint32_t rgba, int shift) { return static_cast<int>((rgba >> shift) & 0xFF); }

// Screenshots before, during and after the splash gives way to the intro: in
// the middle one the place where the two differ most shows both, blended.
TEST_F(EndToEnd, TheFirstRunsSplashFadesAwayIntoTheIntro)
{
    ServerProcess server({ "--port", "0", "--db", (m_dir / "server.db").string(), "--seed", "demo", "--quiet" });
    ASSERT_FALSE(server.url().empty());
    // The check is answered within the first frames; the intro comes 2 s later.
    std::ofstream(m_dir / "script.txt") << "wait 1900\nscreenshot before.png\nwait 350\nscreenshot mid.png\n"
                                           "wait 700\nscreenshot after.png\nquit\n";
    std::string command = "cd '" + m_dir.string()
        + "' && '" STARPICK_BINARY "' --headless --virtual-clock --data data --imei 860000000000001 --server "
        + server.url() + " --script script.txt >out.txt 2>err.txt";
    int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << read_file(m_dir / "err.txt");
    auto before = screenshot(m_dir / "before.png");
    auto mid = screenshot(m_dir / "mid.png");
    auto after = screenshot(m_dir / "after.png");
    ASSERT_TRUE(before && mid && after);

    int best_x = 0, best_y = 0, best = -1;
    auto difference = [](std::uint32_t a, std::uint32_t b) {
        int sum = 0;
        for (int shift : { 24, 16, 8 })
            sum += std::abs(channel(a, shift) - channel(b, shift));
        return sum;
    };
    for (int y = 0; y < before->height(); y += 8) {
        for (int x = 0; x < before->width(); x += 8) {
            int d = difference(before->pixel(x, y), after->pixel(x, y));
            if (d > best) {
                best = d;
                best_x = x;
                best_y = y;
            }
        }
    }
    ASSERT_GT(best, 150) << "the splash and the intro look alike";
    std::uint32_t m = mid->pixel(best_x, best_y);
    EXPECT_GT(difference(m, before->pixel(best_x, best_y)), best / 5) << "mid-fade shows only the splash";
    EXPECT_GT(difference(m, after->pixel(best_x, best_y)), best / 5) << "mid-fade shows only the intro";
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
        // An empty basket asks for the content of one group, "1" to "5".
        int numbered = 0;
        for (char flag = '1'; flag <= '5'; ++flag) {
            if (out.find("http GET " + base + flag + "&") != std::string::npos)
                ++numbered;
        }
        EXPECT_EQ(numbered, 1) << device;
        std::string profile;
        for (char const* c = device; *c; ++c)
            profile += *c == 'x' ? '-' : *c;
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
