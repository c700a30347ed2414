/* Surface object types of the CUDA stand-in, with the toolkit's values. */
#ifndef VRLN_STANDIN_SURFACE_TYPES_H
#define VRLN_STANDIN_SURFACE_TYPES_H

typedef unsigned long long cudaSurfaceObject_t;

enum cudaSurfaceBoundaryMode { cudaBoundaryModeZero = 0, cudaBoundaryModeClamp = 1, cudaBoundaryModeTrap = 2 };

#endif
