// Tests of the zip reader over archives built in the test, well-formed and broken.
#include "host/zip/zip_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "common/files.h"

namespace velora::host {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------
// A zip writer for the tests, written from the file format: it can also write the faults
// (wrong CRC, wrong sizes, lying local headers) that real tools do not.

void Put16(std::string& s, std::uint32_t v) {
  // Low byte first, as zip stores its numbers. Only the low 16 bits survive: 0x0014 becomes the
  // bytes 14 00, and a length of 65536 would be written as 0.
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
// The low half goes first, so the signature 0x04034b50 comes out as 50 4B 03 04, the familiar
// "PK\x03\x04".
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
// The first cast drops the high 32 bits on purpose; the shift on the next line brings them in as
// the second half.
void Put64(std::string& s, std::uint64_t v) {
  Put32(s, static_cast<std::uint32_t>(v));
  Put32(s, static_cast<std::uint32_t>(v >> 32));
}

// Starts from 0, zlib's initial CRC value. The cast loses nothing: uLong may be 64 bits wide, but
// a CRC-32 fills 32 of them.
std::uint32_t Crc(std::string_view data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Raw deflate (no zlib header), as zip method 8 stores it.
std::string RawDeflate(std::string_view data) {
  // The zeroed struct matters: deflateInit2 reads the allocator fields, and null there selects
  // zlib's own allocator.
  z_stream zs{};
  // The negative window size is what asks zlib for a bare stream, without its header and checksum
  // trailer.
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound needs the initialised stream, so it comes after deflateInit2. A buffer of that
  // size lets the single Z_FINISH call below end the stream, with no loop for more output.
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  // zlib's input pointer is not const by default, but deflate only reads through it.
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  // deflateBound is an upper bound, so the unused tail is cut off here; otherwise it would count
  // towards the compressed size in the headers.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// One entry for BuildZip. With the defaults it describes a consistent entry; each optional that is
// set replaces a value BuildZip would derive, and nothing else adjusts to it, which is how the
// faulty entries are made. Designated initialisers rely on the order of the fields.
struct Item {
  std::string name{};  // raw bytes as stored
  std::string data{};  // the file's content
  bool deflate = false;
  std::uint16_t flags = 0;
  bool descriptor = false;  // sizes and CRC only after the data (flag bit 3)
  bool zip64 = false;       // 32-bit fields saturated, real values in the zip64 field
  bool local_lies = false;  // local header with a wrong method, CRC and sizes
  // Changes the number in the headers, not the bytes: method 12 with data "x" still stores the
  // plain "x".
  std::optional<std::uint16_t> method{};
  // Stands in for the CRC of data. Needed when payload is given without the matching data and the
  // entry is still meant to pass its check.
  std::optional<std::uint32_t> crc{};
  std::optional<std::string> payload{};  // the stored bytes, instead of data (compressed)
  // Goes wherever the uncompressed size is written: directory, local header, descriptor and zip64
  // fields, except that local_lies puts its own value in the local header.
  std::optional<std::uint64_t> declared_size{};
  std::optional<std::uint64_t> declared_compressed_size{};
  std::uint16_t made_by = 0x0014;  // MS-DOS, version 2.0
  // When the high byte of made_by is 3 (Unix), the upper 16 bits hold the file mode; the symbolic
  // link case uses this.
  std::uint32_t external = 0;
  std::string cd_extra{};  // extra fields of the central directory entry
};

struct Layout {
  std::string prefix{};   // bytes in front of the archive; offsets do not count them
  std::string comment{};  // the archive comment after the end record
  // Adds the zip64 end record and its locator, and saturates the counts, size and offset in the
  // ordinary end record so that a reader has to look there.
  bool zip64_end = false;
};

// Writes the archive in one pass: local headers and data go straight to out, while the matching
// directory entries collect in cd, which is appended after the last entry, followed by the end
// records. No check is made that the items make sense, so contradictory values are written as
// given.
std::string BuildZip(const std::vector<Item>& items, const Layout& layout = {}) {
  std::string out = layout.prefix;
  // Offsets are measured from here. With a prefix of 1002 bytes the first entry sits at byte 1002
  // of the file but is recorded at offset 0.
  const std::size_t base = layout.prefix.size();
  std::string cd;
  for (const Item& it : items) {
    const std::string payload = it.payload   ? *it.payload
                                : it.deflate ? RawDeflate(it.data)
                                             : it.data;
    // An explicit method wins over the deflate flag, so a ready-made payload can be labelled 8
    // without being compressed again.
    const std::uint16_t method = it.method ? *it.method : it.deflate ? 8 : 0;
    const std::uint32_t crc = it.crc ? *it.crc : Crc(it.data);
    const std::uint64_t size = it.declared_size ? *it.declared_size : it.data.size();
    const std::uint64_t csize =
        it.declared_compressed_size ? *it.declared_compressed_size : payload.size();
    // Has to be taken before the local header is appended, since the directory entry points at
    // that header's first byte.
    const std::uint64_t offset = out.size() - base;
    const std::uint16_t flags = it.flags | (it.descriptor ? 0x0008 : 0);
    // Version needed to extract, times ten: 4.5 brought zip64, 2.0 covers deflate and folders.
    const std::uint16_t needed = it.zip64 ? 45 : 20;

    std::string local_extra;
    // The local zip64 field holds two 8-byte values, hence length 16, with the uncompressed size
    // first. The 32-bit header fields below have the opposite order, compressed size first. With a
    // descriptor both are zero, because a streaming writer does not know them yet.
    if (it.zip64) {
      Put16(local_extra, 0x0001);
      Put16(local_extra, 16);
      Put64(local_extra, it.descriptor ? 0 : size);
      Put64(local_extra, it.descriptor ? 0 : csize);
    }
    Put32(out, 0x04034b50);
    Put16(out, needed);
    Put16(out, flags);
    // A lying header swaps the methods: a deflated entry claims to be stored, and any stored one
    // claims 8. The directory entry further down keeps the real method.
    Put16(out, it.local_lies ? (method == 0 ? 8 : 0) : method);
    Put16(out, 0);       // time
    Put16(out, 0x0021);  // date: 1980-01-01
    // Tested before the descriptor, so an item with both flags gets the false values instead of
    // zeros. Inverting the CRC guarantees that it differs from the one in the directory.
    if (it.local_lies) {
      Put32(out, ~crc);
      Put32(out, 1);
      Put32(out, 1);
    } else if (it.descriptor) {
      Put32(out, 0);
      Put32(out, it.zip64 ? 0xFFFFFFFF : 0);
      Put32(out, it.zip64 ? 0xFFFFFFFF : 0);
    } else {
      Put32(out, crc);
      Put32(out, it.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(csize));
      Put32(out, it.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(size));
    }
    Put16(out, static_cast<std::uint32_t>(it.name.size()));
    Put16(out, static_cast<std::uint32_t>(local_extra.size()));
    out += it.name;
    out += local_extra;
    out += payload;
    // The descriptor follows the payload directly and repeats the CRC and both sizes, compressed
    // first. Its sizes grow from 4 to 8 bytes each when the entry uses zip64, so the record is 16
    // or 24 bytes long with its signature.
    if (it.descriptor) {
      Put32(out, 0x08074b50);
      Put32(out, crc);
      if (it.zip64) {
        Put64(out, csize);
        Put64(out, size);
      } else {
        Put32(out, static_cast<std::uint32_t>(csize));
        Put32(out, static_cast<std::uint32_t>(size));
      }
    }

    // The caller's extra fields come first and the zip64 field after them, so a reader has to walk
    // the list to find it.
    std::string cd_extra = it.cd_extra;
    if (it.zip64) {
      // Three 8-byte values make 24. The format puts them in this order and includes those whose
      // 32-bit field is saturated, so all three fields (both sizes and the offset) must be
      // 0xFFFFFFFF in the entry below.
      Put16(cd_extra, 0x0001);
      Put16(cd_extra, 24);
      Put64(cd_extra, size);
      Put64(cd_extra, csize);
      Put64(cd_extra, offset);
    }
    Put32(cd, 0x02014b50);
    Put16(cd, it.made_by);
    Put16(cd, needed);
    Put16(cd, flags);
    Put16(cd, method);
    Put16(cd, 0);
    Put16(cd, 0x0021);
    Put32(cd, crc);
    Put32(cd, it.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(csize));
    Put32(cd, it.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(size));
    Put16(cd, static_cast<std::uint32_t>(it.name.size()));
    Put16(cd, static_cast<std::uint32_t>(cd_extra.size()));
    Put16(cd, 0);  // comment
    Put16(cd, 0);  // disk
    Put16(cd, 0);  // internal attributes
    Put32(cd, it.external);
    Put32(cd, it.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(offset));
    cd += it.name;
    cd += cd_extra;
  }
  // The directory starts where the last payload or descriptor ended. Like the entry offsets, this
  // does not count the prefix.
  const std::uint64_t cd_offset = out.size() - base;
  out += cd;
  if (layout.zip64_end) {
    // The locator needs the start of the zip64 end record, so it is noted before the first byte of
    // that record goes out.
    const std::uint64_t record = out.size() - base;
    Put32(out, 0x06064b50);
    // The length leaves out the signature and this field itself: 2+2 for the versions, 4+4 for the
    // disks and four times 8 for counts, size and offset give 44.
    Put64(out, 44);
    Put16(out, 45);
    Put16(out, 45);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, items.size());
    Put64(out, items.size());
    Put64(out, cd.size());
    Put64(out, cd_offset);
    // The locator comes right before the ordinary end record and is 20 bytes long: signature, disk
    // of the zip64 record, its offset and the number of disks.
    Put32(out, 0x07064b50);
    Put32(out, 0);
    Put64(out, record);
    Put32(out, 1);
  }
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  // The two counts are entries on this disk and entries in total; they agree because the archive
  // has one disk.
  Put16(out, layout.zip64_end ? 0xFFFF : static_cast<std::uint32_t>(items.size()));
  Put16(out, layout.zip64_end ? 0xFFFF : static_cast<std::uint32_t>(items.size()));
  Put32(out, layout.zip64_end ? 0xFFFFFFFF : static_cast<std::uint32_t>(cd.size()));
  Put32(out, layout.zip64_end ? 0xFFFFFFFF : static_cast<std::uint32_t>(cd_offset));
  // This length ties the end record to the end of the file. Readers search backwards for the
  // record and can use it to tell a real one from a chance match.
  Put16(out, static_cast<std::uint32_t>(layout.comment.size()));
  out += layout.comment;
  return out;
}

// A Unicode path extra field: version 1, the CRC-32 of the plain name, the UTF-8 name.
std::string UnicodePathField(std::string_view plain_name, std::string_view utf8,
                             std::uint32_t crc_xor = 0) {
  // A crc_xor other than 0 spoils the checksum, so the field no longer belongs to plain_name.
  std::string f;
  Put16(f, 0x7075);
  // 5 is the version byte plus the 4-byte CRC. For "café.txt", 9 bytes in UTF-8, the length is 14.
  Put16(f, static_cast<std::uint32_t>(5 + utf8.size()));
  f += '\x01';
  Put32(f, Crc(plain_name) ^ crc_xor);
  f += utf8;
  return f;
}

// 72 bytes with repeated phrases, so deflate shortens it well; twenty copies make 1440 bytes. The
// s suffix is needed because two plain literals cannot be joined with +.
const std::string kText =
    "The quick brown fox jumps over the lazy dog. "s + "The quick brown fox again.\n";
std::string Repeat(std::string_view s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// ---------------------------------------------------------------------------------------
// Every test works in a private folder; the archive lies beside the destination folder so
// that a file placed outside the destination is seen.

class ZipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The random number keeps test processes running at the same time out of each other's folders.
    root_ = fs::temp_directory_path() / files::U8Path("velora-zip-test-" + std::to_string(rd()));
    fs::create_directories(root_);
    // The extra level keeps small escapes visible: a file one or two steps above the destination
    // still lies under root_, where Files() finds it. The accented name makes the tests pass a
    // non-ASCII path to the unpacker.
    dest_ = root_ / files::U8Path("outer") / files::U8Path("dést");
    fs::create_directories(dest_);
  }
  void TearDown() override {
    // With an error code, a file that cannot be removed does not throw out of the clean-up.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  std::string ArchivePath() const { return files::PathToU8(root_ / "in.zip"); }
  std::string Dest() const { return files::PathToU8(dest_); }

  static void WriteFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed ASSERT returns from this helper only; the test is marked as failed but its caller
    // carries on.
    ASSERT_TRUE(out.good());
  }

  // Replaces in.zip on each call but leaves the destination as it is, so files from an earlier
  // call or written by the test beforehand are still there. The failed-entry and read-only tests
  // depend on that.
  UnzipResult Unpack(const std::string& archive, ZipLimits limits = {}) {
    WriteFile(root_ / "in.zip", archive);
    return UnzipArchive(ArchivePath(), Dest(), limits);
  }

  // Every file under the test folder except the archive, by its path relative to the
  // destination folder; a file outside the destination shows as "../..".
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      // Folders are left out, so a stray empty folder is not noticed. The archive is skipped by
      // its full path; a file of the same name elsewhere would still be listed.
      if (!e.is_regular_file() || e.path() == root_ / "in.zip") continue;
      // dest_/x gives "x" and root_/x gives "../../x". Expected maps hold bare names, so a file in
      // a subfolder or outside makes the comparison fail.
      std::string rel = files::PathToU8(e.path().lexically_relative(dest_));
      std::replace(rel.begin(), rel.end(), '\\', '/');
      // An unreadable file stays in the map with a marker as its content, so it shows up in the
      // comparison instead of looking absent.
      found[rel] = files::ReadWholeFile(files::PathToU8(e.path())).value_or("<unreadable>");
    }
    return found;
  }

  // Keeps the order and any duplicates of r.errors, so comparisons with the result check the
  // sequence of the reports too.
  static std::vector<std::string> FailedEntries(const UnzipResult& r) {
    std::vector<std::string> names;
    for (const ZipProblem& p : r.errors) names.push_back(p.entry);
    return names;
  }

  fs::path root_;
  fs::path dest_;
};

// ---------------------------------------------------------------------------------------
// Archives written in the test: what lands in the destination and which entries fail.

struct BuiltCase {
  // Becomes part of the test name, so it must be unique within the suite and hold only letters,
  // digits and underscores.
  std::string label;
  std::vector<Item> items;
  Layout layout;
  std::map<std::string, std::string> files;  // bare name -> content
  std::vector<std::string> failed;           // stored names of the entries that fail
};

// Each case lists its items, layout, expected files and expected failures, in that order. Broken
// cases mostly come with a good entry beside the bad one, to show that one failure does not stop
// the rest.
std::vector<BuiltCase> BuiltCases() {
  const std::string text = Repeat(kText, 20);
  std::vector<BuiltCase> cases;
  cases.push_back({"StoredAndDeflatedLoseTheirFolders",
                   {{.name = "docs/a/stored.txt", .data = "stored bytes"},
                    {.name = "x\\y\\deflated.txt", .data = text, .deflate = true}},
                   {},
                   {{"stored.txt", "stored bytes"}, {"deflated.txt", text}},
                   {}});
  // The local headers hold zeros for the CRC and sizes here, one entry deflated and one stored.
  // For the stored one nothing in the data marks its end, so its length has to come from
  // elsewhere.
  cases.push_back({"DataDescriptorSizesFromTheDirectory",
                   {{.name = "d/packed.txt", .data = text, .deflate = true, .descriptor = true},
                    {.name = "plain.txt", .data = "plain", .descriptor = true}},
                   {},
                   {{"packed.txt", text}, {"plain.txt", "plain"}},
                   {}});
  // Covers both forms of the local zip64 field: real sizes for the first entry, zeros and an
  // 8-byte descriptor for the second.
  cases.push_back({"Zip64FieldsAndEndRecord",
                   {{.name = "big/one.txt", .data = text, .deflate = true, .zip64 = true},
                    {.name = "two.txt", .data = "two", .descriptor = true, .zip64 = true}},
                   {.zip64_end = true},
                   {{"one.txt", text}, {"two.txt", "two"}},
                   {}});
  // Flag 0x0800, bit 11, marks the name as UTF-8. The folder part is not ASCII either, though only
  // the bare name is expected on disk.
  cases.push_back({"Utf8FlaggedName",
                   {{.name = "Ünïcödé/naïve café.txt", .data = "utf8", .flags = 0x0800}},
                   {},
                   {{"naïve café.txt", "utf8"}},
                   {}});
  // Without the UTF-8 flag names are IBM 437: 0x82 is é, 0x8E is Ä, 0xE1 is ß.
  cases.push_back({"CodePage437Name",
                   {{.name = "dossier\\caf\x82 \x8E Stra\xE1"
                             "e.txt",
                     .data = "dos"}},
                   {},
                   {{"café Ä Straße.txt", "dos"}},
                   {}});
  cases.push_back(
      {"UnicodePathFieldOverridesCodePageName",
       {{.name = "cafe_.txt", .data = "u", .cd_extra = UnicodePathField("cafe_.txt", "café.txt")}},
       {},
       {{"café.txt", "u"}},
       {}});
  // The last argument flips one bit of the CRC, as if the entry had been renamed by a tool that
  // left the old field in place. The stored name is expected to stand.
  cases.push_back({"UnicodePathFieldForAnotherNameIgnored",
                   {{.name = "cafe_.txt",
                     .data = "u",
                     .cd_extra = UnicodePathField("cafe_.txt", "café.txt", 1)}},
                   {},
                   {{"cafe_.txt", "u"}},
                   {}});
  // Names ending in either separator count as folders: they produce no file, no error and no count
  // in files_unpacked.
  cases.push_back({"FolderEntriesSkipped",
                   {{.name = "a/"},
                    {.name = "a\\b\\"},
                    {.name = "a/b/", .flags = 0x0800},
                    {.name = "a/b/file.txt", .data = "f"}},
                   {},
                   {{"file.txt", "f"}},
                   {}});
  // "PK\x05\x06" and 18 zeros form a complete 22-byte end record with no entries, which a backward
  // search meets before the real one. It gives itself away: it declares a comment of length 0, yet
  // text follows it.
  cases.push_back({"CommentAfterTheDirectory",
                   {{.name = "c.txt", .data = "commented", .deflate = true}},
                   {.comment = "an empty end record inside the comment: PK\x05\x06"s +
                               std::string(18, '\0') + " and text after it"},
                   {{"c.txt", "commented"}},
                   {}});
  // The prefix is 1002 bytes long, so recorded offsets are all too small by that amount and the
  // reader has to work out the shift.
  cases.push_back(
      {"DataInFrontOfTheArchive",
       {{.name = "p.txt", .data = text, .deflate = true}, {.name = "q.txt", .data = "q"}},
       {.prefix = "MZ" + std::string(1000, '\x90')},
       {{"p.txt", text}, {"q.txt", "q"}},
       {}});
  // The deflated entry is not empty in the archive: even for no input, deflate writes a short
  // end-of-stream sequence.
  cases.push_back({"EmptyFiles",
                   {{.name = "empty-stored.txt"}, {.name = "empty-deflated.txt", .deflate = true}},
                   {},
                   {{"empty-stored.txt", ""}, {"empty-deflated.txt", ""}},
                   {}});
  // Both entries count as unpacked, so files_unpacked is 2 although one file remains.
  cases.push_back({"SameNameInTwoFoldersLastWins",
                   {{.name = "a/x.txt", .data = "first"}, {.name = "b/x.txt", .data = "second"}},
                   {},
                   {{"x.txt", "second"}},
                   {}});
  // The local header calls this deflated entry stored, with 1 for both sizes and an inverted CRC.
  cases.push_back({"LocalHeaderDoesNotOverrideTheDirectory",
                   {{.name = "l.txt", .data = text, .deflate = true, .local_lies = true}},
                   {},
                   {{"l.txt", text}},
                   {}});
  // Bit 0 of the flags marks encryption. The payload is filler and the expected outcome is a
  // refusal, so it needs no real cipher text.
  cases.push_back({"EncryptedEntrySkipped",
                   {{.name = "secret.txt", .flags = 0x0001, .payload = std::string(24, 'z')},
                    {.name = "open.txt", .data = "open"}},
                   {},
                   {{"open.txt", "open"}},
                   {"secret.txt"}});
  cases.push_back({"UnsupportedMethodSkipped",
                   {{.name = "b.bz2", .data = "x", .method = 12}, {.name = "ok.txt", .data = "ok"}},
                   {},
                   {{"ok.txt", "ok"}},
                   {"b.bz2"}});
  // The high byte 3 in made_by says Unix, and the mode 0120777 in the upper half of the attributes
  // means a symbolic link. Its data is the link target, which points outside the destination.
  cases.push_back(
      {"SymbolicLinkSkipped",
       {{.name = "link", .data = "../../outside", .made_by = 0x031E, .external = 0120777u << 16},
        {.name = "ok.txt", .data = "ok"}},
       {},
       {{"ok.txt", "ok"}},
       {"link"}});
  // One deflated and one stored entry, so the check is exercised for both methods.
  cases.push_back({"WrongCrcLeavesNoFile",
                   {{.name = "bad.txt", .data = text, .deflate = true, .crc = Crc(text) ^ 1},
                    {.name = "bad-stored.txt", .data = "s", .crc = 0},
                    {.name = "good.txt", .data = "good"}},
                   {},
                   {{"good.txt", "good"}},
                   {"bad.txt", "bad-stored.txt"}});
  // The compressed size is also 20, so the entry fits the archive and the fault shows only when
  // the stream runs out before its end marker.
  cases.push_back(
      {"DeflateStreamCutShort",
       {{.name = "cut.txt", .data = text, .method = 8, .payload = RawDeflate(text).substr(0, 20)}},
       {},
       {},
       {"cut.txt"}});
  // In a byte of 0xFF the first bit says final block and the next two give block type 3, which
  // deflate reserves; inflating fails at once.
  cases.push_back(
      {"GarbageDeflateStream",
       {{.name = "junk.txt", .data = "x", .method = 8, .payload = std::string(40, '\xFF')}},
       {},
       {},
       {"junk.txt"}});
  // The stream yields 1440 bytes against a declared 100. The CRC is right for the full text, so
  // the size alone has to stop it.
  cases.push_back({"InflatesToMoreThanDeclared",
                   {{.name = "more.txt", .data = text, .deflate = true, .declared_size = 100}},
                   {},
                   {},
                   {"more.txt"}});
  // One byte more than the stream yields, with a correct CRC, so again only the size check can
  // catch it.
  cases.push_back(
      {"InflatesToLessThanDeclared",
       {{.name = "less.txt", .data = text, .deflate = true, .declared_size = text.size() + 1}},
       {},
       {},
       {"less.txt"}});
  // A stored entry has equal sizes by definition; here they are 3 compressed and 2 uncompressed.
  cases.push_back({"StoredSizesDisagree",
                   {{.name = "s.txt", .data = "abc", .declared_size = 2}},
                   {},
                   {},
                   {"s.txt"}});
  // The whole archive is only 117 bytes long, so 1000 bytes of data would run through the
  // directory and past the end of the file. The two sizes agree, so it is not the previous check
  // that refuses it.
  cases.push_back({"CompressedSizeRunsIntoTheDirectory",
                   {{.name = "long.txt",
                     .data = "abc",
                     .declared_size = 1000,
                     .declared_compressed_size = 1000}},
                   {},
                   {},
                   {"long.txt"}});
  return cases;
}

// googletest finds this overload through the type's namespace and uses it for failure messages
// instead of dumping the struct's bytes.
void PrintTo(const BuiltCase& c, std::ostream* os) {
  *os << c.label;
}

class BuiltArchiveTest : public ZipTest, public ::testing::WithParamInterface<BuiltCase> {};

TEST_P(BuiltArchiveTest, UnpacksExactlyTheGoodFiles) {
  const BuiltCase& c = GetParam();
  const UnzipResult r = Unpack(BuildZip(c.items, c.layout));
  EXPECT_EQ(Files(), c.files);
  EXPECT_EQ(FailedEntries(r), c.failed);
  // Counts the entries that are not folders; those expected to fail are taken off below. back()
  // needs a non-empty name, so a case with an empty name does not belong in this suite.
  std::size_t written = 0;
  for (const Item& it : c.items)
    if (it.name.back() != '/' && it.name.back() != '\\') ++written;
  EXPECT_EQ(r.files_unpacked, static_cast<int>(written - c.failed.size()));
}

INSTANTIATE_TEST_SUITE_P(Zip, BuiltArchiveTest, ::testing::ValuesIn(BuiltCases()),
                         [](const auto& info) { return info.param.label; });

// ---------------------------------------------------------------------------------------
// Entry names that try to leave the destination folder: the file lands inside under its
// bare name, or the entry is refused.

struct NameCase {
  std::string stored;
  // Empty means that the entry is refused.
  std::optional<std::string> lands_as;
};

// PrintToString escapes control characters, which several of these names contain.
void PrintTo(const NameCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.stored);
}

class EntryNameTest : public ZipTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(EntryNameTest, StaysInsideTheDestination) {
  const NameCase& c = GetParam();
  // The UTF-8 flag keeps the name from being converted from code page 437, so ZipTargetName below
  // can be given the same bytes.
  const UnzipResult r = Unpack(BuildZip({{.name = c.stored, .data = "payload", .flags = 0x0800}}));
  if (c.lands_as) {
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(Files(), (std::map<std::string, std::string>{{*c.lands_as, "payload"}}));
    EXPECT_EQ(ZipTargetName(c.stored), c.lands_as);
  } else {
    // The error carries the stored name unchanged, not a shortened or cleaned form.
    EXPECT_EQ(FailedEntries(r), std::vector<std::string>{c.stored});
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(ZipTargetName(c.stored), std::nullopt);
  }
}

// Text after the last slash, backslash or colon is kept, so "file.txt:stream" gives "stream" and
// "C:" leaves nothing. Refused are names of only dots and spaces, control characters (U+0085 too)
// and device names, even with an extension; "COM10" is no device. Split literals end a hex escape
// before a letter, and the s suffix keeps the text after \0. Tests get numbers as names, since
// these strings are not valid test names.
INSTANTIATE_TEST_SUITE_P(
    Zip, EntryNameTest,
    ::testing::Values(
        NameCase{"../x", "x"}, NameCase{"..\\x", "x"}, NameCase{"/abs", "abs"},
        NameCase{"/top/level/abs", "abs"}, NameCase{"C:\\x", "x"}, NameCase{"C:x", "x"},
        NameCase{"a/../../b", "b"}, NameCase{"..\\..\\..\\evil.txt", "evil.txt"},
        NameCase{"\\\\server\\share\\f", "f"}, NameCase{"file.txt:stream", "stream"},
        NameCase{"ok..txt", "ok..txt"}, NameCase{".hidden", ".hidden"}, NameCase{"COM10", "COM10"},
        NameCase{".", std::nullopt}, NameCase{"..", std::nullopt}, NameCase{"a/..", std::nullopt},
        NameCase{"a\\..", std::nullopt}, NameCase{"...", std::nullopt},
        NameCase{". .", std::nullopt}, NameCase{"C:", std::nullopt}, NameCase{"", std::nullopt},
        NameCase{"a\x01"
                 "b",
                 std::nullopt},
        NameCase{"tab\there", std::nullopt}, NameCase{"nul\0x"s, std::nullopt},
        NameCase{"a\x7F", std::nullopt},
        NameCase{"c1\xC2\x85"
                 "x",
                 std::nullopt},
        NameCase{"NUL", std::nullopt}, NameCase{"dir/con.txt", std::nullopt},
        NameCase{"LPT1", std::nullopt}, NameCase{"aux .log", std::nullopt}));

// ---------------------------------------------------------------------------------------
// Archives made by other tools, committed under data/:
//   tree.zip             Info-ZIP 3.0: `zip -X -r -n .png -z tree.zip docs pics` with the
//                        comment "archive comment"; docs/readme.txt (8 lines, deflated),
//                        pics/dot.png (stored) and both folder entries.
//   pipe_descriptor.zip  `printf 'streamed text, streamed text, streamed text\n' |
//                        zip -q - - | cat > pipe_descriptor.zip`: output not seekable, so
//                        the entry "-" has a data descriptor and zip64 local fields.
//   stream_zip64.zip     the same written straight to the file: zip64 end record and
//                        locator.
//   encrypted.zip        `zip -X encrypted.zip plain.txt` then
//                        `zip -X -P secret encrypted.zip secret.txt`.
//   python_utf8.zip      Python's zipfile, ZIP_DEFLATED: writestr of
//                        "Ünïcödé/naïve café.txt" (4 lines "crème brûlée") and "Ünïcödé/".
//   seven_zip.zip        7-Zip 16.02: `7z a -tzip -mx=9 seven_zip.zip sub tiny.bin` with
//                        sub/notes.txt (6 lines, deflated), tiny.bin (stored) and "sub".

struct FixtureCase {
  std::string file;
  std::map<std::string, std::string> files;
  // Names as the reader reports them, in the order of its errors.
  std::vector<std::string> failed;
};

void PrintTo(const FixtureCase& c, std::ostream* os) {
  *os << c.file;
}

class ToolArchiveTest : public ZipTest, public ::testing::WithParamInterface<FixtureCase> {};

TEST_P(ToolArchiveTest, Unpacks) {
  const FixtureCase& c = GetParam();
  const std::string path = std::string(VELORA_ZIP_TEST_DATA) + "/" + c.file;
  // Stops here with the path if the archive is not found, instead of a confusing list of missing
  // files.
  ASSERT_TRUE(files::FileExists(path)) << path;
  const UnzipResult r = UnzipArchive(path, Dest());
  EXPECT_EQ(Files(), c.files);
  EXPECT_EQ(FailedEntries(r), c.failed);
  // Holds as long as no two entries of an archive land on the same name, because a replaced file
  // would be counted twice.
  EXPECT_EQ(r.files_unpacked, static_cast<int>(c.files.size()));
}

const std::string kStreamed = "streamed text, streamed text, streamed text\n";

INSTANTIATE_TEST_SUITE_P(
    Zip, ToolArchiveTest,
    ::testing::Values(
        FixtureCase{"tree.zip",
                    {{"readme.txt", Repeat("Velora reads this line again and again.\n", 8)},
                     {"dot.png", "not really a picture\n"}},
                    {}},
        FixtureCase{"pipe_descriptor.zip", {{"-", kStreamed}}, {}},
        FixtureCase{"stream_zip64.zip", {{"-", kStreamed}}, {}},
        FixtureCase{"encrypted.zip", {{"plain.txt", "plain text\n"}}, {"secret.txt"}},
        FixtureCase{"python_utf8.zip", {{"naïve café.txt", Repeat("crème brûlée\n", 4)}}, {}},
        FixtureCase{"seven_zip.zip",
                    {{"notes.txt", Repeat("seven zip deflated text, seven zip deflated text\n", 6)},
                     {"tiny.bin", "x"}},
                    {}}),
    [](const auto& info) {
      // A dot is not allowed in a test name, so "tree.zip" becomes "tree".
      std::string n = info.param.file.substr(0, info.param.file.find('.'));
      return n;
    });

TEST(ZipReaderListing, EntriesCarryTheDirectoryValues) {
  const std::string text = Repeat(kText, 10);
  ZipReader reader;
  ASSERT_TRUE(reader.OpenBytes(BuildZip({{.name = "f/"},
                                         {.name = "f/a.txt", .data = text, .deflate = true},
                                         {.name = "s.bin", .flags = 0x0001, .payload = "xx"}})));
  // A reference into the reader: it is not used after the second OpenBytes below, where entries()
  // is called again.
  const auto& e = reader.entries();
  // ASSERT rather than EXPECT, because the lines below index the list.
  ASSERT_EQ(e.size(), 3u);
  EXPECT_TRUE(e[0].is_folder);
  EXPECT_EQ(e[1].name, "f/a.txt");
  EXPECT_EQ(e[1].method, 8);
  EXPECT_EQ(e[1].size, text.size());
  // Compressing the same text again with the same settings gives the same bytes, so the length can
  // be compared.
  EXPECT_EQ(e[1].compressed_size, RawDeflate(text).size());
  EXPECT_EQ(e[1].crc32, Crc(text));
  EXPECT_FALSE(e[1].is_folder);
  EXPECT_TRUE(e[2].encrypted);

  // The same reader takes the next archive.
  ASSERT_TRUE(reader.OpenBytes(BuildZip({{.name = "only.txt", .data = "1"}})));
  // Exactly one entry: the three from the first archive must not linger.
  ASSERT_EQ(reader.entries().size(), 1u);
  EXPECT_EQ(reader.entries()[0].name, "only.txt");
}

// ---------------------------------------------------------------------------------------
// Existing files, broken archives and limits.

TEST_F(ZipTest, ReplacesAnExistingReadOnlyFile) {
  // Longer than the new content, so overwriting in place without truncating would leave a visible
  // tail.
  WriteFile(dest_ / "a.txt", "old contents, longer than the new ones");
  fs::permissions(dest_ / "a.txt",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const UnzipResult r = Unpack(BuildZip({{.name = "folder/a.txt", .data = "new"}}));
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(Files(), (std::map<std::string, std::string>{{"a.txt", "new"}}));
}

TEST_F(ZipTest, FailedEntryKeepsTheOldFile) {
  WriteFile(dest_ / "a.txt", "old");
  const std::string text = Repeat(kText, 50);
  const UnzipResult r =
      Unpack(BuildZip({{.name = "a.txt", .data = text, .deflate = true, .crc = Crc(text) + 1}}));
  EXPECT_EQ(FailedEntries(r), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(Files(), (std::map<std::string, std::string>{{"a.txt", "old"}}));
}

TEST_F(ZipTest, EmptyOrMissingArchiveIsAnError) {
  // Nothing at all, a bare local header signature that is shorter than an end record, and 1600
  // bytes with no signature in them.
  for (const std::string& bytes : {""s, "PK\x03\x04"s, Repeat("no archive here ", 100)}) {
    const UnzipResult r = Unpack(bytes);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.files_unpacked, 0);
    EXPECT_TRUE(Files().empty());
  }
  const UnzipResult r = UnzipArchive(files::PathToU8(root_ / "missing.zip"), Dest());
  EXPECT_FALSE(r.ok());
}

TEST_F(ZipTest, ArchiveWithoutEntriesUnpacksNothing) {
  // With no items BuildZip writes just the 22-byte end record, which is a valid archive.
  const UnzipResult r = Unpack(BuildZip({}));
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.files_unpacked, 0);
}

TEST_F(ZipTest, CreatesTheDestinationFolder) {
  WriteFile(root_ / "in.zip", BuildZip({{.name = "n.txt", .data = "n"}}));
  // Neither "new" nor "deeper" exists yet, so more than one level has to be created.
  const UnzipResult r = UnzipArchive(ArchivePath(), files::PathToU8(dest_ / "new" / "deeper"));
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(files::ReadWholeFile(files::PathToU8(dest_ / "new" / "deeper" / "n.txt")), "n");
}

TEST_F(ZipTest, EveryTruncationIsRefused) {
  const std::string whole =
      BuildZip({{.name = "d/a.txt", .data = Repeat(kText, 5), .deflate = true},
                {.name = "b.txt", .data = "bee"}},
               {.comment = "c"});
  ZipReader reader;
  for (std::size_t len = 0; len < whole.size(); ++len) {
    // Refusal on opening is enough. If a cut archive does open, unpacking has to report an error.
    if (!reader.OpenBytes(whole.substr(0, len))) continue;
    const UnzipResult r = reader.UnpackAll(Dest());
    EXPECT_FALSE(r.ok()) << len;
  }
  // Checked once after all lengths; nothing is removed in between, so a file left by any cut would
  // show here.
  EXPECT_TRUE(Files().empty());
}

// Damage each byte in turn: whatever the reader makes of it, nothing lands outside the
// destination folder, no temporary file is left behind and nothing crashes or hangs.
TEST_F(ZipTest, DamagedBytesStayContained) {
  // The names contain separators and "..", so damage hits them as well: '/' turns into 'u', which
  // makes "../d/a.txt" into "..ud/a.txt".
  const std::string whole =
      BuildZip({{.name = "../d/a.txt", .data = Repeat(kText, 5), .deflate = true},
                {.name = "dir\\b.txt", .data = "bee", .descriptor = true}});
  // A tight limit of 1 MiB plus 200 times the small archive, so a damaged size field cannot make a
  // round write much.
  ZipReader reader(ZipLimits{.expansion_ratio = 200, .expansion_allowance = 1 << 20});
  for (std::size_t at = 0; at < whole.size(); ++at) {
    std::string bytes = whole;
    // XOR with a non-zero value always changes the byte, so no round runs on the intact archive.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    // The result is ignored on purpose: some damage, such as a changed date, may do no harm. Only
    // what lies on disk matters.
    if (reader.OpenBytes(bytes)) reader.UnpackAll(Dest());
    for (const auto& [name, content] : Files()) {
      EXPECT_EQ(name.find('/'), std::string::npos) << "byte " << at << ": " << name;
      EXPECT_FALSE(name.starts_with(".~")) << "byte " << at << ": " << name;
    }
    // Empties the destination so that each file found is the work of the current byte.
    for (const auto& e : fs::directory_iterator(dest_)) fs::remove_all(e.path());
  }
}

TEST_F(ZipTest, HighlyCompressedArchiveRefused) {
  // 100 MiB of zeros deflate to about 100 KiB: far more than 200 times the archive size
  // plus 64 MiB.
  z_stream zs{};
  ASSERT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // One block of 1 MiB is fed in 100 times, so the full 100 MiB is never held in memory.
  const std::string zeros(1 << 20, '\0');
  std::string packed;
  std::string buf(1 << 16, '\0');
  for (int i = 0; i < 100; ++i) {
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    zs.avail_in = static_cast<uInt>(zeros.size());
    int ret;
    // A full output buffer means more may be waiting, so deflate is called again. For the last
    // block the loop also goes on until the end of the stream is written; without that the archive
    // would hold a cut stream.
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buf.data());
      zs.avail_out = static_cast<uInt>(buf.size());
      ret = deflate(&zs, i == 99 ? Z_FINISH : Z_NO_FLUSH);
      packed.append(buf.data(), buf.size() - zs.avail_out);
    } while (zs.avail_out == 0 || (i == 99 && ret != Z_STREAM_END));
  }
  deflateEnd(&zs);
  uLong zeros_crc = 0;
  // Each call continues from the previous value, giving the CRC of all 100 blocks in order.
  for (int i = 0; i < 100; ++i)
    zeros_crc = crc32(zeros_crc, reinterpret_cast<const Bytef*>(zeros.data()),
                      static_cast<uInt>(zeros.size()));
  // data stays empty, so the CRC and size must be given by hand; the entry is consistent and only
  // the limit can refuse it. The default cap comes to about 20 MiB for 200 times the archive plus
  // 64 MiB, below the declared 100 MiB.
  const UnzipResult r = Unpack(BuildZip({{.name = "bomb.bin",
                                          .method = 8,
                                          .crc = static_cast<std::uint32_t>(zeros_crc),
                                          .payload = packed,
                                          .declared_size = std::uint64_t{100} << 20}}));
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(FailedEntries(r), std::vector<std::string>{""});  // the whole archive
  EXPECT_TRUE(Files().empty());
}

// The limits are exact: ratio 0 leaves the allowance alone as the cap on the sum of the
// declared sizes, and the per-entry cap refuses only the entry that is too large.
struct LimitCase {
  std::string label;
  ZipLimits limits;
  std::vector<Item> items;
  // An empty string stands for a refusal of the whole archive.
  std::vector<std::string> failed;
  int unpacked;
};

void PrintTo(const LimitCase& c, std::ostream* os) {
  *os << c.label;
}

class LimitTest : public ZipTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(LimitTest, Applies) {
  const LimitCase& c = GetParam();
  const UnzipResult r = Unpack(BuildZip(c.items), c.limits);
  EXPECT_EQ(FailedEntries(r), c.failed);
  EXPECT_EQ(r.files_unpacked, c.unpacked);
  // Works because the entries of a case have different names, so none replaces another.
  EXPECT_EQ(Files().size(), static_cast<std::size_t>(c.unpacked));
}

// 60+40 is exactly the cap of 100 and passes; 61+40 is one over, and nothing is written, not even
// the first entry. With ratio 1 the 50 stored bytes pass because the archive around them is 150
// bytes long. In the last case 10 bytes equal the per-entry cap and pass, while 11 fail alone.
INSTANTIATE_TEST_SUITE_P(
    Zip, LimitTest,
    ::testing::Values(LimitCase{"TotalAtTheCap",
                                {.expansion_ratio = 0, .expansion_allowance = 100},
                                {{.name = "a", .data = std::string(60, 'a'), .deflate = true},
                                 {.name = "b", .data = std::string(40, 'b')}},
                                {},
                                2},
                      LimitCase{"TotalOverTheCap",
                                {.expansion_ratio = 0, .expansion_allowance = 100},
                                {{.name = "a", .data = std::string(61, 'a'), .deflate = true},
                                 {.name = "b", .data = std::string(40, 'b')}},
                                {""},
                                0},
                      LimitCase{"RatioCountsTheArchiveSize",
                                {.expansion_ratio = 1, .expansion_allowance = 0},
                                {{.name = "a", .data = std::string(50, 'a')}},
                                {},
                                1},
                      LimitCase{"OneEntryTooLarge",
                                {.max_entry_size = 10},
                                {{.name = "small", .data = std::string(10, 's')},
                                 {.name = "big", .data = std::string(11, 'b'), .deflate = true}},
                                {"big"},
                                1}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace velora::host
