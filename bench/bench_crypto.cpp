/*
 * Times key, signature, hash and base58 primitives, one call per iteration over inputs built
 * before the loop. Signing, verifying and recovering share the development key and the digest from
 * python_digest, so their figures describe the same operation on the same data. BM_Secp256k1Verify
 * parses key and signature once and calls the library directly, which gives a baseline for
 * BM_VerifyDigestK1. Parsing and printing benchmarks take fixed key and signature texts, and the
 * two hash benchmarks use fixed byte buffers whose length sets the cost.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include <secp256k1.h>

#include "hash.hpp"
#include "types/base58.hpp"
#include "types/crypto.hpp"
#include "types/key_derivation.hpp"
#include "types/key_generation.hpp"
#include "types/signing.hpp"
#include "types/verify.hpp"

namespace {

using namespace quor;

// A K1 public key in prefixed text form, parsed by BM_PublicKeyParse and, with its seven-character
// PUB_K1_ prefix removed, used as the base58 input of BM_Base58Decode37.
const std::string kPublicKey = "PUB_K1_6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5BoDq63";
// A key in the legacy text form, parsed by BM_PublicKeyParseLegacy so the two text formats can be
// compared.
const std::string kLegacyPublicKey = "EOS6MRyAjQq8ud7hVNYcfnVPJqcVpscN5So8BhtHuGYqET5GDW5CV";

// Many different digests, so that the average covers the retries for
// non-canonical results.
std::vector<std::array<std::uint8_t, 32>> make_digests(std::size_t n) {
    // A fixed seed, so every run signs the same sequence of digests and results can be compared
    // between runs.
    std::mt19937_64 rng(6979);
    std::vector<std::array<std::uint8_t, 32>> digests(n);
    for (auto& d : digests)
        for (auto& b : d) b = static_cast<std::uint8_t>(rng());
    return digests;
}

void BM_SignDigest(benchmark::State& state) {
    PrivateKey key = PrivateKey::eosio_dev();
    // The index wraps modulo 4096, so iteration 4097 (i = 4096) signs digests[0] again.
    auto digests = make_digests(4096);
    std::size_t i = 0;
    for (auto _ : state) {
        Signature sig = key.sign_digest(digests[i++ % digests.size()]);
        benchmark::DoNotOptimize(sig);
    }
}
BENCHMARK(BM_SignDigest);

// The digest the Python benchmarks sign and verify: SHA-256 of "quor".
std::array<std::uint8_t, 32> python_digest() {
    const std::uint8_t text[] = {'q', 'u', 'o', 'r'};
    return sha256(text);
}

// The same key and digest as PrivateKey.sign_digest in bench/python/bench_crypto.py.
void BM_SignDigestFixed(benchmark::State& state) {
    PrivateKey key = PrivateKey::eosio_dev();
    auto digest = python_digest();
    for (auto _ : state) {
        Signature sig = key.sign_digest(digest);
        benchmark::DoNotOptimize(sig);
    }
}
BENCHMARK(BM_SignDigestFixed);

// libsecp256k1's own verification, key and signature already parsed: the
// floor for verify_digest.
void BM_Secp256k1Verify(benchmark::State& state) {
    PrivateKey key = PrivateKey::eosio_dev();
    auto digest = python_digest();
    Signature sig = key.sign_digest(digest);
    PublicKey pub = derive_public_key(key).value();
    secp256k1_pubkey pubkey;
    secp256k1_ecdsa_signature parsed;
    // The 33-byte compressed key and the signature bytes after its first are parsed once here, so
    // the loop times only secp256k1_ecdsa_verify; the parse calls use the static context, while
    // the verify uses signing_context().
    if (secp256k1_ec_pubkey_parse(secp256k1_context_static, &pubkey, pub.data().data(), 33) != 1 ||
        secp256k1_ecdsa_signature_parse_compact(secp256k1_context_static, &parsed, sig.data().data() + 1) != 1) {
        // If either parse fails, the benchmark is marked as an error and skipped rather than
        // verifying with unparsed structs.
        state.SkipWithError("cannot parse");
        return;
    }
    for (auto _ : state) {
        int ok = secp256k1_ecdsa_verify(signing_context(), &parsed, digest.data(), &pubkey);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_Secp256k1Verify);

void BM_VerifyDigestK1(benchmark::State& state) {
    PrivateKey key = PrivateKey::eosio_dev();
    auto digest = python_digest();
    Signature sig = key.sign_digest(digest);
    PublicKey pub = derive_public_key(key).value();
    for (auto _ : state) {
        // Takes the library's own key and signature types, so the gap to BM_Secp256k1Verify is
        // what verify_digest does beyond the bare library call.
        bool ok = verify_digest(pub, digest, sig);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_VerifyDigestK1);

void BM_RecoverDigestK1(benchmark::State& state) {
    PrivateKey key = PrivateKey::eosio_dev();
    auto digest = python_digest();
    Signature sig = key.sign_digest(digest);
    for (auto _ : state) {
        // Recovers a public key from the digest and signature alone; no key is passed in.
        auto pub = recover_digest(digest, sig);
        benchmark::DoNotOptimize(pub);
    }
}
BENCHMARK(BM_RecoverDigestK1);

void BM_DerivePublicKey(benchmark::State& state) {
    // Argument 0 selects the K1 development key, argument 1 an R1 key parsed from text; the label
    // shows which curve each reported row belongs to.
    PrivateKey key = state.range(0) == 0
                         ? PrivateKey::eosio_dev()
                         : PrivateKey::new_("PVH_J8_5bhOBVuz2MtCauFjpq1iFwfp8CMGgimvzPeZvKnuVw2evs4LYW").value();
    state.SetLabel(state.range(0) == 0 ? "K1" : "R1");
    for (auto _ : state) {
        auto pub = derive_public_key(key);
        benchmark::DoNotOptimize(pub);
    }
}
// Registered twice, so both curves are reported.
BENCHMARK(BM_DerivePublicKey)->Arg(0)->Arg(1);

void BM_GeneratePrivateKey(benchmark::State& state) {
    for (auto _ : state) {
        auto key = generate_private_key();
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_GeneratePrivateKey);

void BM_PublicKeyParse(benchmark::State& state) {
    for (auto _ : state) {
        auto key = PublicKey::new_(kPublicKey);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_PublicKeyParse);

void BM_PublicKeyParseLegacy(benchmark::State& state) {
    for (auto _ : state) {
        auto key = PublicKey::new_(kLegacyPublicKey);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_PublicKeyParseLegacy);

void BM_PublicKeyPrint(benchmark::State& state) {
    // Parsed once outside the loop, so only the formatting into a new std::string is timed.
    PublicKey key = PublicKey::new_(kPublicKey).value();
    for (auto _ : state) {
        std::string text = key.to_string();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_PublicKeyPrint);

void BM_PublicKeyWriteText(benchmark::State& state) {
    PublicKey key = PublicKey::new_(kPublicKey).value();
    // A stack buffer of kMaxTextLength bytes; comparing with BM_PublicKeyPrint shows what building
    // the std::string adds.
    char buf[PublicKey::kMaxTextLength];
    for (auto _ : state) {
        std::size_t n = key.write_text(buf);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_PublicKeyWriteText);

void BM_PrivateKeyParseWif(benchmark::State& state) {
    for (auto _ : state) {
        auto key = PrivateKey::new_("5KVfyNngiW6IyNibhN93JFOIL4PstvFW2drAuOdxNcR60egvLV7");
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_PrivateKeyParseWif);

void BM_SignatureParse(benchmark::State& state) {
    // A valid signature text made by signing the first seeded digest, so every parse runs on
    // well-formed input.
    const std::string text = PrivateKey::eosio_dev().sign_digest(make_digests(1)[0]).to_string();
    for (auto _ : state) {
        auto sig = Signature::new_(text);
        benchmark::DoNotOptimize(sig);
    }
}
BENCHMARK(BM_SignatureParse);

void BM_Base58Encode37(benchmark::State& state) {
    std::array<std::uint8_t, 37> bytes;
    // Deterministic filler: i * 97 + 3 truncated to 8 bits, e.g. i = 3 gives 294, stored as 38.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 97 + 3);
    // max_encoded_length(37) is used as an array bound, so it is a compile-time constant.
    char out[base58::max_encoded_length(37)];
    for (auto _ : state) {
        std::size_t n = base58::encode(bytes, out);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Base58Encode37);

void BM_Base58Decode37(benchmark::State& state) {
    // Drops the seven-character PUB_K1_ prefix, leaving only the base58 text.
    std::string text = kPublicKey.substr(7);
    std::uint8_t out[base58::kMaxDecodedSize];
    for (auto _ : state) {
        auto n = base58::decode(text, out);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Base58Decode37);

void BM_Ripemd160_35(benchmark::State& state) {
    // 35 zero bytes, since the input length and not its content sets the cost.
    std::array<std::uint8_t, 35> bytes{};
    for (auto _ : state) {
        auto d = ripemd160(bytes);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_Ripemd160_35);

void BM_Sha256(benchmark::State& state) {
    // range(0) bytes of 0x5a; the runs at 32 and 1024 bytes separate per-call overhead from
    // throughput.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)), 0x5a);
    for (auto _ : state) {
        auto d = sha256(bytes);
        benchmark::DoNotOptimize(d);
    }
    // For example 1000 iterations at 1024 bytes count 1024000 bytes processed.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sha256)->Arg(32)->Arg(1024);

}  // namespace
