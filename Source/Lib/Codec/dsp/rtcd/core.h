/* Declarations of the kernels of this family in the kernel list. */
#pragma once
#include "base/mem_utils.h"
