#include "core/link/LinkPairing.h"
#include "support/LinkIdentity.h"

#include <gtest/gtest.h>

using namespace tavro::app;
using namespace tavro::test;

// The expected codes were worked out apart from the program, from the rule
// the README gives peers: SHA-256 of the smaller key text then the larger,
// the digest's first four bytes big-endian, modulo 1,000,000, six digits.
TEST (PairingCode, IsTheSameOnBothSidesAndFollowsThePublishedRule)
{
    const struct
    {
        const char* what;
        std::string first;
        std::string second;
        const char* code;
    } cases[] = {
        { "the tests' identity and a peer", LinkIdentityFixture::publicKey, "10001,abcdef", "292797" },
        { "keys differing only in their last byte", "10001,ab", "10001,ac", "030432" },
        { "a value below 100000 keeps its leading zeros", "10001,1", "10001,9", "002762" },
        { "a proper prefix sorts first", "10001,ab", "10001,ab0", "466101" },
        { "bytes above 0x7f sort after ASCII", "k\xc3\xa9y", "key", "052223" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (computePairingCode (c.first, c.second), c.code);
        EXPECT_EQ (computePairingCode (c.second, c.first), c.code);
    }
}

TEST (PairingCode, APeerKeyMustBeTextOfBoundedLength)
{
    EXPECT_TRUE (isAcceptablePublicKey (LinkIdentityFixture::publicKey));
    EXPECT_TRUE (isAcceptablePublicKey (std::string (8192, 'a')));
    EXPECT_FALSE (isAcceptablePublicKey (std::string (8193, 'a')));
    EXPECT_FALSE (isAcceptablePublicKey (""));
    EXPECT_FALSE (isAcceptablePublicKey ("10001,\xff"));
}
