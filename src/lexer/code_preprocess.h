#pragma once
// A copy of a source text without its "#" comments, written to the log for reading; nothing else uses it.

#include <string>

class CodePreprocess {
public:
    // Cuts each line at its first "#"; a line with nothing but white space before the "#" is dropped whole.
    // Every kept line ends with a line feed. Quoted texts are not recognised.
    std::string removeComments(const std::string& source) const;
};
