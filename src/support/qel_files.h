#pragma once
// Writing a whole file from text already built in memory.

#include <string>

namespace qel::files {

enum class WriteOutcome { Written, NotOpened, NotWritten };

// Replaces the file's content with the text. A plain file (or a path that names nothing yet) is
// written beside it under a name of its own and renamed into place, so two runs writing the same
// path never mix their bytes and a reader sees either file whole. When the write fails after the
// file was opened, a partial plain file is removed; anything else the path names (a device, a link
// to one) is written in place and is not ours to remove: it stays.
WriteOutcome writeWholeFile(const std::string& path, const std::string& text);

// A name made from `base` that no other process, nor an earlier call of this one, uses:
// "<base>.<process id>-<count>-<random hex>.tmp".
std::string uniqueTemporaryName(const std::string& base);

}  // namespace qel::files
