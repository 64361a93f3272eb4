/* Declarations of the kernels of this family in the kernel list. */
#pragma once
#include "filters/deblocking_filter.h"
#include "filters/cdef.h"
#include "filters/restoration.h"
#include "filters/restoration_search.h"
#include "filters/restoration_simd.h"
#include "scaling/resize.h"
