/* Declarations of the kernels that common_filter.inc and aom_filter.inc register. */
#pragma once
#include "deblocking_filter.h"
#include "cdef.h"
#include "restoration.h"
#include "restoration_search.h"
#include "resize.h"
