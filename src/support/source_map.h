#pragma once
// Line map of the import-expanded text: entry i describes expanded line i + 1.

#include <vector>

#include "support/file_names.h"

struct SourceMapEntry {
    SharedFileName file;  // empty for a marker line
    int line = 0;      // line in that file, from 1; 0 for a marker line
    bool synthetic = false;
};

class SourceMap {
public:
    std::vector<SourceMapEntry> entries;
};
