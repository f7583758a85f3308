#include "client_files/signature.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "tests/support/message_printer.h"
#include "tests/support/signing_vectors.h"

namespace brisal {
namespace {

using namespace brisal::testing;

std::string Decoded(const char* base64) {
  std::string bytes;
  EXPECT_TRUE(DecodeBase64(base64, bytes)) << base64;
  return bytes;
}

// Every way a manifest can fail to be the operator's, against the vectors brisal-cli
// made: this runs on OpenSSL and, in the Windows suite, on BCrypt.
TEST(Signature, FixedVectorsVerifyOnlyAsPublished) {
  const std::string key = Decoded(kVectorPublicKey);
  const std::string message = kVectorManifest;
  const std::string signature = Decoded(kVectorSignature);
  std::string changed_message = message;
  changed_message[message.find("\"size\": 7") + 8] = '8';
  std::string changed_signature = signature;
  changed_signature[40] = static_cast<char>(changed_signature[40] ^ 1);
  std::string compressed = key.substr(0, 33);
  compressed[0] = '\x02';
  std::string off_curve = key;
  off_curve[64] = static_cast<char>(off_curve[64] ^ 1);

  const struct {
    const char* name;
    std::string key, message, signature;
    SignatureCheck expected;
  } cases[] = {
      {"as published", key, message, signature, SignatureCheck::kValid},
      {"one byte of the manifest changed", key, changed_message, signature,
       SignatureCheck::kBadSignature},
      {"a byte more at the end", key, message + " ", signature, SignatureCheck::kBadSignature},
      {"one bit of the signature changed", key, message, changed_signature,
       SignatureCheck::kBadSignature},
      {"truncated signature", key, message, signature.substr(0, 63), SignatureCheck::kBadSignature},
      {"empty signature", key, message, "", SignatureCheck::kBadSignature},
      {"r and s zero", key, message, std::string(64, '\0'), SignatureCheck::kBadSignature},
      {"r and s all ones", key, message, std::string(64, '\xff'), SignatureCheck::kBadSignature},
      {"another key's public half", Decoded(kOtherPublicKey), message, signature,
       SignatureCheck::kBadSignature},
      {"compressed point", compressed, message, signature, SignatureCheck::kBadKey},
      {"no key", "", message, signature, SignatureCheck::kBadKey},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VerifySignature(c.key, c.message, c.signature), c.expected) << c.name;
  }
  // OpenSSL and Windows refuse a point off the curve as a key; Wine's BCrypt takes it
  // and then verifies nothing with it. Either way nothing passes.
  EXPECT_NE(VerifySignature(off_curve, message, signature), SignatureCheck::kValid);
}

TEST(Signature, SignsSoThatOnlyItsOwnKeyVerifies) {
  std::string signature, public_key;
  Message error;
  ASSERT_TRUE(SignMessage(kVectorPrivateKey, "abc", signature, public_key, error))
      << Sentence(error);
  EXPECT_EQ(EncodeBase64(public_key), kVectorPublicKey);
  EXPECT_EQ(VerifySignature(public_key, "abc", signature), SignatureCheck::kValid);
  EXPECT_EQ(VerifySignature(Decoded(kOtherPublicKey), "abc", signature),
            SignatureCheck::kBadSignature);

  std::string pem, fresh_key;
  ASSERT_TRUE(GenerateSigningKey(pem, fresh_key, error)) << Sentence(error);
  ASSERT_EQ(fresh_key.size(), kPublicKeyBytes);
  std::string again;
  ASSERT_TRUE(SignMessage(pem, "abc", signature, again, error)) << Sentence(error);
  EXPECT_EQ(again, fresh_key);
  EXPECT_EQ(VerifySignature(fresh_key, "abc", signature), SignatureCheck::kValid);
  EXPECT_NE(fresh_key, public_key);

  for (const char* bad :
       {"", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", kVectorPublicKey}) {
    error = Message();
    EXPECT_FALSE(SignMessage(bad, "abc", signature, again, error));
    EXPECT_EQ(error, Message(MessageCode::kPrivateKeyNotP256));
  }
}

}  // namespace
}  // namespace brisal
