/* cudaCreateChannelDesc<T>(): the channel descriptor of an element type. */
#ifndef VRLN_STANDIN_CHANNEL_DESCRIPTOR_H
#define VRLN_STANDIN_CHANNEL_DESCRIPTOR_H

#include "cuda_runtime_api.h"

#ifdef __cplusplus

/* Maps a C++ element type to the record that gives the bit width of each of its four channels and
   how those bits are read. The primary template answers for types that have no specialization; the
   macro after it writes one full specialization for each supported type. Both hand their numbers
   to the five-argument C function of the same name, which overload resolution picks because the
   template takes no function arguments. */
template <class T>
inline cudaChannelFormatDesc cudaCreateChannelDesc() {
    /* An unlisted type still compiles and gets zero widths with kind None, so the mistake shows
       only at run time. float3 and double end here. */
    return cudaCreateChannelDesc(0, 0, 0, 0, cudaChannelFormatKindNone);
}

/* The first channel has the given width in every case; the others get it only when n exceeds 1, 2
   or 3, else 0. uchar4 gives 8, 8, 8, 8 and short2 gives 16, 16, 0, 0. */
#define VRLN_STANDIN_CHANNEL(T, bits, n, kind)                                                                \
    template <>                                                                                               \
    inline cudaChannelFormatDesc cudaCreateChannelDesc<T>() {                                                 \
        return cudaCreateChannelDesc(bits, (n) > 1 ? bits : 0, (n) > 2 ? bits : 0, (n) > 3 ? bits : 0, kind); \
    }

/* In C++ char, signed char and unsigned char are three distinct types, so each needs its own line;
   plain char counts as signed even where the host compiler makes it unsigned. */
VRLN_STANDIN_CHANNEL(char, 8, 1, cudaChannelFormatKindSigned)
VRLN_STANDIN_CHANNEL(signed char, 8, 1, cudaChannelFormatKindSigned)
VRLN_STANDIN_CHANNEL(unsigned char, 8, 1, cudaChannelFormatKindUnsigned)
VRLN_STANDIN_CHANNEL(char1, 8, 1, cudaChannelFormatKindSigned)
VRLN_STANDIN_CHANNEL(uchar1, 8, 1, cudaChannelFormatKindUnsigned)
VRLN_STANDIN_CHANNEL(char2, 8, 2, cudaChannelFormatKindSigned)
VRLN_STANDIN_CHANNEL(uchar2, 8, 2, cudaChannelFormatKindUnsigned)
VRLN_STANDIN_CHANNEL(char4, 8, 4, cudaChannelFormatKindSigned)
VRLN_STANDIN_CHANNEL(uchar4, 8, 4, cudaChannelFormatKindUnsigned)
VRLN_STANDIN_CHANNEL(short, 16, 1, cudaChannelFormatKindSigned)
VRLN_STANDIN_CHANNEL(unsigned short, 16, 1, cudaChannelFormatKindUnsigned)
VRLN_STANDIN_CHANNEL(short1, 16, 1, cudaChannelFormatKindSigned)
VRLN_STANDIN_CHANNEL(ushort1, 16, 1, cudaChannelFormatKindUnsigned)
VRLN_STANDIN_CHANNEL(short2, 16, 2, cudaChannelFormatKindSigned)
VRLN_STANDIN_CHANNEL(ushort2, 16, 2, cudaChannelFormatKindUnsigned)
VRLN_STANDIN_CHANNEL(short4, 16, 4, cudaChannelFormatKindSigned)
VRLN_STANDIN_CHANNEL(ushort4, 16, 4, cudaChannelFormatKindUnsigned)
VRLN_STANDIN_CHANNEL(int, 32, 1, cudaChannelFormatKindSigned)
VRLN_STANDIN_CHANNEL(unsigned int, 32, 1, cudaChannelFormatKindUnsigned)
VRLN_STANDIN_CHANNEL(int1, 32, 1, cudaChannelFormatKindSigned)
VRLN_STANDIN_CHANNEL(uint1, 32, 1, cudaChannelFormatKindUnsigned)
VRLN_STANDIN_CHANNEL(int2, 32, 2, cudaChannelFormatKindSigned)
VRLN_STANDIN_CHANNEL(uint2, 32, 2, cudaChannelFormatKindUnsigned)
VRLN_STANDIN_CHANNEL(int4, 32, 4, cudaChannelFormatKindSigned)
VRLN_STANDIN_CHANNEL(uint4, 32, 4, cudaChannelFormatKindUnsigned)
VRLN_STANDIN_CHANNEL(float, 32, 1, cudaChannelFormatKindFloat)
VRLN_STANDIN_CHANNEL(float1, 32, 1, cudaChannelFormatKindFloat)
VRLN_STANDIN_CHANNEL(float2, 32, 2, cudaChannelFormatKindFloat)
VRLN_STANDIN_CHANNEL(float4, 32, 4, cudaChannelFormatKindFloat)

#undef VRLN_STANDIN_CHANNEL

#endif

#endif
