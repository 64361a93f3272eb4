/* Declarations of the kernels that common_core.inc and aom_core.inc register. */
#pragma once
#include "base/mem_utils.h"
