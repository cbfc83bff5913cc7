// The browser's storage: files written as on the desktop, each write flushed
// to the browser's database, and a database that refuses to store making
// writes fail.

#include "platform/web/web_file_storage.h"

#include "platform/desktop/file_io.h"
#include "tests/platform/desktop/test_support.h"

#include <gtest/gtest.h>

#include <optional>

namespace sp {
namespace {

// Stands in for the browser's database. It counts the flushes asked of it and reports whatever the
// test puts in refusal; an empty refusal lets the writes succeed, any other text makes them fail.
class CountingPersistence final : public Persistence {
public:
    void flush() override { ++flushes; }
    std::string failure() const override { return refusal; }
    int flushes { 0 };
    std::string refusal;
};

struct Fixture {
    test::TempFolder folder;
    CountingPersistence persistence;
    Loop loop;
    // Members are built in declaration order, so folder and persistence must stay above files,
    // which takes both in its initializer. The loop is handed over afterwards, in the constructor
    // body.
    WebFileStorage files { folder.path(), persistence };
    Fixture() { files.attach(loop); }
};

TEST(WebFileStorage, EveryWriteIsFlushed)
{
    Fixture f;
    ASSERT_TRUE(f.files.write_text(FileStorage::Root::Private, "star/setting.xml", "<a/>"));
    EXPECT_EQ(f.persistence.flushes, 1);
    // Reading the file from disk, not through the storage, pins where the roots lead: Private to
    // the "private" folder and, further down, Documents to "shared".
    EXPECT_EQ(read_whole_file(f.folder.path() + "/private/star/setting.xml").value(), "<a/>");
    EXPECT_EQ(f.files.read_text(FileStorage::Root::Private, "star/setting.xml").value(), "<a/>");

    std::optional<Result<void>> done;
    // The flush belongs to the call itself, so the count is already 2 on return. Only the answer
    // waits for the loop, and the operation counts as in flight until then.
    f.files.write_bytes_async(
        FileStorage::Root::Documents, "star/pic.jpg", { 'j', 'p' }, [&](Result<void> r) { done = r; });
    EXPECT_EQ(f.persistence.flushes, 2);
    EXPECT_EQ(f.loop.operations_in_flight(), 1);
    EXPECT_FALSE(done) << "an asynchronous write answers on a later step";
    f.loop.run_posted();
    ASSERT_TRUE(done && *done);
    EXPECT_EQ(f.loop.operations_in_flight(), 0);
    EXPECT_EQ(read_whole_file(f.folder.path() + "/shared/star/pic.jpg").value(), "jp");

    auto sink = f.files.open_sink(FileStorage::Root::Documents, "star/starupdata.apk");
    ASSERT_TRUE(sink);
    ASSERT_TRUE((*sink)->write("pk"));
    ASSERT_TRUE((*sink)->flush());
    EXPECT_EQ(f.persistence.flushes, 2) << "nothing is flushed before the commit";
    ASSERT_TRUE((*sink)->commit());
    EXPECT_EQ(f.persistence.flushes, 3);
    EXPECT_TRUE(f.files.exists(FileStorage::Root::Documents, "star/starupdata.apk"));
}

TEST(WebFileStorage, ARefusingDatabaseFailsTheWrites)
{
    Fixture f;
    // The refusal reaches the caller as the tail of the error message, after the path as the
    // caller gave it.
    f.persistence.refusal = "the browser did not store the files";
    auto written = f.files.write_text(FileStorage::Root::Private, "star/setting.xml", "<a/>");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "files: star/setting.xml not stored: the browser did not store the files");

    std::optional<Result<void>> done;
    f.files.write_bytes_async(FileStorage::Root::Private, "b.bin", { 1 }, [&](Result<void> r) { done = r; });
    f.loop.run_posted();
    ASSERT_TRUE(done);
    EXPECT_FALSE(*done);

    auto sink = f.files.open_sink(FileStorage::Root::Private, "c.bin");
    ASSERT_TRUE(sink);
    // Opening the sink still succeeds while the database refuses. The refusal shows first at the
    // commit, so a caller has to check that result too.
    EXPECT_FALSE((*sink)->commit());

    // Once a flush succeeds again, writes succeed.
    f.persistence.refusal.clear();
    EXPECT_TRUE(f.files.write_text(FileStorage::Root::Private, "star/setting.xml", "<b/>"));
}

TEST(WebFileStorage, PathsThatClimbOutAreRefusedAndNothingIsFlushed)
{
    Fixture f;
    // A path that starts by climbing, an absolute one, and one that first goes down: "a/../../b"
    // enters a, returns to the root and then steps above it.
    for (char const* path : { "../escape.txt", "/abs.txt", "a/../../b" }) {
        SCOPED_TRACE(path);
        auto written = f.files.write_text(FileStorage::Root::Private, path, "x");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().message, std::string("files: path leaves its folder: ") + path);
        EXPECT_FALSE(f.files.exists(FileStorage::Root::Private, path));
    }
    // A refused path ends before the flush, so four untouched lines of defence are not needed: the
    // count alone shows nothing went to the database.
    EXPECT_EQ(f.persistence.flushes, 0);
}

} // namespace
} // namespace sp
