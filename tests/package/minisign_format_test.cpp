// The minisign file parser: real files of the tool are read, and every way a file can be
// malformed is refused with a reason, never half-read.
#include <gtest/gtest.h>

#include <string>

#include "package_signature.h"

namespace {

// Made with minisign -G and minisign -S -t c over the five bytes "hello".
const std::string kKey =
    "untrusted comment: minisign public key BF214A478BC1E50E\n"
    "RWQO5cGLR0ohv2Z7cJWvP2CCGu4hLmxsHRSs3SrnkOchurn9wup1371w\n";
const std::string kSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RUQO5cGLR0ohvwVxd9MqsAkHogmezmVJnByX7CVSUBpSWx/VS018FvoXN/A/dbQ6KTEi0KHe2lKYOs1+gJhiz6J0qV/"
    "Huo3oJgI=\n"
    "trusted comment: c\n"
    "VWJUbuCtovS4BeyULXWn+IkGhNAv4mMacwm52OIDjnBrUHS2bI+4c4SRCar3U6miWwwFykyA+hGsEi6YqvvcCw==\n";
const uint8_t kMessage[] = {'h', 'e', 'l', 'l', 'o'};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

TEST(MinisignFiles, TheToolsFilesAreReadAndVerified) {
    std::string why;
    auto key = ParseMinisignPublicKey(kKey, &why);
    ASSERT_TRUE(key) << why;
    EXPECT_EQ(KeyIdText(key->keyId), "BF214A478BC1E50E");
    // As minisign prints a key id in its comment: without a leading zero.
    EXPECT_EQ(KeyIdText({0x53, 0x1D, 0x55, 0xC5, 0xFB, 0xC4, 0x5D, 0x07}), "75DC4FBC5551D53");
    // Edited on Windows: CR LF line ends read alike.
    EXPECT_TRUE(ParseMinisignPublicKey(Replace(kKey, "\n", "\r\n"), &why));
    SignatureVerdict verdict = VerifyMinisign(kMessage, sizeof kMessage, kSignature, {{*key, "k"}});
    EXPECT_TRUE(verdict.verified) << verdict.problem;
    EXPECT_EQ(verdict.keyId, "BF214A478BC1E50E");
    EXPECT_EQ(verdict.trustedComment, "c");
    const uint8_t other[] = {'h', 'e', 'l', 'l', 'O'};
    EXPECT_FALSE(VerifyMinisign(other, sizeof other, kSignature, {{*key, "k"}}).verified);
}

struct Malformed {
    const char* name;
    std::string text;
    bool isKey;
};

const Malformed kMalformed[] = {
    {"key without its comment line", kKey.substr(kKey.find('\n') + 1), true},
    {"key line with a character outside base64", Replace(kKey, "RWQO5", "RWQO*"), true},
    {"key line one character short", Replace(kKey, "371w\n", "371\n"), true},
    {"key of another algorithm", Replace(kKey, "RWQO", "RXQO"), true},
    {"key with a line after it", kKey + "RWQO\n", true},
    {"signature of an unknown kind", Replace(kSignature, "RUQO", "RVQO"), false},
    {"signature without its trusted comment",
     Replace(kSignature, "trusted comment: c\n", "comment: c\n"), false},
    {"signature cut after its trusted comment", kSignature.substr(0, kSignature.find("VWJU")),
     false},
    {"comment signature one byte short", Replace(kSignature, "qvvcCw==", "qvvc"), false},
    {"signature line without its padding", Replace(kSignature, "JgI=", "JgI"), false},
    // One file, one spelling: the bits a padded group leaves over must be zero.
    {"signature line with padding bits set", Replace(kSignature, "JgI=", "JgJ="), false},
};

TEST(MinisignFiles, MalformedFilesAreRefusedWithAReason) {
    for (const Malformed& c : kMalformed) {
        SCOPED_TRACE(c.name);
        std::string why;
        bool parsed = c.isKey ? ParseMinisignPublicKey(c.text, &why).has_value()
                              : ParseMinisignSignature(c.text, &why).has_value();
        EXPECT_FALSE(parsed);
        EXPECT_FALSE(why.empty());
    }
}

TEST(MinisignFiles, TrustedCommentWords) {
    EXPECT_EQ(CommentValue("device=2329 revision=1.0", "device"), "2329");
    EXPECT_EQ(CommentValue("revision=1.0\tdevice=2330", "device"), "2330");
    EXPECT_FALSE(CommentValue("mydevice=2329 device2=1", "device"));
    EXPECT_EQ(CommentValue("device=", "device"), "");
}

}  // namespace
