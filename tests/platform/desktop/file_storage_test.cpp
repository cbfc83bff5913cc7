/*
 * Exercises the desktop file storage on real folders: path rules, permissions, replacement of
 * whole files, cleaning up at opening, and writes answered through a loop. Most tests act through
 * the storage and then look at the disk directly, because a leftover temporary file or a wrong
 * mode would not show in its own answers. Asynchronous writes need a loop attached first, and
 * their handlers run only while that loop is pumped.
 */
#include "platform/desktop/desktop_file_storage.h"
#include "platform/desktop/file_io.h"
#include "tests/platform/desktop/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace sp {
namespace {

using Root = FileStorage::Root;

// Lists one level, files and folders alike. The names are sorted because the iterator gives them
// in no fixed order, and the tests compare whole lists.
std::vector<std::string> files_in(std::string const& folder)
{
    std::vector<std::string> out;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Files larger than `bytes` cannot be written while it lives: a stand-in for
// a full disk (the write fails with EFBIG instead of ENOSPC).
class FileSizeLimit {
public:
    // Crossing the limit raises SIGXFSZ, whose default action ends the process. It is ignored
    // before the limit is set, so that the write returns an error instead.
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_old_handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        // Only the soft limit is lowered. The hard one stays, which lets an ordinary user raise
        // the soft one again in the destructor.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        // Undone in reverse: the limit goes back while the signal is still ignored.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_old_handler);
    }

private:
    rlimit m_old {};
    void (*m_old_handler)(int) {};
};

TEST(DesktopFileStorage, RootsLieUnderTheDataFolderAndTextRoundTrips)
{
    test::TempFolder data;
    DesktopFileStorage files(data.path());
    EXPECT_EQ(files.root_path(Root::Private), data.path() + "/private");
    EXPECT_EQ(files.root_path(Root::Documents), data.path() + "/shared");

    EXPECT_FALSE(files.exists(Root::Private, "star/setting.xml"));
    ASSERT_TRUE(files.write_text(Root::Private, "star/setting.xml", "<detail/>").ok());
    EXPECT_TRUE(files.exists(Root::Private, "star/setting.xml"));
    // The same relative path under the two roots names two different files.
    EXPECT_FALSE(files.exists(Root::Documents, "star/setting.xml"));
    auto read = files.read_text(Root::Private, "star/setting.xml");
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, "<detail/>");

    ASSERT_TRUE(files.write_text(Root::Private, "star/setting.xml", "<new/>").ok());
    EXPECT_EQ(*files.read_text(Root::Private, "star/setting.xml"), "<new/>");
    // Replacing a file must leave the one name only, with no temporary file beside it.
    EXPECT_EQ(files_in(data.path() + "/private/star"), std::vector<std::string> { "setting.xml" });

    auto missing = files.read_text(Root::Documents, "none.txt");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().message.find("none.txt"), std::string::npos);
}

unsigned mode_of(std::string const& path)
{
    // The mask below keeps the nine permission bits and drops the file type, so a folder and a
    // file compare by the same plain octal number.
    struct stat info { };
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

TEST(DesktopFileStorage, PrivateFilesAreTheUsersAloneAndSharedOnesPublic)
{
    test::TempFolder data;
    // A private root left open to everyone by an earlier run is closed.
    std::filesystem::create_directories(data.path() + "/private");
    ::chmod((data.path() + "/private").c_str(), 0755);
    // Opening alone has to narrow the existing private root from 0755 to 0700; the writes below
    // then make the folders and files inside.
    DesktopFileStorage files(data.path());
    ASSERT_TRUE(files.write_text(Root::Private, "star/setting.xml", "<detail/>").ok());
    ASSERT_TRUE(files.write_text(Root::Documents, "star/note.txt", "shared").ok());

    struct Case {
        char const* path;
        unsigned mode;
    };
    // The folders between root and file are checked too, since the write creates them: 0700 and
    // 0600 shut out group and others, while 0755 and 0644 let them read.
    constexpr Case cases[] = {
        { "/private", 0700 },
        { "/private/star", 0700 },
        { "/private/star/setting.xml", 0600 },
        { "/shared", 0755 },
        { "/shared/star", 0755 },
        { "/shared/star/note.txt", 0644 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(mode_of(data.path() + c.path), c.mode) << c.path;
}

TEST(DesktopFileStorage, OpeningSweepsTheTemporaryFilesOfKilledWrites)
{
    test::TempFolder data;
    std::string const star = data.path() + "/private/star";
    std::filesystem::create_directories(star);
    std::filesystem::create_directories(data.path() + "/shared/star");
    // What kills during writes leave, beside files that only look alike.
    for (auto const* name : { "/private/star/setting.xml.tmp-a1B2c3", "/private/device-id.tmp-Zz9900",
             "/shared/star/starupdata.apk.tmp-q8W7e6", "/private/star/setting.xml", "/private/star/keep.tmp-abc",
             "/private/star/keep.tmp-abcdefg", "/private/star/.tmp-abcdef" })
        ASSERT_TRUE(write_file_atomically(data.path() + name, "x").ok());

    // Opening does the sweep. A name goes when it has something before ".tmp-" and exactly six
    // characters after it. "keep.tmp-abc" has three, "keep.tmp-abcdefg" seven, and ".tmp-abcdef"
    // nothing in front, so all three stay.
    DesktopFileStorage files(data.path());
    EXPECT_EQ(files_in(star),
        (std::vector<std::string> { ".tmp-abcdef", "keep.tmp-abc", "keep.tmp-abcdefg", "setting.xml" }));
    // The leftover directly in the root is gone as well, so the sweep covers the root and the
    // folders below it.
    EXPECT_EQ(files_in(data.path() + "/private"), (std::vector<std::string> { "star" }));
    EXPECT_TRUE(files_in(data.path() + "/shared/star").empty());
}

TEST(DesktopFileStorage, AFailedWriteLeavesTheOldFileAndNoTemporaryFile)
{
    test::TempFolder data;
    DesktopFileStorage files(data.path());
    ASSERT_TRUE(files.write_text(Root::Private, "star/setting.xml", "old settings").ok());
    std::string const folder = data.path() + "/private/star";

    {
        // The old text has 12 bytes and fits; the 4096 new ones do not. The limit holds for the
        // whole process, so the block ends it before the writes that follow.
        FileSizeLimit limit(16);
        auto result = files.write_text(Root::Private, "star/setting.xml", std::string(4096, 'x'));
        ASSERT_FALSE(result.ok());
        EXPECT_NE(result.error().message.find("setting.xml"), std::string::npos);
    }
    EXPECT_EQ(*files.read_text(Root::Private, "star/setting.xml"), "old settings");
    EXPECT_EQ(files_in(folder), std::vector<std::string> { "setting.xml" });

    // A folder where the file should be: the rename fails, the folder stays.
    std::filesystem::create_directories(folder + "/taken/inner");
    EXPECT_FALSE(files.write_text(Root::Private, "star/taken", "x").ok());
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/taken/inner"));
    // The failed rename must also take its temporary file away, or a third name would be listed.
    EXPECT_EQ(files_in(folder), (std::vector<std::string> { "setting.xml", "taken" }));
}

TEST(DesktopFileStorage, PathsThatClimbOutAreRefused)
{
    test::TempFolder data;
    DesktopFileStorage files(data.path());
    Loop loop;
    files.attach(loop);
    // A file just outside the private root, which a climbing path would reach.
    ASSERT_TRUE(write_file_atomically(data.path() + "/outside.txt", "secret").ok());

    // One path climbs directly, one goes down a level and up two, one is the parent itself, one is
    // absolute and one is empty. Each operation has to refuse each of them by itself.
    for (char const* path : { "../outside.txt", "star/../../outside.txt", "..", "/etc/passwd", "" }) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(files.exists(Root::Private, path));
        EXPECT_FALSE(files.read_text(Root::Private, path).ok());
        auto written = files.write_text(Root::Private, path, "overwritten");
        ASSERT_FALSE(written.ok());
        EXPECT_NE(written.error().message.find("leaves its folder"), std::string::npos);

        std::optional<Result<void>> async;
        files.write_bytes_async(Root::Private, path, { 'x' }, [&](Result<void> r) { async = r; });
        // The refusal is known without touching the disk, yet it still goes through the loop.
        // Callers can therefore count on the handler not running inside their own call.
        EXPECT_FALSE(async.has_value()) << "answered before the loop ran";
        ASSERT_TRUE(test::pump_until(loop, [&] { return async.has_value(); }));
        EXPECT_FALSE(async->ok());
        EXPECT_EQ(loop.operations_in_flight(), 0);
    }
    // Read without the storage, to show that none of the refused writes reached the file.
    EXPECT_EQ(*read_whole_file(data.path() + "/outside.txt"), "secret");
    // Dots that do not climb are ordinary names.
    EXPECT_TRUE(files.write_text(Root::Private, "./star/..hidden", "ok").ok());
}

TEST(DesktopFileStorage, AsyncWritesAnswerOnTheLoopThreadInOrder)
{
    test::TempFolder data;
    DesktopFileStorage files(data.path());
    Loop loop;
    files.attach(loop);

    std::vector<int> answered;
    std::thread::id answer_thread;
    // The first write is far larger than the second. If the two ran side by side, the small one
    // could finish first and be overwritten, so the order of the answers and the final content
    // both depend on queueing.
    std::vector<std::uint8_t> first(200'000, 0x11), second(300, 0x22);
    files.write_bytes_async(Root::Documents, "star/starupdata.apk", first, [&](Result<void> r) {
        EXPECT_TRUE(r.ok());
        answered.push_back(1);
    });
    files.write_bytes_async(Root::Documents, "star/starupdata.apk", second, [&](Result<void> r) {
        EXPECT_TRUE(r.ok());
        answer_thread = std::this_thread::get_id();
        answered.push_back(2);
    });
    // Both writes count as in flight from the call on, and neither can answer before the loop is
    // pumped.
    EXPECT_EQ(loop.operations_in_flight(), 2);
    EXPECT_TRUE(answered.empty());

    ASSERT_TRUE(test::pump_until(loop, [&] { return answered.size() == 2; }));
    EXPECT_EQ(answered, (std::vector<int> { 1, 2 }));
    // The handlers ran on the thread that pumps the loop, so they can use its data without locks.
    EXPECT_EQ(answer_thread, std::this_thread::get_id());
    EXPECT_EQ(loop.operations_in_flight(), 0);
    auto bytes = files.read_text(Root::Documents, "star/starupdata.apk");
    ASSERT_TRUE(bytes.ok());
    // Exactly 300 bytes of the second write: the file was replaced whole, with no tail of the 200
    // 000 first ones.
    EXPECT_EQ(*bytes, std::string(300, '\x22'));
}

TEST(DesktopFileStorage, AsyncWriteFailureIsReported)
{
    test::TempFolder data;
    DesktopFileStorage files(data.path());
    Loop loop;
    files.attach(loop);
    // A folder with content lies where the file should go, so the final rename has to fail.
    std::filesystem::create_directories(data.path() + "/shared/star/starupdata.apk/inner");

    std::optional<Result<void>> result;
    files.write_bytes_async(Root::Documents, "star/starupdata.apk", { 1, 2, 3 }, [&](Result<void> r) { result = r; });
    ASSERT_TRUE(test::pump_until(loop, [&] { return result.has_value(); }));
    ASSERT_FALSE(result->ok());
    EXPECT_NE(result->error().message.find("starupdata.apk"), std::string::npos);
    // A failed write leaves the count as a successful one does; otherwise the loop would seem busy
    // for good.
    EXPECT_EQ(loop.operations_in_flight(), 0);
}

} // namespace
} // namespace sp
