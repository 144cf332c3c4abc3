/*
 * Lists real directories made in a FixtureTree and compares the names as sets, since the kernel
 * promises no order. A listing is opened once and then advanced with next until it yields an empty
 * entry.
 */
#include "common/dir_listing.hpp"

#include <dirent.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fixture_tree.hpp"

namespace {

TEST(DirListing, EveryEntryOnceWithItsTypeAndNeverTheDots) {
    FixtureTree tree;
    // Enough long names that the listing takes several getdents64 calls
    // into its 4096-byte buffer.
    std::set<std::string> expected;
    for (int i = 0; i < 200; ++i) {
        // A name has at least 47 bytes, so its record takes 72 with header, terminator and
        // padding; 200 of them make 14,400 bytes, more than three full buffers.
        const std::string name = "entry-" + std::to_string(i) + std::string(40, 'x');
        tree.write("dir/" + name, "");
        expected.insert(name);
    }
    tree.link("dir/a-link", "nowhere");
    tree.mkdir("dir/a-directory");
    DirListing listing;
    ASSERT_TRUE(listing.open(tree.path("dir").c_str()));
    std::set<std::string> seen;
    for (;;) {
        const auto entry = listing.next();
        ASSERT_TRUE(entry);
        // The outer result carries a read failure, the inner one the end of the directory.
        if (!*entry) break;
        const std::string name((*entry)->name);
        EXPECT_NE(name, ".");
        EXPECT_NE(name, "..");
        EXPECT_TRUE(seen.insert(name).second) << name << " listed twice";
        // The link's target does not exist, so DT_LNK describes the entry itself and not what it
        // points to.
        const unsigned char expected_type = name == "a-link" ? DT_LNK : name == "a-directory" ? DT_DIR : DT_REG;
        EXPECT_EQ((*entry)->type, expected_type) << name;
    }
    expected.insert({"a-link", "a-directory"});
    EXPECT_EQ(seen, expected);
    // After the end, the end again.
    const auto after = listing.next();
    ASSERT_TRUE(after);
    EXPECT_FALSE(*after);
}

TEST(DirListing, OpensDirectoriesOnly) {
    FixtureTree tree;
    tree.write("file", "x");
    DirListing listing;
    EXPECT_EQ(listing.open(tree.path("file").c_str()).error(), FailureKind::NotDir);
    EXPECT_EQ(listing.open(tree.path("missing").c_str()).error(), FailureKind::FileNotFound);
}

}  // namespace
