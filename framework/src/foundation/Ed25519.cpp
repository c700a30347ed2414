/*
 * Creates Ed25519 signatures over SHA3-256 digests and converts keys to and from checksummed
 * base58 text. A KeyPair decodes its private key, derives the public point and becomes valid only
 * when both steps succeed. A Digest is built by a callback that feeds typed items to a calculator,
 * and KeyPair::sign then signs the digest bytes. libsodium does the curve arithmetic and SHA-512,
 * OpenSSL the SHA3-256. Decoding failures go to an error handler, while failures in hashing or
 * signing throw.
 */
#include "vorlance/foundation/Ed25519.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <utility>

#include "vorlance/foundation/Hash.h"

namespace vorlance::ed25519 {

namespace {

constexpr char alphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// Gives -1 for a character outside the alphabet. The test for '\0' is needed because strchr also
// finds the terminator, which would come back as digit 58.
int digit_value(char c) {
    const char* p = std::strchr(alphabet, c);
    return (c != '\0' && p != nullptr) ? static_cast<int>(p - alphabet) : -1;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Holds a byte vector that may carry key material and wipes it when done.
struct WipedBytes {
    std::vector<uint8_t> bytes;
    ~WipedBytes() { secure_wipe(bytes.data(), bytes.size()); }
};

// The error_code refers to the category by address, and the category is local. A handler must read
// the message during the call and not keep the code afterwards.
void report(const ErrorHandler& handler, int code, std::string message) {
    const error_category category(std::move(message));
    handler(std::error_code(code, category));
}

void ensure_sodium() {
    // sodium_init picks the fastest implementations for this CPU; it is
    // idempotent and thread-safe, and none of the calls used here can fail
    // without it, so its result only matters for the speed.
    static const int initialised = sodium_init();
    (void)initialised;
}

// Hashes the parts in order as one message and reduces the 64-byte result modulo L to a 32-byte
// scalar. Hash and state are wiped because the input may contain the secret prefix.
void sha512_reduced(uint8_t out[32], std::initializer_list<std::pair<const uint8_t*, std::size_t>> parts) {
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    for (const auto& [data, size] : parts) {
        if (size != 0) crypto_hash_sha512_update(&state, data, size);
    }
    uint8_t hash[64];
    crypto_hash_sha512_final(&state, hash);
    crypto_core_ed25519_scalar_reduce(out, hash);
    sodium_memzero(hash, sizeof hash);
    sodium_memzero(&state, sizeof state);
}

// [scalar]B for a scalar already reduced modulo the group order L. libsodium
// refuses a zero scalar (the result is the neutral point), whose encoding is 1
// followed by zeros.
bool scalarmult_base(uint8_t out[32], const uint8_t scalar[32]) {
    if (sodium_is_zero(scalar, 32)) {
        std::memset(out, 0, 32);
        out[0] = 1;
        return true;
    }
    // The noclamp variant is required: clamping would change bits of the scalar, and the point
    // would no longer match the value used to compute S.
    return crypto_scalarmult_ed25519_base_noclamp(out, scalar) == 0;
}

// The secret scalar reduced modulo L. A well-formed key is clamped and below
// 2^255; reducing first keeps the public key and the signature consistent even
// for a scalar that is not, since [s]B = [s mod L]B.
void reduced_secret_scalar(uint8_t out[32], const keys::Private& key) {
    // The reduction reads 64 little-endian bytes, so the zero upper half leaves the value of the
    // scalar unchanged.
    uint8_t wide[64] = {};
    std::memcpy(wide, key.data(), 32);
    crypto_core_ed25519_scalar_reduce(out, wide);
    sodium_memzero(wide, sizeof wide);
}

}  // namespace

// Ignores the error; a caller using it learns of a failure only from a return value or the valid
// flag.
const ErrorHandler& default_error_handler() {
    static const ErrorHandler handler = [](const std::error_code&) {};
    return handler;
}

const char* error_category::name() const noexcept {
    return "base58 error";
}

std::string error_category::message(int code) const {
    // A message given at construction wins over the code. Codes other than the three below fall
    // back to the generic system text.
    if (!message_.empty()) return message_;
    switch (code) {
        case error_base58_check:
            return "base58 check string decode error";
        case error_data_size:
            return "unexpected data size ";
        case error_data_empty:
            return "data is empty";
        default:
            return std::generic_category().message(code);
    }
}

void secure_wipe(void* data, std::size_t size) noexcept {
    if (data != nullptr && size != 0) sodium_memzero(data, size);
}

// Repeated multiply-and-add in base 58. Leading zero bytes have no numeric value, so each is
// written as a '1' to keep the length recoverable. Bytes 00 01 00 give "15R": one '1', then 256 =
// 4 * 58 + 24. Empty input gives empty text.
std::string base58_encode(const std::vector<uint8_t>& data) {
    std::size_t zeros = 0;
    while (zeros < data.size() && data[zeros] == 0) ++zeros;
    const std::size_t rest = data.size() - zeros;
    // Base-58 digits, most significant first; 138/100 bounds log(256)/log(58).
    std::vector<uint8_t> digits(rest * 138 / 100 + 1, 0);
    std::size_t used = 0;  // digits in use, counted from the end
    for (std::size_t i = zeros; i < data.size(); ++i) {
        unsigned carry = data[i];
        std::size_t k = 0;
        // Digits already in use must be multiplied by 256 even when the carry is zero, hence the
        // second condition.
        for (auto it = digits.rbegin(); (carry != 0 || k < used) && it != digits.rend(); ++it, ++k) {
            carry += 256u * *it;
            *it = static_cast<uint8_t>(carry % 58);
            carry /= 58;
        }
        used = k;
    }
    auto first = digits.begin() + static_cast<std::ptrdiff_t>(digits.size() - used);
    while (first != digits.end() && *first == 0) ++first;
    std::string text(zeros, '1');
    text.reserve(zeros + static_cast<std::size_t>(digits.end() - first));
    for (; first != digits.end(); ++first) text.push_back(alphabet[*first]);
    secure_wipe(digits.data(), digits.size());
    return text;
}

// The reverse conversion: "15R" gives 00 01 00. Whitespace is accepted before and after the digits
// but not between them. Blank text succeeds with no bytes, and on failure data is left as it was.
bool base58_decode(const std::string& text, std::vector<uint8_t>& data) {
    std::size_t pos = 0;
    while (pos < text.size() && is_space(text[pos])) ++pos;
    std::size_t zeros = 0;
    while (pos < text.size() && text[pos] == '1') {
        ++zeros;
        ++pos;
    }
    // Big-endian bytes; 733/1000 bounds log(58)/log(256).
    WipedBytes number{std::vector<uint8_t>((text.size() - pos) * 733 / 1000 + 1, 0)};
    std::size_t used = 0;
    for (; pos < text.size() && !is_space(text[pos]); ++pos) {
        const int value = digit_value(text[pos]);
        if (value < 0) return false;
        unsigned carry = static_cast<unsigned>(value);
        std::size_t k = 0;
        for (auto it = number.bytes.rbegin(); (carry != 0 || k < used) && it != number.bytes.rend(); ++it, ++k) {
            carry += 58u * *it;
            *it = static_cast<uint8_t>(carry % 256);
            carry /= 256;
        }
        if (carry != 0) return false;  // cannot happen with the buffer bound above
        used = k;
    }
    for (; pos < text.size(); ++pos) {
        if (!is_space(text[pos])) return false;
    }
    auto first = number.bytes.begin() + static_cast<std::ptrdiff_t>(number.bytes.size() - used);
    while (first != number.bytes.end() && *first == 0) ++first;
    // Wiped before the refill, since assign may move to a new buffer and release the old one with
    // its earlier contents.
    secure_wipe(data.data(), data.size());
    data.assign(zeros, 0);
    data.insert(data.end(), first, number.bytes.end());
    return true;
}

std::string base58check_encode(const std::vector<uint8_t>& data) {
    WipedBytes checked{data};
    const uint32_t crc = crc32(data.data(), data.size());
    // The checksum goes last, low byte first: 0x11223344 is appended as 44 33 22 11.
    // base58check_decode reads it back in the same order.
    for (int i = 0; i < 4; ++i) checked.bytes.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    return base58_encode(checked.bytes);
}

// Succeeds only when the last four bytes match the CRC of those before them. Unlike base58_decode,
// a failure wipes and empties data.
bool base58check_decode(const std::string& text, std::vector<uint8_t>& data) {
    WipedBytes decoded;
    // At least four bytes are needed, or the size subtraction below would wrap around. Exactly
    // four means an empty payload.
    bool ok = base58_decode(text, decoded.bytes) && decoded.bytes.size() >= 4;
    if (ok) {
        const std::size_t size = decoded.bytes.size() - 4;
        uint32_t stored = 0;
        for (int i = 0; i < 4; ++i) stored |= uint32_t(decoded.bytes[size + i]) << (8 * i);
        ok = crc32(decoded.bytes.data(), size) == stored;
        if (ok) {
            secure_wipe(data.data(), data.size());
            data.assign(decoded.bytes.begin(), decoded.bytes.begin() + static_cast<std::ptrdiff_t>(size));
            return true;
        }
    }
    secure_wipe(data.data(), data.size());
    data.clear();
    return false;
}

bool base58check_valid(const std::string& text) {
    WipedBytes decoded;
    return base58check_decode(text, decoded.bytes);
}

namespace detail {

// Writes to out only after checksum and length both pass, so a failed call leaves it untouched.
// The two failures are reported under different codes.
bool decode_exact(const std::string& text, uint8_t* out, std::size_t size, const ErrorHandler& handler) {
    WipedBytes decoded;
    if (!base58check_decode(text, decoded.bytes)) {
        // The empty message makes the category pick its fixed text for this code.
        report(handler, error_base58_check, std::string());
        return false;
    }
    if (decoded.bytes.size() != size) {
        report(handler, error_data_size,
               "size of decoded vector is not equal to expected size: " + std::to_string(decoded.bytes.size()) +
                   " <> " + std::to_string(size));
        return false;
    }
    std::memcpy(out, decoded.bytes.data(), size);
    return true;
}

std::string encode_bytes(const uint8_t* data, std::size_t size) {
    const WipedBytes bytes{std::vector<uint8_t>(data, data + size)};
    return base58check_encode(bytes.bytes);
}

}  // namespace detail

namespace {

struct EvpContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

// SHA3-256 (rate 136 bytes, domain padding 0x06) through OpenSSL's EVP.
class CalculatorImpl final : public Digest::Calculator {
public:
    CalculatorImpl() : context_(EVP_MD_CTX_new()) {
        // If this throws, the already built context_ member still frees the context.
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha3_256(), nullptr) != 1) {
            throw std::runtime_error("SHA3-256 is not available");
        }
    }

    void append(const Digest::Item& item) override {
        // Picks the feed overload for the type the item holds, so a new alternative in Item needs
        // an overload below.
        std::visit([this](const auto& value) { feed(value); }, item);
    }
    // Affects only integers appended afterwards, so a feeder can switch the order between items.
    void set_reverse_byte_order(bool reverse) override { reverse_ = reverse; }
    bool reverse_byte_order() const override { return reverse_; }

    // Call once, after the last append: a finalised context takes no more data unless it is
    // initialised again.
    void finish(uint8_t out[32]) {
        unsigned int size = 0;
        if (EVP_DigestFinal_ex(context_.get(), out, &size) != 1 || size != 32) {
            throw std::runtime_error("SHA3-256 could not be finished");
        }
    }

private:
    void update(const void* data, std::size_t size) {
        if (size != 0 && EVP_DigestUpdate(context_.get(), data, size) != 1) {
            throw std::runtime_error("SHA3-256 update failed");
        }
    }
    template <class Int>
    void feed_integer(Int value) {
        uint8_t bytes[sizeof(Int)];
        for (std::size_t i = 0; i < sizeof(Int); ++i) {
            // Low byte first by default: the 16-bit value 0x0102 is fed as 02 01, or as 01 02 when
            // reversed. Shifting keeps the result independent of the CPU's byte order.
            const std::size_t shift = reverse_ ? (sizeof(Int) - 1 - i) : i;
            bytes[i] = static_cast<uint8_t>(value >> (8 * shift));
        }
        update(bytes, sizeof bytes);
    }
    void feed(uint8_t value) { update(&value, 1); }
    void feed(char value) { update(&value, 1); }
    void feed(uint16_t value) { feed_integer(value); }
    void feed(uint32_t value) { feed_integer(value); }
    // Strings and byte vectors go in as bare bytes, with no length or terminator, and the reverse
    // flag does not touch them.
    void feed(const std::string& value) { update(value.data(), value.size()); }
    void feed(const std::vector<uint8_t>& value) { update(value.data(), value.size()); }
    void feed(const Data<32>& value) { update(value.data(), value.size()); }
    void feed(const Data<64>& value) { update(value.data(), value.size()); }

    std::unique_ptr<EVP_MD_CTX, EvpContextDeleter> context_;
    bool reverse_ = false;
};

// The calculator lives only as long as this constructor, so the callback must not keep a reference
// to it. An exception from the callback leaves no Digest behind.
Digest::Digest(const std::function<void(Calculator&)>& feed) {
    if (!feed) throw std::bad_function_call();
    CalculatorImpl calculator;
    feed(calculator);
    calculator.finish(data());
}

KeyPair::KeyPair(const std::string& private_key_text, const ErrorHandler& handler) {
    if (private_key_text.empty()) {
        report(handler, error_data_empty, "private keyis empty");
        return;
    }
    keys::Private key;
    if (!key.decode(private_key_text, handler)) return;

    ensure_sodium();
    uint8_t scalar[32];
    reduced_secret_scalar(scalar, key);
    keys::Public point;
    const bool made = scalarmult_base(point.data(), scalar);
    sodium_memzero(scalar, sizeof scalar);
    if (!made) {
        // Not reachable for a reduced scalar; kept so that a failure of the
        // library never yields a pair that looks valid.
        report(handler, error_base58_check, "private key gives no public key");
        return;
    }
    // Members are filled only once everything has succeeded, with valid set last; the returns
    // above leave before any of this.
    private_key = std::move(key);
    public_key = std::move(point);
    valid = true;
}

KeyPair::KeyPair(KeyPair&& other) noexcept
    : public_key(std::move(other.public_key)), private_key(std::move(other.private_key)), valid(other.valid) {
    // The source gives up its key, so a later sign on it throws.
    other.valid = false;
}

KeyPair& KeyPair::operator=(KeyPair&& other) noexcept {
    // Without this check, moving a pair onto itself would end by clearing its own valid flag.
    if (this != &other) {
        public_key = std::move(other.public_key);
        private_key = std::move(other.private_key);
        valid = other.valid;
        other.valid = false;
    }
    return *this;
}

KeyPair::~KeyPair() {
    public_key.wipe();
    private_key.wipe();
}

// Expects an expanded private key: the scalar in the first 32 bytes and the nonce prefix in the
// next 32. The public key must belong to it, since it is hashed into k. No random input is used,
// so the same key and message give the same signature.
Signature sign_message(const keys::Private& private_key, const keys::Public& public_key, const uint8_t* message,
                       std::size_t size) {
    ensure_sodium();
    const uint8_t* prefix = private_key.data() + 32;
    uint8_t s[32], r[32], k[32], ks[32];
    reduced_secret_scalar(s, private_key);

    // r = SHA-512(prefix || M) mod L; R = [r]B.
    sha512_reduced(r, {{prefix, 32}, {message, size}});
    Signature signature;
    // R and S point into the signature itself, so both halves are written in place. R must be
    // complete before k is hashed from it.
    uint8_t* R = signature.data();
    uint8_t* S = signature.data() + 32;
    if (!scalarmult_base(R, r)) {
        sodium_memzero(s, sizeof s);
        sodium_memzero(r, sizeof r);
        throw std::runtime_error("Ed25519 nonce point could not be computed");
    }
    // k = SHA-512(R || A || M) mod L; S = (r + k * s) mod L.
    sha512_reduced(k, {{R, 32}, {public_key.data(), 32}, {message, size}});
    crypto_core_ed25519_scalar_mul(ks, k, s);
    crypto_core_ed25519_scalar_add(S, r, ks);

    sodium_memzero(s, sizeof s);
    sodium_memzero(r, sizeof r);
    sodium_memzero(ks, sizeof ks);
    return signature;
}

// The signed message is the digest itself, not the data it was made from, so a verifier has to
// rebuild the same digest first. Throws for a pair that failed to load or was moved from.
std::unique_ptr<Signature> KeyPair::sign(const Digest& digest) const {
    if (!valid) throw std::logic_error("KeyPair::sign: the key pair is not valid");
    return std::make_unique<Signature>(sign_message(private_key, public_key, digest.data(), digest.size()));
}

}  // namespace vorlance::ed25519
