/* Declarations of the kernels of this family in the kernel list. */
#pragma once
#include "transform/inv_transforms.h"
#include "transform/transforms.h"
#include "transform/quantize.h"
#include "mode_decision/full_loop.h"
