/* Declarations of the kernels that common_txfm.inc and aom_txfm.inc register. */
#pragma once
#include "inv_transforms.h"
#include "transforms.h"
#include "quantize.h"
#include "full_loop.h"
