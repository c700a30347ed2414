/*
 * Checks the chain from key text to signature: base58 and its CRC-32 checked form, SHA3-256
 * digests built from typed items, and Ed25519 key pairs that sign those digests. Expected values
 * come from fixed vectors, and OpenSSL verifies signatures independently of the code under test.
 * Decoding failures are observed through an error handler that collects codes and texts. The last
 * tests cover invalid pairs, which must refuse to sign, and moved-from keys, which must hold
 * zeros.
 */
#include "vorlance/foundation/Ed25519.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorlance::ed25519 {
namespace {

// Takes two digits per byte and drops an odd last digit: "616" gives the single byte 0x61.
// std::stoul throws if a pair does not start with a number.
std::vector<uint8_t> from_hex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Works for anything that iterates over bytes, so vectors, Data, keys and digests share it. The
// high half of a byte comes first: 0xAF gives "af".
template <class Bytes>
std::string to_hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : bytes) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
    }
    return hex;
}

// Records what a decoding operation reports, reading the message while the
// category is still alive.
struct Reports {
    // The three vectors grow together, so index i in each belongs to the same report.
    std::vector<int> codes;
    std::vector<std::string> messages;
    std::vector<std::string> names;
    // The handler holds a pointer to this object, which must therefore stay in place and outlive
    // it. Handlers taken from the same object append to the same vectors.
    ErrorHandler handler() {
        return [this](const std::error_code& ec) {
            codes.push_back(ec.value());
            messages.push_back(ec.message());
            names.push_back(ec.category().name());
        };
    }
};

// ---------------------------------------------------------------- base58

TEST(Base58Test, EncodeAndDecodePublishedVectors) {
    struct Case {
        const char* hex;
        const char* text;
    };
    // A leading zero byte becomes one '1', so 0000 gives "11". Otherwise the bytes are one
    // big-endian number: 0x61 is 97 = 1 * 58 + 39, and the digits 1 and 39 are '2' and 'g'.
    const Case cases[] = {
        {"", ""},
        {"616263", "ZiCa"},
        {"00616263", "1ZiCa"},
        {"0000", "11"},
        {"61", "2g"},
        {"626262", "a3gV"},
        {"73696d706c792061206c6f6e6720737472696e67", "2cFupjhnEsSn59qHXstmK2ffpLv2"},
        {"00eb15231dfceb60925886b67d065299925915aeb172c06647", "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"},
        {"516b6fcd0f", "ABnLTmg"},
        {"bf4f89001e670274dd", "3SEo3LWLoPntC"},
        {"ecac89cad93923c02321", "EJDM8drfXA6uyA"},
        {"00000000000000000000", "1111111111"},
    };
    for (const auto& c : cases) {
        const auto bytes = from_hex(c.hex);
        EXPECT_EQ(base58_encode(bytes), c.text) << c.hex;
        // Starts with stale bytes, so the comparison fails if decoding appends to the output
        // instead of replacing it.
        std::vector<uint8_t> decoded{9, 9};
        EXPECT_TRUE(base58_decode(c.text, decoded)) << c.text;
        EXPECT_EQ(decoded, bytes) << c.text;
    }
}

TEST(Base58Test, DecodeWhiteSpaceAndForeignCharacters) {
    struct Case {
        const char* text;
        bool ok;
        const char* hex;
    };
    const Case cases[] = {
        {"  ZiCa", true, "616263"},
        {"ZiCa \t\r\n", true, "616263"},
        {"\n 1ZiCa  ", true, "00616263"},
        {"   ", true, ""},
        {"1 ", true, "00"},
        {"Zi Ca", false, ""},  // a blank ends the number; more digits may not follow
        {"ZiC0", false, ""},   // 0, O, I and l are not in the alphabet
        {"ZiCO", false, ""},
        {"Il", false, ""},
        {"ZiCa-", false, ""},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> decoded;
        EXPECT_EQ(base58_decode(c.text, decoded), c.ok) << '"' << c.text << '"';
        // For refused texts the hex column is a filler; this test makes no demand on the output
        // then.
        if (c.ok) {
            EXPECT_EQ(decoded, from_hex(c.hex)) << c.text;
        }
    }
}

TEST(Base58Test, LongInputRoundTrips) {
    std::vector<uint8_t> bytes(300);
    // The cast keeps the low byte. As 151 is odd, 256 successive steps pass through all byte
    // values, and the 300 bytes still contain each of them after the first two are set to zero.
    // Those zeros add the leading-zero case to a long number.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 151 + 7);
    bytes[0] = 0;
    bytes[1] = 0;
    std::vector<uint8_t> decoded;
    ASSERT_TRUE(base58_decode(base58_encode(bytes), decoded));
    EXPECT_EQ(decoded, bytes);
}

TEST(Base58CheckTest, AppendsTheCrc32LowByteFirst) {
    const std::vector<uint8_t> abc{'a', 'b', 'c'};
    EXPECT_EQ(base58check_encode(abc), "4h3c9MLkUL");
    std::vector<uint8_t> raw;
    // Plain base58 decoding exposes the layout: the three data bytes, then the check sum as c2 41
    // 24 35.
    ASSERT_TRUE(base58_decode("4h3c9MLkUL", raw));
    EXPECT_EQ(to_hex(raw), "616263c2412435");  // CRC-32 0x352441C2

    std::vector<uint8_t> decoded;
    EXPECT_TRUE(base58check_decode("4h3c9MLkUL", decoded));
    EXPECT_EQ(decoded, abc);
    EXPECT_TRUE(base58check_valid("4h3c9MLkUL"));

    // The CRC-32 of no bytes is 0, so only four zero bytes are encoded, each as one '1'. Decoding
    // must accept this and clear the old output.
    EXPECT_EQ(base58check_encode({}), "1111");
    decoded = {1, 2, 3};
    EXPECT_TRUE(base58check_decode("1111", decoded));
    EXPECT_TRUE(decoded.empty());
}

TEST(Base58CheckTest, FailuresEmptyTheOutput) {
    const char* bad[] = {
        "ZiCa",        // decodes to three bytes, fewer than the four of the check sum
        "4h3c9MLkUM",  // last digit changed: check sum mismatch
        "4h3d9MLkUL",  // inner digit changed
        "4h3c9MLk0L",  // '0' is not base58
        "",            // no bytes at all
    };
    for (const char* text : bad) {
        // The output is filled beforehand so that the test can tell a cleared vector from an
        // untouched one.
        std::vector<uint8_t> decoded{1, 2, 3};
        EXPECT_FALSE(base58check_decode(text, decoded)) << text;
        EXPECT_TRUE(decoded.empty()) << text;
        EXPECT_FALSE(base58check_valid(text)) << text;
    }
}

// Unlike base58check_decode, which empties its vector on failure, Data::decode must leave the old
// bytes in place. The two calls fail at different stages: the first at the check sum with 1000,
// the second at the size with 1001, after the text itself decoded.
TEST(Base58CheckTest, DataDecodeReportsAndKeepsBytesOnFailure) {
    Data<4> data;
    data.fill(0xAB);
    Reports reports;
    EXPECT_FALSE(data.decode("4h3c9MLkUM", reports.handler()));
    EXPECT_FALSE(data.decode("4h3c9MLkUL", reports.handler()));  // 3 bytes, not 4
    EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == 0xAB; }));
    ASSERT_EQ(reports.codes, (std::vector<int>{1000, 1001}));
    EXPECT_EQ(reports.messages[0], "base58 check string decode error");
    EXPECT_EQ(reports.messages[1], "size of decoded vector is not equal to expected size: 3 <> 4");
    EXPECT_EQ(reports.names[0], "base58 error");

    // The text refused above for its size fits here, as it carries exactly three bytes. The
    // handler may be left out.
    Data<3> abc;
    EXPECT_TRUE(abc.decode("4h3c9MLkUL"));
    EXPECT_EQ(to_hex(abc), "616263");
    EXPECT_EQ(abc.encode(), "4h3c9MLkUL");
    EXPECT_TRUE(abc.is_valid());
}

TEST(Base58CheckTest, CategoryTextsWithoutCarriedMessage) {
    const error_category category;
    EXPECT_STREQ(category.name(), "base58 error");
    EXPECT_EQ(category.message(1000), "base58 check string decode error");
    // This is the fallback text; a report from Data::decode carries a message with the actual
    // sizes instead.
    EXPECT_EQ(category.message(1001), "unexpected data size ");
    EXPECT_EQ(category.message(1002), "data is empty");
    // A code that is not one of the base58 codes gets the text of the generic category.
    EXPECT_EQ(category.message(EINVAL), std::generic_category().message(EINVAL));
    // A carried message takes the place of the fallback text.
    EXPECT_EQ(error_category("carried").message(1000), "carried");
}

// ---------------------------------------------------------------- SHA3-256 digests

Digest digest_of(const std::vector<Digest::Item>& items, bool reverse = false) {
    // The callback runs inside the Digest constructor, so capturing the arguments by reference is
    // enough. The byte order is set before the first append because it decides how the integers
    // that follow are turned into bytes.
    return Digest([&](Digest::Calculator& c) {
        c.set_reverse_byte_order(reverse);
        for (const auto& item : items) c.append(item);
    });
}

// The split message adds up to 135 + 1 + 1 + 63 = 200 bytes. Its second item fills the 136-byte
// block exactly and the third starts the next one, so an error in carrying bytes over a block edge
// would change the digest.
TEST(DigestTest, Fips202Vectors) {
    EXPECT_EQ(to_hex(digest_of({})), "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a");
    EXPECT_EQ(to_hex(digest_of({std::string("abc")})),
              "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532");
    // 200 bytes of 0xA3 cross the 136-byte rate of SHA3-256.
    EXPECT_EQ(to_hex(digest_of({std::vector<uint8_t>(200, 0xA3)})),
              "79f38adec5c20307a98ef76e8324afbfd46cfd81b22e3973c65fa1bd9de31787");
    // The same message split across the rate boundary in several appends.
    EXPECT_EQ(
        to_hex(digest_of({std::vector<uint8_t>(135, 0xA3), uint8_t{0xA3}, char(0xA3), std::vector<uint8_t>(63, 0xA3)})),
        "79f38adec5c20307a98ef76e8324afbfd46cfd81b22e3973c65fa1bd9de31787");
}

TEST(DigestTest, ItemsAreConcatenatedAsTheirBytes) {
    // No separator or length goes between items, so different splits of the same bytes give the
    // same digest.
    EXPECT_EQ(digest_of({std::string("ab"), std::string("c")}), digest_of({std::string("abc")}));
    EXPECT_EQ(digest_of({std::string("abc")}), digest_of({std::string("abc")}));
    EXPECT_NE(digest_of({std::string("abd")}), digest_of({std::string("abc")}));

    struct Case {
        Digest::Item item;
        bool reverse;
        std::vector<uint8_t> bytes;
    };
    Data<32> d32;
    d32.fill(0x11);
    Data<64> d64;
    d64.fill(0x22);
    const Case cases[] = {
        {uint8_t{0x7F}, false, {0x7F}},
        {char('x'), false, {'x'}},
        {uint16_t{0x0102}, false, {0x02, 0x01}},
        {uint16_t{0x0102}, true, {0x01, 0x02}},
        {uint32_t{0x01020304}, false, {0x04, 0x03, 0x02, 0x01}},
        {uint32_t{0x01020304}, true, {0x01, 0x02, 0x03, 0x04}},
        {std::vector<uint8_t>{0, 1, 2}, true, {0, 1, 2}},  // bytes are never reordered
        {d32, false, std::vector<uint8_t>(32, 0x11)},
        {d64, false, std::vector<uint8_t>(64, 0x22)},
    };
    for (const auto& c : cases) {
        // The expected side hashes a plain byte vector, so the two digests agree only if the item
        // was turned into exactly those bytes. The index in the failure text tells which variant
        // alternative was wrong.
        EXPECT_EQ(digest_of({c.item}, c.reverse), digest_of({c.bytes})) << "alternative " << c.item.index();
    }
}

TEST(DigestTest, CalculatorAndCallbackFailures) {
    Digest(std::function<void(Digest::Calculator&)>([](Digest::Calculator& c) {
        EXPECT_FALSE(c.reverse_byte_order());
        c.set_reverse_byte_order(true);
        EXPECT_TRUE(c.reverse_byte_order());
    }));

    // An empty std::function throws when it is called, and the constructor passes that on, as it
    // does with an exception thrown by the callback itself.
    EXPECT_THROW(Digest(std::function<void(Digest::Calculator&)>()), std::bad_function_call);
    EXPECT_THROW(Digest([](Digest::Calculator&) { throw std::runtime_error("from the callback"); }),
                 std::runtime_error);

    // A conversion that throws while the variant builds its new alternative in
    // place leaves the variant without a value.
    struct Throwing {
        operator Data<32>() const { throw std::runtime_error("no data"); }
    };
    Digest::Item valueless = std::string("x");
    try {
        // The old string is destroyed before the conversion to Data<32> runs, so after the throw
        // the variant has nothing to fall back to.
        valueless.emplace<Data<32>>(Throwing{});
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(valueless.valueless_by_exception());
    EXPECT_THROW(Digest([&](Digest::Calculator& c) { c.append(valueless); }), std::bad_variant_access);
}

// ---------------------------------------------------------------- Ed25519

struct RfcVector {
    // The fields are hex text. The seed is the 32-byte private key of the RFC, which expand_seed
    // must turn into the 64-byte form that KeyPair reads.
    const char* seed;
    const char* public_key;
    const char* message;
    const char* signature;
};

// RFC 8032 section 7.1: TEST 1, 2, 3 and TEST SHA(abc).
const RfcVector rfc8032_vectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe246"
     "55141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb"
     "00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc"
     "027beceea1ec40a"},
    {"833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2"
     "a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad"
     "9bef1177331a704"},
};

// The expanded key of RFC 8032 section 5.1.5 steps 1 and 2: SHA-512 of the
// seed, first half clamped.
keys::Private expand_seed(const std::string& seed_hex) {
    const auto seed = from_hex(seed_hex);
    keys::Private key;
    // SHA-512 writes 64 bytes, which is exactly the size of keys::Private.
    SHA512(seed.data(), seed.size(), key.data());
    // Clamping clears the low three bits, making the little-endian scalar a multiple of 8, then
    // clears its top bit and sets the one below: a last byte of 0x85 becomes 0x05, then 0x45.
    // Bytes 32 to 63 stay as hashed, since signing uses them to derive the nonce.
    key[0] &= 248;
    key[31] &= 127;
    key[31] |= 64;
    return key;
}

// Ed25519 verification by OpenSSL from the raw public key.
bool openssl_verifies(const uint8_t* public_key, const uint8_t* signature, const uint8_t* message, std::size_t size) {
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key, 32);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // The chain stops at the first failure, so a null key or context is not used; both free
    // functions below accept null. The digest argument is null because Ed25519 does its own
    // hashing. Comparing with 1 matters, as EVP_DigestVerify can return a negative value on
    // errors, which would otherwise count as true.
    const bool ok = key && context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1 &&
                    EVP_DigestVerify(context, signature, 64, message, size) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return ok;
}

TEST(Ed25519Test, Rfc8032VectorsFromTheExpandedKey) {
    for (const auto& v : rfc8032_vectors) {
        const keys::Private key = expand_seed(v.seed);
        // The key goes in as base58check text, and the pair derives the public key from it, so
        // this also checks that derivation.
        KeyPair pair(key.encode());
        ASSERT_TRUE(pair.valid) << v.seed;
        EXPECT_EQ(to_hex(pair.public_key), v.public_key);
        EXPECT_EQ(pair.private_key, key);

        const auto message = from_hex(v.message);
        const uint8_t none = 0;
        // data() of an empty vector may be null, and the first RFC vector has an empty message.
        // The pointer then refers to a real byte, with size 0.
        const uint8_t* data = message.empty() ? &none : message.data();
        const Signature signature = sign_message(pair.private_key, pair.public_key, data, message.size());
        // Ed25519 signatures are deterministic, so the bytes can be compared with the RFC and not
        // merely verified.
        EXPECT_EQ(to_hex(signature), v.signature) << v.seed;
        EXPECT_TRUE(openssl_verifies(pair.public_key.data(), signature.data(), data, message.size()));
    }
}

TEST(Ed25519Test, SignedDigestVerifiesWithOpenSslAndNotWhenAltered) {
    const KeyPair pair(expand_seed(rfc8032_vectors[2].seed).encode());
    ASSERT_TRUE(pair.valid);
    const Digest digest([](Digest::Calculator& c) {
        c.append("get-film-profile-list");  // a literal is the text alternative
        c.append(uint32_t{1700000000});
    });
    const auto signature = pair.sign(digest);
    ASSERT_TRUE(signature);
    EXPECT_TRUE(openssl_verifies(pair.public_key.data(), signature->data(), digest.data(), digest.size()));
    // The digest bytes themselves are the signed message; sign adds no prefix or further hashing
    // of its own.
    EXPECT_EQ(*signature, sign_message(pair.private_key, pair.public_key, digest.data(), digest.size()));

    Signature altered = *signature;
    // Flips one bit in the second half of the signature, bytes 32 to 63, which holds the scalar.
    altered[40] ^= 1;
    EXPECT_FALSE(openssl_verifies(pair.public_key.data(), altered.data(), digest.data(), digest.size()));

    // The text form that goes on the wire: 64 + 4 bytes, at most 93 characters.
    const std::string text = signature->encode();
    // 68 bytes are 544 bits and a base58 digit carries about 5.858 bits, so 544 / 5.858 = 92.9
    // rounds up to 93.
    EXPECT_LE(text.size(), 93u);
    Signature back;
    EXPECT_TRUE(back.decode(text));
    EXPECT_EQ(back, *signature);
}

TEST(Ed25519Test, BadKeyTextsGiveInvalidPairsWithTheirReports) {
    Data<32> short_key;
    short_key.fill(0x5A);
    struct Case {
        std::string text;
        int code;
        std::string message;
    };
    // The cases fail at successive stages. Empty text is reported before decoding, with a code of
    // its own. The 32-byte key has a correct check sum and so reaches the size check. A valid key
    // text with one more character no longer passes the check sum.
    const Case cases[] = {
        {"", 1002, "private keyis empty"},
        {short_key.encode(), 1001, "size of decoded vector is not equal to expected size: 32 <> 64"},
        {"4h3c9MLkUM", 1000, "base58 check string decode error"},  // check sum wrong
        {"not base58 at all: 0OIl", 1000, "base58 check string decode error"},
        {expand_seed(rfc8032_vectors[0].seed).encode() + "x", 1000, "base58 check string decode error"},
    };
    for (const auto& c : cases) {
        Reports reports;
        const KeyPair pair(c.text, reports.handler());
        EXPECT_FALSE(pair.valid) << c.text;
        // Exactly one report per bad text; the assertion also guards the indexing below.
        ASSERT_EQ(reports.codes.size(), 1u) << c.text;
        EXPECT_EQ(reports.codes[0], c.code);
        EXPECT_EQ(reports.messages[0], c.message);
        EXPECT_EQ(reports.names[0], "base58 error");
        EXPECT_TRUE(std::all_of(pair.private_key.begin(), pair.private_key.end(), [](uint8_t b) { return b == 0; }));
        EXPECT_TRUE(std::all_of(pair.public_key.begin(), pair.public_key.end(), [](uint8_t b) { return b == 0; }));
    }

    // The default handler ignores the report; an empty handler cannot take it.
    EXPECT_FALSE(KeyPair("").valid);
    EXPECT_THROW(KeyPair("", ErrorHandler()), std::bad_function_call);
}

TEST(Ed25519Test, InvalidPairRefusesToSign) {
    const KeyPair pair("");
    const Digest digest([](Digest::Calculator& c) { c.append(std::string("x")); });
    // Signing with an invalid pair is treated as a caller's mistake and throws, although sign
    // otherwise returns a result that can be tested.
    EXPECT_THROW((void)pair.sign(digest), std::logic_error);
}

TEST(Ed25519Test, MovedFromKeysAreWiped) {
    auto is_zero = [](const auto& bytes) {
        return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
    };
    keys::Private a;
    a.fill(7);
    // Reading a after the move is deliberate: the source must be zeroed, so that key bytes do not
    // stay behind in an object no longer in use.
    keys::Private b(std::move(a));
    EXPECT_TRUE(is_zero(a));
    EXPECT_EQ(b[63], 7);

    keys::Private c;
    c = std::move(b);
    EXPECT_TRUE(is_zero(b));
    EXPECT_EQ(c[0], 7);

    keys::Private copy(c);  // a copy holds its own bytes and leaves the source alone
    EXPECT_EQ(copy, c);

    KeyPair pair(expand_seed(rfc8032_vectors[1].seed).encode());
    ASSERT_TRUE(pair.valid);
    // A move wipes both keys and takes the valid flag along. If the flag stayed true, sign would
    // accept the zeroed pair.
    KeyPair moved(std::move(pair));
    EXPECT_TRUE(is_zero(pair.private_key));
    EXPECT_TRUE(is_zero(pair.public_key));
    EXPECT_FALSE(pair.valid);  // so it cannot sign with the zero keys it now holds
    EXPECT_TRUE(moved.valid);
    EXPECT_EQ(to_hex(moved.public_key), rfc8032_vectors[1].public_key);

    KeyPair target("");
    // Assignment over an invalid pair must bring the flag as well as the keys, and must wipe its
    // source just as construction does.
    target = std::move(moved);
    EXPECT_TRUE(target.valid);
    EXPECT_FALSE(moved.valid);
    EXPECT_TRUE(is_zero(moved.private_key));
}

}  // namespace
}  // namespace vorlance::ed25519
