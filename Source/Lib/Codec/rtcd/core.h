/* Declarations of the kernels that common_core.inc and aom_core.inc register. */
#pragma once
#include "mem_utils.h"
