/* The hierarchy of a random-access mini-GOP worked out independently: the
 * decode order is the last picture, then depth-first the middle of each
 * half (7, 3, 1, 0, 2, 5, 4, 6 for 8); a picture's layer is its depth. */
#ifndef RYX_TEST_MINI_GOP_HIERARCHY_H
#define RYX_TEST_MINI_GOP_HIERARCHY_H

#include <stdint.h>

#include <vector>

/* Appends the decode order of pictures first .. last (the last one excluded,
 * it comes first) and writes their layers from `layer` on. */
inline void hierarchy(uint32_t first, uint32_t last, uint32_t layer, std::vector<uint32_t> &order,
                      std::vector<uint32_t> &layers) {
    if (first >= last)
        return;
    const uint32_t mid = (first + last) / 2;
    order.push_back(mid);
    layers[mid] = layer;
    hierarchy(first, mid, layer + 1, order, layers);
    hierarchy(mid + 1, last, layer + 1, order, layers);
}

#endif
