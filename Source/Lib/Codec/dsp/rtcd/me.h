/* Declarations of the kernels of this family in the kernel list. */
#pragma once
#include "dsp/me_sad.h"
#include "mode_decision/md_mv_search.h"
