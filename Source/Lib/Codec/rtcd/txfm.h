/* Declarations of the kernels that common_txfm.inc and aom_txfm.inc register. */
#pragma once
