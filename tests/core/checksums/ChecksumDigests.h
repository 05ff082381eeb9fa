#pragma once

#include <string>

namespace rennox::testing {

// Digests of "a" (and, for the second MD5, of "b"), as md5sum and its kin
// print them.
inline const std::string kMd5A = "0cc175b9c0f1b6a831c399e269772661";
inline const std::string kMd5B = "92eb5ffee6ae2fec3ad71c777531578f";
inline const std::string kSha1 = "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8";
inline const std::string kSha256 = "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb";
inline const std::string kSha512 =
    "1f40fc92da241694750979ee6cf582f2d5d7d28e18335de05abc54d0560e0f5302860c652bf08d560252aa5e74210546"
    "f369fbbbce8c12cfc7957b2652fe9a75";

}  // namespace rennox::testing
