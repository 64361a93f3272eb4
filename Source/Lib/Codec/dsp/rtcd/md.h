/* Declarations of the kernels that common_md.inc and aom_md.inc register. */
#pragma once
#include "common/block_geometry.h"
#include "mode_decision.h"
#include "prediction/mi_map.h"
#include "compound_search.h"
#include "md_hadamard.h"
#include "palette_search.h"
#include "md_ssim.h"
