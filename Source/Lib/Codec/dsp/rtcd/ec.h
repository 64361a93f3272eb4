/* Declarations of the kernels that common_ec.inc and aom_ec.inc register. */
#pragma once
#include "entropy/txb_init_levels.h"
