#include "expot_results_pass.h"

// Not built yet: the pass leaves the context as it finds it.
void ExportResultsPass::execute(PassContext&) {}
