// One fixed key pair, a manifest and its signature, all made by brisal-cli (keygen,
// then manifest --sign), so the Linux suite and the Windows suite under Wine check the
// same bytes with their own crypto. A second key pair signs what must not verify.
#pragma once

namespace brisal::testing {

inline constexpr const char* kVectorPrivateKey =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgKBIqYivljaLM8bZt\n"
    "8T6nH+VIpfFZs+6nq1icOiAGGDqhRANCAAQW9jYNFMLdROxmzKZkqFuqEeK3K+58\n"
    "JbxC5YCWhVpmATEMeV4boi9g5/Y98N7bpTtpVn/jE/7SO1v1zQ5mkpk3\n"
    "-----END PRIVATE KEY-----\n";
inline constexpr const char* kVectorPublicKey =
    "BBb2Ng0Uwt1E7GbMpmSoW6oR4rcr7nwlvELlgJaFWmYBMQx5XhuiL2Dn9j3w3tulO2lWf+MT/tI7W/XNDmaSmTc=";
inline constexpr const char* kVectorManifest =
    "{\n"
    "  \"revision\": \"v1\",\n"
    "  \"serial\": 7,\n"
    "  \"files\": [\n"
    "    {\"path\": \"Brisal Client_GL.exe\", \"size\": 7, \"sha256\": \"a60b85d409a01d46023f90741e01b79543a3cb1ba048eaefbe5d7a63638043bf\"},\n"
    "    {\"path\": \"data/mapa.pak\", \"size\": 4, \"sha256\": \"2738e1f7f179c457402c56414499aa1d8a59037c5f6042241e0188fd1633b412\"}\n"
    "  ]\n"
    "}\n";
inline constexpr const char* kVectorSignature =
    "vggVzT+atOcY0AZ40uuUdBdX4H9UfjOuGtXfRzkH4PDG8YCOEgMlatgQIk4V+F8zL1bwcfjPNuaKKP9lcKkZBw==";

inline constexpr const char* kOtherPrivateKey =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgKWGtcXl/16BqPaW1\n"
    "NPG+C3swiM7tjm4W6GHdl26aYQqhRANCAASFHOtfSq1jWBuOjXsKByFmUCiByJI8\n"
    "doeXPBgaZyy7C/RhhDh2DIFuoImQxqlxFes52hGnWFW2dkk+9qaVn52w\n"
    "-----END PRIVATE KEY-----\n";
inline constexpr const char* kOtherPublicKey =
    "BIUc619KrWNYG46NewoHIWZQKIHIkjx2h5c8GBpnLLsL9GGEOHYMgW6giZDGqXEV6znaEadYVbZ2ST72ppWfnbA=";

}  // namespace brisal::testing
