#pragma once
// Small float vectors for kernel arguments, option records and colours.
//
// math::float2, float3 and float4 store their components in an Armadillo
// fixed-size column (in the object, never on the heap) and expose each component
// through a named accessor: v.x.get(), v.y.set(0.5f), v.w.ref() = 3.f. The
// accessors of a vector are always bound to that vector: copying or assigning
// moves component values only, so after `float3 b = a;` writing b.y never
// touches a, even once a is gone. No arithmetic is offered; the system builds,
// copies and reads these vectors.

#include <armadillo>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <stdexcept>

namespace vorlance::math {

// One named component: set stores a value, get reads it, ref gives a modifiable
// reference to it. Each function object holds only the address of its vector.
struct float_property {
    std::function<void(const float&)> set;
    std::function<float()> get;
    std::function<float&()> ref;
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
    float_storage(const float_storage& other) : column_(other.column_) {}
    float_storage& operator=(const float_storage& other) {
        column_ = other.column_;
        return *this;
    }
    ~float_storage() = default;

    template <std::size_t I>
    float_property bind() {
        static_assert(I < N);
        float_storage* self = this;
        return float_property{
            [self](const float& value) { self->column_[I] = value; },
            [self]() -> float { return self->column_[I]; },
            [self]() -> float& { return self->column_[I]; },
        };
    }

private:
    column_type column_;
};

}  // namespace detail

class float2 : public detail::float_storage<2> {
public:
    float2() : x(bind<0>()), y(bind<1>()) {}
    float2(std::initializer_list<float> list) : float_storage(list), x(bind<0>()), y(bind<1>()) {}
    float2(const float2& other) : float_storage(other), x(bind<0>()), y(bind<1>()) {}
    float2& operator=(const float2& other) {
        float_storage::operator=(other);
        return *this;
    }

    float_property x;
    float_property y;
};

class float3 : public detail::float_storage<3> {
public:
    float3() : x(bind<0>()), y(bind<1>()), z(bind<2>()) {}
    float3(std::initializer_list<float> list) : float_storage(list), x(bind<0>()), y(bind<1>()), z(bind<2>()) {}
    float3(const float3& other) : float_storage(other), x(bind<0>()), y(bind<1>()), z(bind<2>()) {}
    float3& operator=(const float3& other) {
        float_storage::operator=(other);
        return *this;
    }

    float_property x;
    float_property y;
    float_property z;
};

class float4 : public detail::float_storage<4> {
public:
    float4() : x(bind<0>()), y(bind<1>()), z(bind<2>()), w(bind<3>()) {}
    float4(std::initializer_list<float> list)
        : float_storage(list), x(bind<0>()), y(bind<1>()), z(bind<2>()), w(bind<3>()) {}
    float4(const float4& other) : float_storage(other), x(bind<0>()), y(bind<1>()), z(bind<2>()), w(bind<3>()) {}
    float4& operator=(const float4& other) {
        float_storage::operator=(other);
        return *this;
    }

    float_property x;
    float_property y;
    float_property z;
    float_property w;
};

}  // namespace vorlance::math
