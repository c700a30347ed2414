#pragma once
// Small float vectors for kernel arguments, option records and colours.
//
// math::float2, float3 and float4 store their components in an Armadillo
// fixed-size column (in the object, never on the heap) and expose each component
// through a named accessor: v.x.get(), v.y.set(0.5f), v.w.ref() = 3.f. An
// accessor holds nothing: it finds its vector from its own place inside it, so
// copying a vector copies its components only and every accessor of a vector
// always answers for that vector, whatever was copied or assigned into it, and
// the vector is no larger and no dearer to copy than its column. No arithmetic
// is offered; the system builds, copies and reads these vectors.

#include <armadillo>

#include <cstddef>
#include <initializer_list>
#include <stdexcept>

namespace vorlance::math {

// Component I of the vector V it is a member of: set stores a value, get reads
// it, ref gives a reference to it (modifiable through a modifiable vector).
template <class V, std::size_t I>
class float_property {
public:
    void set(const float& value) { owner().column()[I] = value; }
    float get() const { return owner().column()[I]; }
    float& ref() { return owner().column()[I]; }
    const float& ref() const { return owner().column()[I]; }

private:
    // The accessor is a member of V at the offset V reports for it.
    V& owner() { return *reinterpret_cast<V*>(reinterpret_cast<char*>(this) - V::template offset_of<I>()); }
    const V& owner() const {
        return *reinterpret_cast<const V*>(reinterpret_cast<const char*>(this) - V::template offset_of<I>());
    }
};

namespace detail {

template <std::size_t N>
class float_storage {
public:
    using column_type = typename arma::Col<float>::template fixed<N>;
    static constexpr std::size_t size = N;

    const column_type& column() const noexcept { return column_; }
    column_type& column() noexcept { return column_; }

protected:
    float_storage() { column_.zeros(); }
    // The length is checked here, before the column is touched, so the message
    // and the "no vector results" behaviour do not depend on Armadillo's own
    // debug checks being compiled in.
    explicit float_storage(std::initializer_list<float> list) {
        if (list.size() > N) throw std::logic_error("Col::fixed: initialiser list is too long");
        column_.zeros();
        std::size_t i = 0;
        for (float value : list) column_[i++] = value;
    }

private:
    column_type column_;
};

}  // namespace detail

// The accessors are empty members of distinct types, so they take no room
// ([[no_unique_address]]); offset_of tells each where it lies. offsetof on
// these classes (a base with members, and members of their own) is
// conditionally supported; GCC and Clang give the plain member offset.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

class float2 : public detail::float_storage<2> {
public:
    float2() = default;
    float2(std::initializer_list<float> list) : float_storage(list) {}

    [[no_unique_address]] float_property<float2, 0> x;
    [[no_unique_address]] float_property<float2, 1> y;

    template <std::size_t I>
    static constexpr std::size_t offset_of() {
        if constexpr (I == 0)
            return offsetof(float2, x);
        else
            return offsetof(float2, y);
    }
};

class float3 : public detail::float_storage<3> {
public:
    float3() = default;
    float3(std::initializer_list<float> list) : float_storage(list) {}

    [[no_unique_address]] float_property<float3, 0> x;
    [[no_unique_address]] float_property<float3, 1> y;
    [[no_unique_address]] float_property<float3, 2> z;

    template <std::size_t I>
    static constexpr std::size_t offset_of() {
        if constexpr (I == 0)
            return offsetof(float3, x);
        else if constexpr (I == 1)
            return offsetof(float3, y);
        else
            return offsetof(float3, z);
    }
};

class float4 : public detail::float_storage<4> {
public:
    float4() = default;
    float4(std::initializer_list<float> list) : float_storage(list) {}

    [[no_unique_address]] float_property<float4, 0> x;
    [[no_unique_address]] float_property<float4, 1> y;
    [[no_unique_address]] float_property<float4, 2> z;
    [[no_unique_address]] float_property<float4, 3> w;

    template <std::size_t I>
    static constexpr std::size_t offset_of() {
        if constexpr (I == 0)
            return offsetof(float4, x);
        else if constexpr (I == 1)
            return offsetof(float4, y);
        else if constexpr (I == 2)
            return offsetof(float4, z);
        else
            return offsetof(float4, w);
    }
};

#pragma GCC diagnostic pop

// The vectors are their columns and nothing more.
static_assert(sizeof(float2) == sizeof(arma::Col<float>::fixed<2>));
static_assert(sizeof(float3) == sizeof(arma::Col<float>::fixed<3>));
static_assert(sizeof(float4) == sizeof(arma::Col<float>::fixed<4>));

}  // namespace vorlance::math
