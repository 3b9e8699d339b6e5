/*
 * fold returns a default FoldResult: no errors, contract unchanged.
 */
#include "compiler/constant_folder.h"

ConstantFolder::FoldResult ConstantFolder::fold(ContractNode&) { return {}; }
