// Writing a whole file: what each outcome leaves at the path.

#include "support/qel_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace fs = std::filesystem;
using qel::files::WriteOutcome;
using qel::files::writeWholeFile;
using testsupport::TempDir;

TEST(QelFiles, WriteWholeFileOutcomes) {
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> prepare;
        const char* path;
        WriteOutcome outcome;
        fs::file_type left;
    };
    const Case cases[] = {
        {"a new file", [](const TempDir&) {}, "out.json", WriteOutcome::Written, fs::file_type::regular},
        {"a longer file replaced", [](const TempDir& dir) { dir.write("out.json", std::string(100, 'x')); },
         "out.json", WriteOutcome::Written, fs::file_type::regular},
        {"a folder that is not there", [](const TempDir&) {}, "missing/out.json", WriteOutcome::NotOpened,
         fs::file_type::not_found},
        {"a folder in place of the file", [](const TempDir& dir) { fs::create_directory(dir.file("out.json")); },
         "out.json", WriteOutcome::NotOpened, fs::file_type::directory},
        // The device refuses every byte; the user's link to it is not a partial file.
        {"a link to a full device", [](const TempDir& dir) { fs::create_symlink("/dev/full", dir.file("out.json")); },
         "out.json", WriteOutcome::NotWritten, fs::file_type::symlink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.prepare(dir);
        EXPECT_EQ(writeWholeFile(dir.file(c.path), "{\"a\": 1}"), c.outcome);
        EXPECT_EQ(fs::symlink_status(dir.file(c.path)).type(), c.left);
        if (c.left == fs::file_type::regular) {
            EXPECT_EQ(dir.read(c.path), "{\"a\": 1}");
        }
    }
}

// A file is replaced whole: a reader that opened it before the write still reads the old text to its
// end, and the write leaves no file under another name.
TEST(QelFiles, WriteWholeFileReplacesTheFileWhole) {
    TempDir dir;
    dir.write("out.debug", std::string(4096, 'o'));
    std::ifstream reader(dir.file("out.debug"), std::ios::binary);
    ASSERT_TRUE(reader.is_open());
    EXPECT_EQ(writeWholeFile(dir.file("out.debug"), "new"), WriteOutcome::Written);
    std::ostringstream old;
    old << reader.rdbuf();
    EXPECT_EQ(old.str(), std::string(4096, 'o'));
    EXPECT_EQ(dir.read("out.debug"), "new");
    EXPECT_EQ(dir.namesEndingWith(".tmp"), std::vector<std::string>{});
}

TEST(QelFiles, UniqueTemporaryNames) {
    const std::string first = qel::files::uniqueTemporaryName("dir/main.debug");
    const std::string second = qel::files::uniqueTemporaryName("dir/main.debug");
    EXPECT_NE(first, second);
    const std::string prefix = "dir/main.debug." + std::to_string(static_cast<long long>(::getpid())) + "-";
    for (const std::string& name : {first, second}) {
        EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".tmp") << name;
    }
}
