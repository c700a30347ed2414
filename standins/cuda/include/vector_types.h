/* Host-side vector types of the CUDA stand-in.
 *
 * The layouts and alignments are those the CUDA toolkit documents for its
 * built-in vector types (float4 is 16 bytes aligned to 16, float3 is 12 bytes
 * aligned to 4, uchar4 is 4 bytes aligned to 4, ...), so that records shared
 * between host and kernel code keep the same offsets under both compilers.
 * Like the toolkit, no arithmetic operators are defined here: kernel code
 * brings its own. */
#ifndef VRLN_STANDIN_VECTOR_TYPES_H
#define VRLN_STANDIN_VECTOR_TYPES_H

#define VRLN_STANDIN_VEC1(T, name) \
    struct name {                  \
        T x;                       \
    };                             \
    typedef struct name name;
#define VRLN_STANDIN_VEC2(T, name, A)         \
    struct __attribute__((aligned(A))) name { \
        T x, y;                               \
    };                                        \
    typedef struct name name;
#define VRLN_STANDIN_VEC3(T, name) \
    struct name {                  \
        T x, y, z;                 \
    };                             \
    typedef struct name name;
#define VRLN_STANDIN_VEC4(T, name, A)         \
    struct __attribute__((aligned(A))) name { \
        T x, y, z, w;                         \
    };                                        \
    typedef struct name name;

VRLN_STANDIN_VEC1(signed char, char1)
VRLN_STANDIN_VEC2(signed char, char2, 2)
VRLN_STANDIN_VEC3(signed char, char3)
VRLN_STANDIN_VEC4(signed char, char4, 4)
VRLN_STANDIN_VEC1(unsigned char, uchar1)
VRLN_STANDIN_VEC2(unsigned char, uchar2, 2)
VRLN_STANDIN_VEC3(unsigned char, uchar3)
VRLN_STANDIN_VEC4(unsigned char, uchar4, 4)
VRLN_STANDIN_VEC1(short, short1)
VRLN_STANDIN_VEC2(short, short2, 4)
VRLN_STANDIN_VEC3(short, short3)
VRLN_STANDIN_VEC4(short, short4, 8)
VRLN_STANDIN_VEC1(unsigned short, ushort1)
VRLN_STANDIN_VEC2(unsigned short, ushort2, 4)
VRLN_STANDIN_VEC3(unsigned short, ushort3)
VRLN_STANDIN_VEC4(unsigned short, ushort4, 8)
VRLN_STANDIN_VEC1(int, int1)
VRLN_STANDIN_VEC2(int, int2, 8)
VRLN_STANDIN_VEC3(int, int3)
VRLN_STANDIN_VEC4(int, int4, 16)
VRLN_STANDIN_VEC1(unsigned int, uint1)
VRLN_STANDIN_VEC2(unsigned int, uint2, 8)
VRLN_STANDIN_VEC3(unsigned int, uint3)
VRLN_STANDIN_VEC4(unsigned int, uint4, 16)
VRLN_STANDIN_VEC1(float, float1)
VRLN_STANDIN_VEC2(float, float2, 8)
VRLN_STANDIN_VEC3(float, float3)
VRLN_STANDIN_VEC4(float, float4, 16)
VRLN_STANDIN_VEC1(long long, longlong1)
VRLN_STANDIN_VEC2(long long, longlong2, 16)
VRLN_STANDIN_VEC1(unsigned long long, ulonglong1)
VRLN_STANDIN_VEC2(unsigned long long, ulonglong2, 16)
VRLN_STANDIN_VEC1(double, double1)
VRLN_STANDIN_VEC2(double, double2, 16)

#undef VRLN_STANDIN_VEC1
#undef VRLN_STANDIN_VEC2
#undef VRLN_STANDIN_VEC3
#undef VRLN_STANDIN_VEC4

#ifdef __cplusplus
/* Launch dimensions: every component defaults to 1, as in the toolkit. */
struct dim3 {
    unsigned int x, y, z;
    constexpr dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1) : x(vx), y(vy), z(vz) {}
    constexpr dim3(uint3 v) : x(v.x), y(v.y), z(v.z) {}
    constexpr operator uint3() const { return uint3{x, y, z}; }
};
#else
typedef struct dim3 {
    unsigned int x, y, z;
} dim3;
#endif

#endif
