// BCrypt backend of signature.h. BCrypt takes the point and r‖s as they are; the
// private key's PKCS#8 form is read and written here in the one fixed layout that
// OpenSSL and brisal-cli give a P-256 key.
#include <windows.h>
// bcrypt.h needs the types windows.h defines.
#include <bcrypt.h>

#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "client_files/sha256.h"
#include "client_files/signature.h"
#include "core/free_with.h"
#include "core/text.h"

namespace brisal {

namespace {

constexpr std::size_t kCoordinateBytes = 32;

// PKCS#8 of a P-256 key with its public point: this prefix, the 32-byte secret, the
// middle, the point's X and Y.
constexpr unsigned char kPrivatePrefix[] = {0x30, 0x81, 0x87, 0x02, 0x01, 0x00, 0x30, 0x13, 0x06,
                                            0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06,
                                            0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07,
                                            0x04, 0x6d, 0x30, 0x6b, 0x02, 0x01, 0x01, 0x04, 0x20};
constexpr unsigned char kPrivateMiddle[] = {0xa1, 0x44, 0x03, 0x42, 0x00, 0x04};
constexpr std::size_t kPrivateDerBytes =
    sizeof kPrivatePrefix + kCoordinateBytes + sizeof kPrivateMiddle + 2 * kCoordinateBytes;

constexpr const char* kPemBegin = "-----BEGIN PRIVATE KEY-----";
constexpr const char* kPemEnd = "-----END PRIVATE KEY-----";

void CloseAlgorithm(BCRYPT_ALG_HANDLE handle) {
  BCryptCloseAlgorithmProvider(handle, 0);
}

using AlgorithmHandle = OwningPtr<std::remove_pointer_t<BCRYPT_ALG_HANDLE>, CloseAlgorithm>;
using KeyHandle = OwningPtr<std::remove_pointer_t<BCRYPT_KEY_HANDLE>, BCryptDestroyKey>;

AlgorithmHandle OpenEcdsa() {
  BCRYPT_ALG_HANDLE handle = nullptr;
  if (!BCRYPT_SUCCESS(
          BCryptOpenAlgorithmProvider(&handle, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0))) {
    return nullptr;
  }
  return AlgorithmHandle(handle);
}

// A key blob: the header, then X, Y and (private blobs only) the secret d.
std::vector<UCHAR> KeyBlob(ULONG magic, const std::string& xy, const std::string& secret) {
  BCRYPT_ECCKEY_BLOB header{magic, static_cast<ULONG>(kCoordinateBytes)};
  std::vector<UCHAR> blob(sizeof header + xy.size() + secret.size());
  std::memcpy(blob.data(), &header, sizeof header);
  std::memcpy(blob.data() + sizeof header, xy.data(), xy.size());
  if (!secret.empty())
    std::memcpy(blob.data() + sizeof header + xy.size(), secret.data(), secret.size());
  return blob;
}

KeyHandle ImportKey(BCRYPT_ALG_HANDLE algorithm, LPCWSTR type, std::vector<UCHAR>& blob) {
  BCRYPT_KEY_HANDLE key = nullptr;
  if (!BCRYPT_SUCCESS(BCryptImportKeyPair(algorithm, nullptr, type, &key, blob.data(),
                                          static_cast<ULONG>(blob.size()), 0))) {
    return nullptr;
  }
  return KeyHandle(key);
}

// The message's SHA-256, the input BCrypt signs and verifies; false when any step of
// the hash failed, as a digest of zeros would then be checked or signed in its place.
bool Digest(const std::string& message, std::vector<UCHAR>& digest) {
  Sha256 hasher;
  hasher.Init();
  hasher.Update(message.data(), message.size());
  if (!hasher.ok()) return false;
  const std::string hex = hasher.FinishHex();
  // 64 zeros is FinishHex's answer when the provider failed to finish; no message
  // hashes to it in practice.
  if (hex.find_first_not_of('0') == std::string::npos) return false;
  auto nibble = [](char c) { return static_cast<UCHAR>(c <= '9' ? c - '0' : c - 'a' + 10); };
  digest.resize(hex.size() / 2);
  for (std::size_t i = 0; i < digest.size(); ++i)
    digest[i] = static_cast<UCHAR>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
  return true;
}

// The secret and the point's X‖Y from the PEM; false for anything but the fixed layout.
bool ReadPrivatePem(const std::string& pem, std::string& secret, std::string& xy) {
  const std::size_t begin = pem.find(kPemBegin);
  const std::size_t end = pem.find(kPemEnd);
  if (begin == std::string::npos || end == std::string::npos || end < begin) return false;
  std::string body;
  for (std::size_t i = begin + std::strlen(kPemBegin); i < end; ++i) {
    if (pem[i] != '\r' && pem[i] != '\n') body.push_back(pem[i]);
  }
  std::string der;
  if (!DecodeBase64(body, der) || der.size() != kPrivateDerBytes) return false;
  const std::size_t middle = sizeof kPrivatePrefix + kCoordinateBytes;
  if (std::memcmp(der.data(), kPrivatePrefix, sizeof kPrivatePrefix) != 0 ||
      std::memcmp(der.data() + middle, kPrivateMiddle, sizeof kPrivateMiddle) != 0) {
    return false;
  }
  secret = der.substr(sizeof kPrivatePrefix, kCoordinateBytes);
  xy = der.substr(middle + sizeof kPrivateMiddle);
  return true;
}

std::string WritePrivatePem(const std::string& secret, const std::string& xy) {
  std::string der(reinterpret_cast<const char*>(kPrivatePrefix), sizeof kPrivatePrefix);
  der += secret;
  der.append(reinterpret_cast<const char*>(kPrivateMiddle), sizeof kPrivateMiddle);
  der += xy;
  const std::string text = EncodeBase64(der);
  std::string pem = std::string(kPemBegin) + "\n";
  for (std::size_t i = 0; i < text.size(); i += 64)
    pem += text.substr(i, 64) + "\n";
  return pem + kPemEnd + "\n";
}

}  // namespace

SignatureCheck VerifySignature(const std::string& public_key, const std::string& message,
                               const std::string& signature) {
  if (public_key.size() != kPublicKeyBytes || public_key[0] != 0x04) {
    return SignatureCheck::kBadKey;
  }
  AlgorithmHandle algorithm = OpenEcdsa();
  if (!algorithm) return SignatureCheck::kBadKey;
  std::vector<UCHAR> blob = KeyBlob(BCRYPT_ECDSA_PUBLIC_P256_MAGIC, public_key.substr(1), "");
  // Windows refuses a point off the curve here; where the import does not check (Wine),
  // no signature verifies with such a point either.
  KeyHandle key = ImportKey(algorithm.get(), BCRYPT_ECCPUBLIC_BLOB, blob);
  if (!key) return SignatureCheck::kBadKey;
  if (signature.size() != kSignatureBytes) return SignatureCheck::kBadSignature;
  std::vector<UCHAR> digest;
  if (!Digest(message, digest)) return SignatureCheck::kBadSignature;
  std::vector<UCHAR> raw(signature.begin(), signature.end());
  const NTSTATUS status =
      BCryptVerifySignature(key.get(), nullptr, digest.data(), static_cast<ULONG>(digest.size()),
                            raw.data(), static_cast<ULONG>(raw.size()), 0);
  return BCRYPT_SUCCESS(status) ? SignatureCheck::kValid : SignatureCheck::kBadSignature;
}

bool GenerateSigningKey(std::string& private_pem, std::string& public_key, Message& error) {
  error = Message(MessageCode::kCannotGenerateKey);
  AlgorithmHandle algorithm = OpenEcdsa();
  if (!algorithm) return false;
  BCRYPT_KEY_HANDLE raw_key = nullptr;
  if (!BCRYPT_SUCCESS(BCryptGenerateKeyPair(algorithm.get(), &raw_key, 256, 0))) return false;
  KeyHandle key(raw_key);
  if (!BCRYPT_SUCCESS(BCryptFinalizeKeyPair(key.get(), 0))) return false;
  ULONG length = 0;
  if (!BCRYPT_SUCCESS(
          BCryptExportKey(key.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, nullptr, 0, &length, 0))) {
    return false;
  }
  std::vector<UCHAR> blob(length);
  if (!BCRYPT_SUCCESS(BCryptExportKey(key.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, blob.data(),
                                      length, &length, 0)) ||
      length != sizeof(BCRYPT_ECCKEY_BLOB) + 3 * kCoordinateBytes) {
    SecureZeroMemory(blob.data(), blob.size());
    return false;
  }
  const char* fields = reinterpret_cast<const char*>(blob.data()) + sizeof(BCRYPT_ECCKEY_BLOB);
  const std::string xy(fields, 2 * kCoordinateBytes);
  std::string secret(fields + 2 * kCoordinateBytes, kCoordinateBytes);
  private_pem = WritePrivatePem(secret, xy);
  public_key = "\x04" + xy;
  SecureZeroMemory(blob.data(), blob.size());
  SecureZeroMemory(secret.data(), secret.size());
  error = Message();
  return true;
}

bool SignMessage(const std::string& private_pem, const std::string& message, std::string& signature,
                 std::string& public_key, Message& error) {
  std::string secret;
  std::string xy;
  AlgorithmHandle algorithm = OpenEcdsa();
  if (!ReadPrivatePem(private_pem, secret, xy) || !algorithm) {
    error = Message(MessageCode::kPrivateKeyNotP256);
    return false;
  }
  std::vector<UCHAR> blob = KeyBlob(BCRYPT_ECDSA_PRIVATE_P256_MAGIC, xy, secret);
  SecureZeroMemory(secret.data(), secret.size());
  KeyHandle key = ImportKey(algorithm.get(), BCRYPT_ECCPRIVATE_BLOB, blob);
  SecureZeroMemory(blob.data(), blob.size());
  if (!key) {
    error = Message(MessageCode::kPrivateKeyNotP256);
    return false;
  }
  std::vector<UCHAR> digest;
  std::vector<UCHAR> raw(kSignatureBytes);
  ULONG length = 0;
  if (!Digest(message, digest) ||
      !BCRYPT_SUCCESS(BCryptSignHash(key.get(), nullptr, digest.data(),
                                     static_cast<ULONG>(digest.size()), raw.data(),
                                     static_cast<ULONG>(raw.size()), &length, 0)) ||
      length != kSignatureBytes) {
    error = Message(MessageCode::kCannotSignManifest);
    return false;
  }
  signature.assign(raw.begin(), raw.end());
  public_key = "\x04" + xy;
  return true;
}

}  // namespace brisal
