#pragma once
// Base58 text forms, SHA3-256 digests and Ed25519 signing keys for the signing
// of service requests.
//
// The road is always the same: build a Digest from the request's items, build a
// KeyPair from the client's private key text, sign the digest and send the
// signature's text form:
//
//   ed25519::Digest digest([&](ed25519::Digest::Calculator& c) {
//       c.append(method);
//       c.append(params);
//   });
//   ed25519::KeyPair pair(private_key_text, on_error);
//   if (!pair.valid) return ...;           // sign() refuses an invalid pair
//   std::string signature = pair.sign(digest)->encode();
//
// The text form is base58 of the bytes followed by their CRC-32, lowest byte
// first (this system's own check form, not the double-SHA-256 one used
// elsewhere). The private key is the 64-byte expanded form: the clamped secret
// scalar, then the nonce prefix (SHA-512 of a seed, first half clamped); the
// seed itself is never stored or transferred.
//
// Key and signature bytes are wiped when an object holding them dies, is moved
// from, or is overwritten, with a wiping call the compiler cannot drop.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace vorlance::ed25519 {

// Receives every decoding error. The std::error_code's category carries the
// message and lives only for the duration of the call: read it there.
using ErrorHandler = std::function<void(const std::error_code&)>;

// The handler that does nothing; the default of every decoding operation.
const ErrorHandler& default_error_handler();

// Codes reported through an ErrorHandler.
enum : int {
    error_base58_check = 1000,  // the text is not valid base58check
    error_data_size = 1001,     // the decoded data has the wrong length
    error_data_empty = 1002,    // the private key text is empty
};

// The category of the reported codes: name "base58 error"; message() gives the
// carried text when there is one, else the default text of the code, else (for
// any code other than the three above) the generic category's text.
class error_category : public std::error_category {
public:
    explicit error_category(std::string message = std::string()) : message_(std::move(message)) {}
    const char* name() const noexcept override;
    std::string message(int code) const override;

private:
    std::string message_;
};

// Base58 with the alphabet "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz".
// Leading zero bytes become leading '1's and back. Decoding skips leading white
// space; white space after the digits ends the number and only more white space
// may follow. The check forms empty the output on failure.
std::string base58_encode(const std::vector<uint8_t>& data);
bool base58_decode(const std::string& text, std::vector<uint8_t>& data);
std::string base58check_encode(const std::vector<uint8_t>& data);
bool base58check_decode(const std::string& text, std::vector<uint8_t>& data);
bool base58check_valid(const std::string& text);

// Overwrites memory with zeros through a call the optimiser keeps.
void secure_wipe(void* data, std::size_t size) noexcept;

namespace detail {
// Decodes a base58check text into exactly `size` bytes at `out`, reporting
// failures through the handler; leaves `out` unchanged on failure and wipes
// every intermediate copy of the bytes.
bool decode_exact(const std::string& text, uint8_t* out, std::size_t size, const ErrorHandler& handler);
std::string encode_bytes(const uint8_t* data, std::size_t size);
}  // namespace detail

// The text-form operations every fixed-size byte record offers.
class Base58 {
public:
    virtual std::string encode() const = 0;
    // Decodes `text`, requires exactly the record's size and stores the bytes;
    // on failure reports through the handler, returns false and changes nothing.
    virtual bool decode(const std::string& text, const ErrorHandler& handler = default_error_handler()) = 0;
    // encode() gives a non-empty text that passes base58check_valid.
    virtual bool is_valid() const = 0;
    virtual ~Base58() = default;

protected:
    Base58() = default;
    Base58(const Base58&) = default;
    Base58& operator=(const Base58&) = default;
};

template <std::size_t N>
class Data : public std::array<uint8_t, N>, public Base58 {
public:
    Data() : std::array<uint8_t, N>{} {}
    Data(const Data&) = default;
    Data& operator=(const Data&) = default;

    std::string encode() const override { return detail::encode_bytes(this->data(), N); }
    bool decode(const std::string& text, const ErrorHandler& handler = default_error_handler()) override {
        return detail::decode_exact(text, this->data(), N, handler);
    }
    bool is_valid() const override {
        const std::string text = encode();
        return !text.empty() && base58check_valid(text);
    }
};

// Bytes that must not outlive their holder: wiped on destruction, in the source
// of a move, and (by being overwritten in place) in the target of an assignment.
template <std::size_t N>
class ProtectedData : public Data<N> {
public:
    ProtectedData() = default;
    ProtectedData(const ProtectedData&) = default;
    ProtectedData(ProtectedData&& other) noexcept : Data<N>(other) { other.wipe(); }
    ProtectedData& operator=(const ProtectedData&) = default;
    ProtectedData& operator=(ProtectedData&& other) noexcept {
        if (this != &other) {
            Data<N>::operator=(other);
            other.wipe();
        }
        return *this;
    }
    ~ProtectedData() override { wipe(); }

    void wipe() noexcept { secure_wipe(this->data(), N); }
};

namespace keys {

template <std::size_t N>
class Key : public ProtectedData<N> {};

// The encoded Ed25519 point A.
class Public : public Key<32> {};

// The expanded private key: clamped scalar (bytes 0 to 31), nonce prefix (32 to 63).
class Private : public Key<64> {};

}  // namespace keys

// R followed by S.
class Signature : public ProtectedData<64> {};

// SHA3-256 of the items a callback appends.
class Digest : public Data<32> {
public:
    // One appended item. Integers are fed low byte first, or high byte first
    // when the calculator's byte-order switch is on; strings, byte vectors and
    // 32- or 64-byte records are fed as their bytes. Items are concatenated with
    // no separators and no lengths, so "ab" then "c" digests as "abc".
    using Item = std::variant<uint8_t, char, uint16_t, uint32_t, std::string, std::vector<uint8_t>, Data<32>, Data<64>>;

    class Calculator {
    public:
        // Throws std::bad_variant_access for a variant that holds no value.
        virtual void append(const Item& item) = 0;
        virtual void set_reverse_byte_order(bool reverse) = 0;
        virtual bool reverse_byte_order() const = 0;

    protected:
        ~Calculator() = default;
    };

    // All zeros.
    Digest() = default;
    // Runs `feed` with a fresh SHA3-256 calculator (byte-order switch off) and
    // stores the hash. An exception from `feed` goes on to the caller; an empty
    // function throws std::bad_function_call.
    explicit Digest(const std::function<void(Calculator&)>& feed);
};

// A key pair read from the base58check text of an expanded private key.
struct KeyPair {
    keys::Public public_key;
    keys::Private private_key;
    bool valid = false;

    // An empty text reports 1002 "private keyis empty"; a text that is not
    // base58check reports 1000; one of the wrong length reports 1001. Each
    // leaves the pair invalid with zero bytes in both keys. An empty handler
    // throws std::bad_function_call when an error is to be reported.
    explicit KeyPair(const std::string& private_key_text, const ErrorHandler& handler = default_error_handler());
    KeyPair(const KeyPair&) = default;
    KeyPair& operator=(const KeyPair&) = default;
    // A moved-from pair holds zero keys and is invalid, so it cannot sign.
    KeyPair(KeyPair&& other) noexcept;
    KeyPair& operator=(KeyPair&& other) noexcept;
    ~KeyPair();

    // The Ed25519 signature (pure Ed25519, no context) of the digest's 32 bytes.
    // An invalid pair throws std::logic_error instead of signing with zero keys:
    // such a "signature" would look like any other to the caller and fail only
    // at the server.
    std::unique_ptr<Signature> sign(const Digest& digest) const;
};

// Ed25519 signing from the expanded private key and its public key, for any
// message (RFC 8032 section 5.1.6, steps 2 to 6). KeyPair::sign is this over the
// 32 digest bytes.
Signature sign_message(const keys::Private& private_key, const keys::Public& public_key, const uint8_t* message,
                       std::size_t size);

}  // namespace vorlance::ed25519
