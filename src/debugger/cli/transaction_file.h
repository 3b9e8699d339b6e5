#pragma once
// Reading a text file whose path the user typed at the console: only a regular file is read, so a
// folder, a pipe or a device is refused at once instead of being read as empty or waited on.

#include <string>
#include <vector>

namespace qel_debug {

// The file's contents; false when the path is not a regular file that can be opened and read.
bool readRegularFile(const std::string& path, std::string& contents);

// The file split into lines: no line ends ("\n" or "\r\n") and no empty line after a final line
// feed. False as readRegularFile.
bool readRegularFileLines(const std::string& path, std::vector<std::string>& lines);

}  // namespace qel_debug
