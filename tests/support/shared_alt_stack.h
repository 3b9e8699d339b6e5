#pragma once
// Base fixture for tests that touch the symbol tables: the process-wide alternate stack is never
// cleared by the system itself, so every test starts (and ends) with it empty.

#include <gtest/gtest.h>

#include "symbols/symtab.h"

namespace testsupport {

// Empties the shared alternate stack (and its byte count) through any table.
inline void clearSharedAltStack() {
    kav::SymbolTable table;
    (*table.altStack)->clear();
    (*table.altStack)->setCombinedStackSize(0);
}

class SharedAltStackTest : public ::testing::Test {
protected:
    void SetUp() override { clearSharedAltStack(); }
    void TearDown() override { clearSharedAltStack(); }
};

}  // namespace testsupport
