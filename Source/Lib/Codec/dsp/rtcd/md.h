/* Declarations of the kernels of this family in the kernel list. */
#pragma once
#include "common/block_geometry.h"
#include "mode_decision/mode_decision.h"
#include "prediction/mi_map.h"
#include "mode_decision/compound_search.h"
#include "mode_decision/md_hadamard.h"
#include "mode_decision/palette_search.h"
#include "mode_decision/md_ssim.h"
