// The contract of the user store: keys opened or made, paths and names without regard to
// case, typed values, the default value, and values of other types. Each backend's test
// program instantiates it with its own store.
#include "platform/user_store_contract.h"

#include <cstdint>
#include <optional>

namespace velora::platform {
namespace {

// The order carries this test. Repeating the opening without create shows that the first one left
// nothing behind; then the key is made, and both ways of opening must find it. The returned
// objects are dropped at once, so the key has to outlast the object that made it.
TEST_P(UserStoreContractTest, AMissingKeyIsMadeOnlyWhenAskedTo) {
  EXPECT_EQ(Open("Holiday.scr", false), nullptr);
  EXPECT_EQ(Open("Holiday.scr", false), nullptr) << "opening for reading made the key";
  ASSERT_NE(Open("Holiday.scr", true), nullptr);
  EXPECT_NE(Open("Holiday.scr", false), nullptr);
  EXPECT_NE(Open("Holiday.scr", true), nullptr) << "an existing key opens for making too";
}

TEST_P(UserStoreContractTest, KeyPathsIgnoreCaseAndOuterDelimiters) {
  auto key = Open("Quenmark\\Holiday.scr", true);
  ASSERT_NE(key, nullptr);
  // The value marks this very key: a path that led to some other key would open but not read 9.
  ASSERT_TRUE(key->WriteDword("ImageInterval", 9));
  // Key() puts the root in front, so a delimiter before the root has to be added by hand and the
  // paths go to OpenKey directly instead of through Open(). The case varies in the part below the
  // root.
  for (const std::string& path :
       {"\\" + Key("QUENMARK\\holiday.SCR"), Key("quenmark\\Holiday.scr") + "\\",
        "\\" + Key("Quenmark\\HOLIDAY.scr") + "\\"}) {
    // With create false, a path taken for a different key gives null instead of a new, empty key.
    auto again = store().OpenKey(path, false);
    ASSERT_NE(again, nullptr) << path;
    EXPECT_EQ(again->ReadDword("ImageInterval"), 9u) << path;
  }
}

TEST_P(UserStoreContractTest, AKeyWithSubkeysExistsButNotPartOfAName) {
  // Just the inner key is asked for; its parent has to come into being with it.
  ASSERT_NE(Open("Quenmark\\Holiday.scr", true), nullptr);
  auto parent = Open("Quenmark", false);
  ASSERT_NE(parent, nullptr) << "a key with subkeys exists";
  EXPECT_FALSE(parent->ValueExists("ImageInterval"));
  // The parent was opened with create false and must still take a write.
  EXPECT_TRUE(parent->WriteString("", "its own default value"));
  EXPECT_EQ(Open("Quenmark", false)->ReadString(""), "its own default value");
  // "Quen" begins "Quenmark", and "Holiday" begins "Holiday.scr". A backend that looks for subkeys
  // by comparing the start of stored paths must therefore match up to a delimiter.
  EXPECT_EQ(Open("Quen", false), nullptr) << "part of a name is no key";
  EXPECT_EQ(Open("Quenmark\\Holiday", false), nullptr);
}

TEST_P(UserStoreContractTest, DwordsKeepEveryValue) {
  auto key = Open("K", true);
  ASSERT_NE(key, nullptr);
  // Zero must come back as a stored value, distinct from nullopt. The next two lie on either side
  // of the sign bit, and the last is -1 when taken as signed, so a detour through a signed number
  // shows up.
  for (const std::uint32_t value : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    ASSERT_TRUE(key->WriteDword("Interval", value));
    EXPECT_EQ(key->ValueType("Interval"), ValueKind::kDword);
    EXPECT_EQ(key->ReadDword("Interval"), value);
    EXPECT_EQ(Open("K", false)->ReadDword("Interval"), value) << "through another opening";
  }
}

TEST_P(UserStoreContractTest, StringsKeepEveryCharacter) {
  auto key = Open("K", true);
  ASSERT_NE(key, nullptr);
  // Quotes, backslashes, line breaks, brackets and equals signs would upset a backend that keeps
  // its values as lines of text without escaping them. One literal is split before its "e" because
  // that letter is a hex digit and would be read as part of the escape \x9F.
  const char* texts[] = {
      "plain",
      "",
      "say \"cheese\"",
      "C:\\Pictures\\",
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x9C\x93",
      "\xE6\x97\xA5\xE6\x9C\xAC",
      "\xF0\x9F\x98\x80",  // outside the basic plane
      "one\r\ntwo",
      "[x]",
      "a=b",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(key->WriteString("Caption", text));
    EXPECT_EQ(key->ValueType("Caption"), ValueKind::kString);
    EXPECT_EQ(key->ReadString("Caption"), text);
    EXPECT_EQ(Open("K", false)->ReadString("Caption"), text) << "through another opening";
    // The same text as a value's name.
    if (*text != '\0') {
      // The empty text is left out here because an empty name means the default value.
      ASSERT_TRUE(key->WriteString(text, "as a name"));
      EXPECT_EQ(Open("K", false)->ReadString(text), "as a name");
    }
  }
}

TEST_P(UserStoreContractTest, TheDefaultValueHasTheEmptyName) {
  auto key = Open("K", true);
  ASSERT_NE(key, nullptr);
  // A new key has no default value at all: reading it gives nullopt, not an empty string.
  EXPECT_FALSE(key->ValueExists(""));
  EXPECT_EQ(key->ReadString(""), std::nullopt);
  ASSERT_TRUE(key->WriteString("", "C:\\Install"));
  EXPECT_TRUE(key->ValueExists(""));
  EXPECT_EQ(Open("K", false)->ReadString(""), "C:\\Install");
  EXPECT_FALSE(key->ValueExists("Other"));
}

TEST_P(UserStoreContractTest, ReadsAskForTheValuesType) {
  auto key = Open("K", true);
  ASSERT_NE(key, nullptr);
  // Both values stand for twelve, so a backend that converts between text and number would return
  // something where nullopt is due.
  ASSERT_TRUE(key->WriteString("Text", "12"));
  ASSERT_TRUE(key->WriteDword("Number", 12));
  EXPECT_EQ(key->ReadDword("Text"), std::nullopt) << "a string is no DWORD";
  EXPECT_EQ(key->ReadString("Number"), std::nullopt) << "a DWORD is no string";
  // Writing a value of the other type replaces it.
  ASSERT_TRUE(key->WriteDword("Text", 5));
  EXPECT_EQ(key->ValueType("Text"), ValueKind::kDword);
  EXPECT_EQ(key->ReadDword("Text"), 5u);
  EXPECT_EQ(key->ReadString("Text"), std::nullopt);
  ASSERT_TRUE(key->WriteString("Number", "now text"));
  EXPECT_EQ(key->ReadString("Number"), "now text");
  EXPECT_EQ(key->ReadDword("Number"), std::nullopt);
}

TEST_P(UserStoreContractTest, ValueNamesIgnoreCaseAndNameOneValue) {
  auto key = Open("K", true);
  ASSERT_NE(key, nullptr);
  ASSERT_TRUE(key->WriteDword("ImageInterval", 12));
  EXPECT_EQ(key->ReadDword("imageinterval"), 12u);
  EXPECT_EQ(key->ReadDword("IMAGEINTERVAL"), 12u);
  // The other spelling must overwrite the value. If it made a second one, the first spelling could
  // still read 12.
  ASSERT_TRUE(key->WriteDword("IMAGEINTERVAL", 13));
  EXPECT_EQ(Open("K", false)->ReadDword("ImageInterval"), 13u);
}

TEST_P(UserStoreContractTest, ValuesOfOtherTypesReadAsNeither) {
  ASSERT_NE(Open("K", true), nullptr);
  // The value is put in past the interface, after the key is made and before it is opened again,
  // so the test does not depend on an open key noticing outside changes.
  under_.put_other(Key("K"), "Blob");
  auto key = Open("K", false);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->ValueType("Blob"), ValueKind::kOther);
  EXPECT_TRUE(key->ValueExists("Blob"));
  EXPECT_EQ(key->ReadDword("Blob"), std::nullopt);
  EXPECT_EQ(key->ReadString("Blob"), std::nullopt);
  // A write gives the name a readable value again.
  ASSERT_TRUE(key->WriteDword("Blob", 3));
  EXPECT_EQ(key->ReadDword("Blob"), 3u);
}

TEST_P(UserStoreContractTest, MissingValuesAreMissing) {
  auto key = Open("K", true);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->ValueType("Missing"), std::nullopt);
  EXPECT_FALSE(key->ValueExists("Missing"));
  EXPECT_EQ(key->ReadDword("Missing"), std::nullopt);
  EXPECT_EQ(key->ReadString("Missing"), std::nullopt);
}

TEST_P(UserStoreContractTest, KeysKeepTheirValuesApart) {
  auto first = Open("First", true);
  auto second = Open("Second", true);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(first->WriteDword("Interval", 1));
  ASSERT_TRUE(second->WriteDword("Interval", 2));
  // The subkey is made after its parent has the value, so a value copied or inherited from the
  // parent would be seen.
  auto sub = Open("First\\Sub", true);
  ASSERT_NE(sub, nullptr);
  EXPECT_FALSE(sub->ValueExists("Interval")) << "a subkey has values of its own";
  EXPECT_EQ(Open("First", false)->ReadDword("Interval"), 1u);
  EXPECT_EQ(Open("Second", false)->ReadDword("Interval"), 2u);
}

// Two openings of one key see each other's writes, as the dialog's and the show's do.
TEST_P(UserStoreContractTest, OpeningsOfOneKeySeeEachOthersWrites) {
  auto writer = Open("K", true);
  // Both openings exist before the first write, so a backend that copies the values on opening
  // fails here. The reader, opened with create false, also writes further down.
  auto reader = Open("k", false);
  ASSERT_NE(writer, nullptr);
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(writer->WriteString("Name", "Holiday"));
  EXPECT_EQ(reader->ReadString("name"), "Holiday");
  ASSERT_TRUE(reader->WriteDword("UseFeed", 1));
  EXPECT_EQ(writer->ReadDword("USEFEED"), 1u);
}

}  // namespace
}  // namespace velora::platform
