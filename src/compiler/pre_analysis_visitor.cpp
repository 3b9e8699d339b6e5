/*
 * analyze returns true for every contract and records no errors.
 */
#include "compiler/pre_analysis_visitor.h"

bool PreAnalysisVisitor::analyze(ContractNode&) { return true; }
