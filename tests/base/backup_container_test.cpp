/*
 * Tests the encrypted backup container, its streaming sealer and file reader, and strict base64. A
 * container is a seven-byte magic, a 12-byte nonce, then ChaCha20-Poly1305 ciphertext with its
 * 16-byte tag, so it is 35 bytes longer than its plaintext. Interoperability is checked both ways
 * against the Python script below, run through python3, which needs the cryptography package; keys
 * and data cross its command line in hexadecimal. The other tests check which error text each
 * malformed container gets, that any changed bit fails authentication, that every seal draws a new
 * nonce, and that the file reader refuses damage before handing out plaintext.
 */
#include "base/backup_container.h"

#include <istream>
#include <iterator>

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "base/backup_stream.h"
#include "base/base64.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

// An independent ChaCha20-Poly1305 (python3-cryptography): "seal KEY PLAIN" prints a container,
// "open KEY CONTAINER" prints the plaintext; all values in hexadecimal.
constexpr const char* kReference = R"py(
import os, sys
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
op, key, data = sys.argv[1], bytes.fromhex(sys.argv[2]), bytes.fromhex(sys.argv[3])
aead = ChaCha20Poly1305(key)
if op == "seal":
    nonce = os.urandom(12)
    print((b"ZELKBK1" + nonce + aead.encrypt(nonce, data, None)).hex())
else:
    assert data[:7] == b"ZELKBK1"
    print(aead.decrypt(data[7:19], data[19:], None).hex())
)py";

// Two lower-case digits per byte, high nibble first.
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::string unhex(std::string_view text) {
  std::string out;
  // Takes two digits at a time: an odd trailing digit is dropped, and non-hex text makes stoi
  // throw.
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  return out;
}

std::string reference(const std::string& op, const BackupKey& key, std::string_view data) {
  std::string key_hex = hex(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  testing::ProcessResult r = testing::run_process({"python3", "-c", kReference, op, key_hex, hex(data)});
  // A failing script shows as a non-zero exit code; its output is still decoded.
  EXPECT_EQ(r.exit_code, 0);
  while (!r.output.empty() && r.output.back() == '\n') r.output.pop_back();
  return unhex(r.output);
}

BackupKey test_key() {
  BackupKey key;
  // A fixed key, the same on every call, so a container sealed in one call opens in another.
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i * 7 + 3);
  return key;
}

// Returns the display text of the Message-kind error, or opened if the container decrypts.
std::string open_error(std::string_view container) {
  try {
    decrypt_backup(container, test_key());
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::Message);
    return e.display();
  }
  return "opened";
}

TEST(BackupContainer, InteroperatesWithAnIndependentImplementation) {
  const std::string plaintexts[] = {"", "{\"version\":1,\"files\":[]}", std::string(5000, '\x9c')};
  for (const std::string& plain : plaintexts) {
    const std::string theirs = reference("seal", test_key(), plain);
    // 35 bytes of overhead: 7 for the magic, 12 for the nonce and 16 for the tag.
    ASSERT_EQ(theirs.size(), 35 + plain.size());
    EXPECT_EQ(decrypt_backup(theirs, test_key()), plain);

    const std::string ours = encrypt_backup(plain, test_key());
    EXPECT_EQ(ours.substr(0, 7), "ZELKBK1");
    EXPECT_EQ(ours.size(), 35 + plain.size());
    EXPECT_EQ(reference("open", test_key(), ours), plain);
  }
}

TEST(BackupContainer, RejectsByLengthAndMagic) {
  const std::string valid_empty = encrypt_backup("", test_key());
  ASSERT_EQ(valid_empty.size(), 35u);
  struct Case {
    std::string container;
    std::string_view error;
  };
  std::string wrong_magic = encrypt_backup(std::string(65, 'x'), test_key());
  // 65 bytes of plaintext plus 35 make 100.
  ASSERT_EQ(wrong_magic.size(), 100u);
  // Changes the last byte of the magic.
  wrong_magic[6] = '2';
  // Containers below 19 bytes, or with the wrong magic, are not backups. Those of 19 to 34 bytes
  // have the magic and nonce but no whole tag, so they are undecryptable.
  const Case cases[] = {
      {"ZELKBK1" + std::string(11, '\0'), kNotABackup},           // 18 bytes
      {"ZELKBK1" + std::string(12, '\0'), kBackupUndecryptable},  // 19 bytes: nonce, no tag
      {valid_empty.substr(0, 34), kBackupUndecryptable},          // one byte short of a tag
      {wrong_magic, kNotABackup},
      {"", kNotABackup},
  };
  for (const Case& c : cases) EXPECT_EQ(open_error(c.container), c.error) << c.container.size();
  // The 35-byte minimum opens to empty plaintext.
  EXPECT_EQ(decrypt_backup(valid_empty, test_key()), "");
}

TEST(BackupContainer, AnyFlippedBitAfterTheMagicFailsTheTag) {
  const std::string sealed = encrypt_backup("backup manifest", test_key());
  // For 15 plaintext bytes the container is 50 bytes long. Offsets 7 and 18 are the first and last
  // nonce bytes, 19 and 25 lie in the ciphertext, and size - 16 and size - 1 are the first and
  // last tag bytes.
  for (size_t offset : {size_t{7}, size_t{18}, size_t{19}, size_t{25}, sealed.size() - 16, sealed.size() - 1}) {
    // Bits 0 and 7 cover both ends of each byte.
    for (int bit : {0, 7}) {
      std::string damaged = sealed;
      damaged[offset] = static_cast<char>(damaged[offset] ^ (1 << bit));
      EXPECT_EQ(open_error(damaged), kBackupUndecryptable) << offset << ":" << bit;
    }
  }
  BackupKey other = test_key();
  // A key one bit away also fails.
  other[0] ^= 1;
  EXPECT_THROW(decrypt_backup(sealed, other), AppError);
}

TEST(BackupContainer, EverySealUsesAFreshNonce) {
  const std::string a = encrypt_backup("same plaintext", test_key());
  const std::string b = encrypt_backup("same plaintext", test_key());
  // Bytes 7 to 18 are the nonce.
  EXPECT_NE(a.substr(7, 12), b.substr(7, 12));
  EXPECT_NE(a, b);
  EXPECT_EQ(decrypt_backup(a, test_key()), "same plaintext");
  EXPECT_EQ(decrypt_backup(b, test_key()), "same plaintext");
}

// Sealed in pieces, the container is the same format: an independent implementation opens it and the
// file reader reads theirs back; a large one crosses several of the reader's blocks.
TEST(BackupStream, SealsAndReadsInPiecesInTheSameFormat) {
  const auto seal_in_pieces = [](std::string_view plain) {
    std::string sealed;
    // The sealed bytes arrive through the callback, and finish must be called to complete the
    // container.
    BackupSealer sealer(test_key(), [&](std::string_view bytes) { sealed.append(bytes); });
    // Pieces of 7001 bytes, with a shorter last piece.
    for (size_t at = 0; at < plain.size(); at += 7001) sealer.update(plain.substr(at, 7001));
    sealer.finish();
    return sealed;
  };
  const auto read_back = [](const std::filesystem::path& path) {
    BackupFileReader reader(path, test_key());
    // The reader is a streambuf, drained through an istream to its end.
    std::istream in(&reader);
    std::string back{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Checked only after the whole plaintext has been read.
    EXPECT_TRUE(reader.verified_again());
    return back;
  };
  std::string large(700 * 1024, '\0');
  // A varying byte pattern, so misplaced or repeated data would not compare equal.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 131) >> 3);
  const std::string small = large.substr(0, 40000);  // the reference takes it on its command line
  testing::TempDir dir;

  const std::string ours = seal_in_pieces(small);
  ASSERT_EQ(ours.size(), 35 + small.size());
  EXPECT_EQ(reference("open", test_key(), ours), small);
  testing::write_file(dir / "theirs", reference("seal", test_key(), small));
  // The file reader opens a container sealed by the reference.
  EXPECT_EQ(read_back(dir / "theirs"), small);

  const std::string sealed_large = seal_in_pieces(large);
  EXPECT_EQ(decrypt_backup(sealed_large, test_key()), large);
  testing::write_file(dir / "large", sealed_large);
  EXPECT_EQ(read_back(dir / "large"), large);
}

// The file reader refuses what the in-memory opener refuses, with the same texts, before it hands out
// any plaintext.
TEST(BackupStream, FileReaderRefusesDamagedContainersBeforeReading) {
  const std::string sealed = encrypt_backup(std::string(300 * 1024, 'p'), test_key());
  std::string flipped_early = sealed;
  // Offset 30 lies in the ciphertext; the other damage hits the top bit of the last tag byte and
  // then the first magic byte.
  flipped_early[30] ^= 1;
  std::string flipped_tag = sealed;
  flipped_tag[sealed.size() - 1] ^= 0x80;
  std::string wrong_magic = sealed;
  wrong_magic[0] = 'X';
  const std::pair<std::string, std::string_view> cases[] = {
      {flipped_early, kBackupUndecryptable},
      {flipped_tag, kBackupUndecryptable},
      {wrong_magic, kNotABackup},
      {"ZELKBK1" + std::string(11, '\0'), kNotABackup},
      {"ZELKBK1" + std::string(12, '\0'), kBackupUndecryptable},
  };
  testing::TempDir dir;
  for (const auto& [container, error] : cases) {
    testing::write_file(dir / "b", container);
    try {
      // Constructing the reader is enough: it must throw before any read.
      BackupFileReader reader(dir / "b", test_key());
      ADD_FAILURE() << "opened " << container.size();
    } catch (const AppError& e) {
      EXPECT_EQ(e.display(), error) << container.size();
    }
  }
}

TEST(Base64, StrictCanonicalDecoding) {
  struct Case {
    std::string_view text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", std::string()},
      {"Zg==", std::string("f")},
      {"Zm8=", std::string("fo")},
      {"Zm9v", std::string("foo")},
      {"+/+/", std::string("\xfb\xff\xbf")},
      {"Zg", std::nullopt},        // padding required
      {"Zh==", std::nullopt},      // non-zero unused bits
      {"Zm9=", std::nullopt},      // non-zero unused bits
      {"Zg=a", std::nullopt},      // padding in the middle
      {"Z===", std::nullopt},      // too much padding
      {"Zm9v\n", std::nullopt},    // white space
      {"Zm-_", std::nullopt},      // URL-safe alphabet
  };
  // Anything but the canonical standard encoding decodes to nullopt.
  for (const Case& c : cases) EXPECT_EQ(base64_decode(c.text), c.bytes) << c.text;
  // Lengths 0 to 6 cover every remainder modulo 3, so every padding form makes a round trip.
  for (std::string_view s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    EXPECT_EQ(base64_decode(base64_encode(s)), std::string(s));
  }
  EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
}

}  // namespace
}  // namespace orvane
