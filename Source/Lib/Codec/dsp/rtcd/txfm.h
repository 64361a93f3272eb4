/* Declarations of the kernels that common_txfm.inc and aom_txfm.inc register. */
#pragma once
#include "transform/inv_transforms.h"
#include "transform/transforms.h"
#include "transform/quantize.h"
#include "mode_decision/full_loop.h"
