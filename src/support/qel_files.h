#pragma once
// Writing a whole file from text already built in memory.

#include <string>

namespace qel::files {

enum class WriteOutcome { Written, NotOpened, NotWritten };

// Replaces the file's content with the text. When the write fails after the file was opened, a
// partial plain file is removed; anything else the path names (a device, a link to one) is not
// ours to remove and stays.
WriteOutcome writeWholeFile(const std::string& path, const std::string& text);

}  // namespace qel::files
