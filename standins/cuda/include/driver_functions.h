/* Small constructors of the copy records, as the toolkit names them. */
#ifndef VRLN_STANDIN_DRIVER_FUNCTIONS_H
#define VRLN_STANDIN_DRIVER_FUNCTIONS_H

#include "driver_types.h"

/* Each constructor fills a local record and returns it by value, in code valid as both C and C++.
   No argument is checked, and the pitched pointer keeps just the address, so the caller still owns
   the memory. */
static inline struct cudaPitchedPtr make_cudaPitchedPtr(void* d, size_t p, size_t xsz, size_t ysz) {
    struct cudaPitchedPtr s;
    s.ptr = d;
    s.pitch = p;
    s.xsize = xsz;
    s.ysize = ysz;
    return s;
}

static inline struct cudaPos make_cudaPos(size_t x, size_t y, size_t z) {
    struct cudaPos p;
    p.x = x;
    p.y = y;
    p.z = z;
    return p;
}

static inline struct cudaExtent make_cudaExtent(size_t w, size_t h, size_t d) {
    struct cudaExtent e;
    e.width = w;
    e.height = h;
    e.depth = d;
    return e;
}

#endif
