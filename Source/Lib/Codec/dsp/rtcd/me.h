/* Declarations of the kernels that common_me.inc and aom_me.inc register. */
#pragma once
#include "dsp/me_sad.h"
#include "mode_decision/md_mv_search.h"
