// The README's quick start and tour quote the examples and the locks they compile to: every quoted
// source line is a line of an example, every quoted assembly line is part of an example's golden
// lock, and the quick start's excerpt is part of the p2pkh result file. A change of the compiler or of
// an example that makes the README wrong fails here.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "acceptance/acceptance_support.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool isCode(const std::string& line) { return line.compare(0, 4, "    ") == 0 && !trimmed(line).empty(); }

// The lines of the README from the heading `from` up to the next heading of the same level.
std::vector<std::string> section(const std::vector<std::string>& readme, const std::string& from) {
    std::vector<std::string> lines;
    bool inside = false;
    for (const auto& line : readme) {
        if (line == from) {
            inside = true;
            continue;
        }
        if (inside && line.compare(0, 3, "## ") == 0) break;
        if (inside) lines.push_back(line);
    }
    return lines;
}

TEST(AcceptanceReadme, TourQuotesTheExamplesAndTheirLocks) {
    const auto readme = linesOf(testsupport::readFile(acceptance::sourcePath("README.md")));
    std::set<std::string> sourceLines;
    std::vector<std::string> locks;
    for (const auto& entry : fs::recursive_directory_iterator(acceptance::sourcePath("examples"))) {
        if (entry.path().extension() == ".ct") {
            for (const auto& line : linesOf(testsupport::readFile(entry.path().string()))) {
                sourceLines.insert(trimmed(line));
            }
        } else if (entry.path().extension() == ".json") {
            const auto result = nlohmann::json::parse(testsupport::readFile(entry.path().string()));
            locks.push_back(result["lock"]["asm"].get<std::string>());
        }
    }

    const auto tour = section(readme, "## A tour of the language");
    ASSERT_FALSE(tour.empty());
    size_t sources = 0, assemblies = 0;
    for (const auto& line : tour) {
        if (!isCode(line)) continue;
        const std::string code = trimmed(line);
        if (code.compare(0, 3, "OP_") == 0) {
            ++assemblies;
            bool found = false;
            for (const auto& lock : locks) found = found || lock.find(code) != std::string::npos;
            EXPECT_TRUE(found) << "no example's lock holds: " << code;
        } else {
            ++sources;
            EXPECT_EQ(sourceLines.count(code), 1u) << "no example has the line: " << code;
        }
    }
    EXPECT_GE(assemblies, 7u);
    EXPECT_GE(sources, 20u);
}

TEST(AcceptanceReadme, QuickStartShowsThePayToPublicKeyHashResult) {
    const auto readme = linesOf(testsupport::readFile(acceptance::sourcePath("README.md")));
    std::set<std::string> resultLines;
    for (const auto& line : linesOf(testsupport::readFile(acceptance::sourcePath("examples/p2pkh.json")))) {
        resultLines.insert(line);
    }
    size_t quoted = 0;
    for (const auto& line : section(readme, "## Quick start (fresh Debian machine, as root)")) {
        // The excerpt is the code block indented beyond the commands.
        if (line.compare(0, 6, "      ") != 0) continue;
        ++quoted;
        EXPECT_EQ(resultLines.count(line.substr(4)), 1u) << "not in examples/p2pkh.json: " << line;
    }
    EXPECT_GE(quoted, 5u);
}

}  // namespace
