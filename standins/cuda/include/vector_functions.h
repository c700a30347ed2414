/* make_<type> constructors of the vector types, as the toolkit names them. */
#ifndef VRLN_STANDIN_VECTOR_FUNCTIONS_H
#define VRLN_STANDIN_VECTOR_FUNCTIONS_H

#include "vector_types.h"

/* Generates the make_ functions from one macro per component count, each taking the scalar type
   and the finished vector type name. The results are static inline functions that assign the
   fields one by one, which works in C and C++ alike. The macros are undefined at the end, so just
   the functions reach the including file. */
#define VRLN_STANDIN_MAKE1(T, name)       \
    static inline name make_##name(T x) { \
        name r;                           \
        r.x = x;                          \
        return r;                         \
    }
#define VRLN_STANDIN_MAKE2(T, name)            \
    static inline name make_##name(T x, T y) { \
        name r;                                \
        r.x = x;                               \
        r.y = y;                               \
        return r;                              \
    }
#define VRLN_STANDIN_MAKE3(T, name)                 \
    static inline name make_##name(T x, T y, T z) { \
        name r;                                     \
        r.x = x;                                    \
        r.y = y;                                    \
        r.z = z;                                    \
        return r;                                   \
    }
#define VRLN_STANDIN_MAKE4(T, name)                      \
    static inline name make_##name(T x, T y, T z, T w) { \
        name r;                                          \
        r.x = x;                                         \
        r.y = y;                                         \
        r.z = z;                                         \
        r.w = w;                                         \
        return r;                                        \
    }
/* The scalar type and the name stem are separate arguments because a two-word type cannot be
   pasted into an identifier: unsigned char with uchar yields make_uchar1 to make_uchar4. The digit
   is pasted on here, so the inner macros receive a complete name such as uchar4. */
#define VRLN_STANDIN_MAKE_ALL(T, base) \
    VRLN_STANDIN_MAKE1(T, base##1)     \
    VRLN_STANDIN_MAKE2(T, base##2) VRLN_STANDIN_MAKE3(T, base##3) VRLN_STANDIN_MAKE4(T, base##4)

/* The stem char is paired with signed char, so these fields are set from signed values whatever
   the host's plain char is. No semicolon follows a use, since each expansion is a complete
   function definition. */
VRLN_STANDIN_MAKE_ALL(signed char, char)
VRLN_STANDIN_MAKE_ALL(unsigned char, uchar)
VRLN_STANDIN_MAKE_ALL(short, short)
VRLN_STANDIN_MAKE_ALL(unsigned short, ushort)
VRLN_STANDIN_MAKE_ALL(int, int)
VRLN_STANDIN_MAKE_ALL(unsigned int, uint)
VRLN_STANDIN_MAKE_ALL(float, float)
VRLN_STANDIN_MAKE1(long long, longlong1)
VRLN_STANDIN_MAKE2(long long, longlong2)
VRLN_STANDIN_MAKE1(unsigned long long, ulonglong1)
VRLN_STANDIN_MAKE2(unsigned long long, ulonglong2)
VRLN_STANDIN_MAKE1(double, double1)
VRLN_STANDIN_MAKE2(double, double2)

#undef VRLN_STANDIN_MAKE1
#undef VRLN_STANDIN_MAKE2
#undef VRLN_STANDIN_MAKE3
#undef VRLN_STANDIN_MAKE4
#undef VRLN_STANDIN_MAKE_ALL

#endif
