#include "brenk/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace brenk::registry;

namespace {

// Each test's keys lie below a key of its own, taken away afterwards: on
// Windows in the machine's registry (the test's own Wine prefix), on Linux
// in the stand-in.
class Registry : public ::testing::Test {
 protected:
  std::string root() const {
    return "SOFTWARE\\BrenkRegistryTest\\" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
#ifdef _WIN32
  void TearDown() override {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, wide(root()).c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\BrenkRegistryTest");  // once no other test's keys are below
  }

  // Sets value `name` of key root()\`key` to `size` bytes of `type`.
  void put_raw(const std::wstring& key, const std::wstring& name, DWORD type, const void* data, DWORD size) {
    std::wstring path = wide(root()) + (key.empty() ? L"" : L"\\" + key);
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    LSTATUS rc = RegSetValueExW(handle, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(handle);
    ASSERT_EQ(rc, ERROR_SUCCESS);
  }
  void put_text(const std::wstring& key, const std::wstring& name, const std::wstring& data, DWORD type = REG_SZ) {
    put_raw(key, name, type, data.c_str(), static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  }
  void put(const std::string& key, const std::string& name, const std::string& data) {
    put_text(wide(key), wide(name), wide(data));
  }
  static std::wstring wide(const std::string& utf8) {
    std::wstring out(utf8.size(), L'\0');
    out.resize(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                                   static_cast<int>(out.size())));
    return out;
  }
#else
  void put(const std::string& key, const std::string& name, const std::string& data) {
    machine_.add(root() + (key.empty() ? "" : "\\" + key), name, data);
  }
#endif
  Text read(const std::string& key, const std::string& name) const {
    return machine_.read_text(root() + (key.empty() ? "" : "\\" + key), name);
  }

  LocalMachine machine_;
};

TEST_F(Registry, TextValueReadsBackInUtf8) {
  const std::vector<std::pair<std::string, std::string>> values = {
      {"instancia", "SERVIDOR\\SQLEXPRESS"},
      {"ñandú", "EQUIPO-ÑANDÚ € 𝄞"},
      {"", "the key's default value"},
      {"empty", ""},
      {"long", std::string(5000, 'x') + "end"},
  };
  for (const auto& [name, data] : values) put("Sage50", name, data);
  for (const auto& [name, data] : values) {
    Text text = read("Sage50", name);
    ASSERT_TRUE(text) << name << ": " << text.code.message();
    EXPECT_EQ(text.value, data) << name;
  }
}

TEST_F(Registry, KeyPathsAndValueNamesCompareWithoutRegardToCase) {
  put("Sage\\Sage50", "Instancia", "a");
  put("Ñandú", "Razón", "b");
  EXPECT_EQ(read("SAGE\\sage50", "INSTANCIA").value, "a");
  EXPECT_EQ(read("ñANDÚ", "RAZÓN").value, "b");
}

TEST_F(Registry, MissingKeyOrValueSaysWhichIsMissing) {
  put("Sage50", "otro", "1");
  struct Case {
    std::string key, name;
    Failure failure;
  };
  for (const Case& c : {Case{"Sage50", "instancia", Failure::no_value}, Case{"Sage40", "instancia", Failure::no_key},
                        Case{"Sage50\\Below", "otro", Failure::no_key}}) {
    Text text = read(c.key, c.name);
    EXPECT_FALSE(text) << c.key << " " << c.name;
    EXPECT_EQ(text.failure, c.failure) << c.key << " " << c.name;
    EXPECT_TRUE(text.value.empty());
  }
}

#ifdef _WIN32
TEST_F(Registry, ValueOfAnotherTypeIsNotText) {
  const DWORD number = 1433;
  const unsigned long long big = 1433;
  const unsigned char bytes[] = {'1', '2', '7', 0, 0, 0};
  const wchar_t several[] = L"SERVIDOR\0OTRO\0";
  put_raw(L"", L"dword", REG_DWORD, &number, sizeof number);
  put_raw(L"", L"qword", REG_QWORD, &big, sizeof big);
  put_raw(L"", L"binary", REG_BINARY, bytes, sizeof bytes);
  put_raw(L"", L"multi", REG_MULTI_SZ, several, sizeof several);
  for (const char* name : {"dword", "qword", "binary", "multi"}) {
    Text text = read("", name);
    EXPECT_EQ(text.failure, Failure::not_text) << name << ": " << text.code.message();
  }
}

// An expandable text is what it names once expanded; text ends at its
// first NUL, also one the data does not end with.
TEST_F(Registry, ExpandableTextIsExpandedAndTextEndsAtItsNul) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"BRENK_TEST_HOST", L"EQUIPO-Ñ"));
  put_text(L"", L"expand", L"%BRENK_TEST_HOST%\\SQLEXPRESS", REG_EXPAND_SZ);
  put_text(L"", L"unknown", L"%BRENK_NO_SUCH_VARIABLE%", REG_EXPAND_SZ);
  const wchar_t with_nul[] = L"SERVIDOR\0rest";
  put_raw(L"", L"nul", REG_SZ, with_nul, sizeof with_nul);
  put_raw(L"", L"unterminated", REG_SZ, L"abc", 3 * sizeof(wchar_t));
  EXPECT_EQ(read("", "expand").value, "EQUIPO-Ñ\\SQLEXPRESS");
  EXPECT_EQ(read("", "unknown").value, "%BRENK_NO_SUCH_VARIABLE%");
  EXPECT_EQ(read("", "nul").value, "SERVIDOR");
  EXPECT_EQ(read("", "unterminated").value, "abc");
}

// A new handle's value: the slot that the next handle opened takes. A freed
// slot is the next one taken (Wine, which counts no handles, takes the
// lowest free one), so the value stays the same while nothing is kept open.
HANDLE next_handle() {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  CloseHandle(event);
  return event;
}

// Every read closes the key it opened, on each of its ways out.
TEST_F(Registry, EveryReadClosesItsKey) {
  put("", "instancia", std::string(1000, 'x'));  // read at a second try
  const DWORD number = 1;
  put_raw(L"", L"dword", REG_DWORD, &number, sizeof number);
  const HANDLE before = next_handle();
  for (const char* name : {"instancia", "dword", "missing"}) {
    (void)read("", name);
    EXPECT_EQ(next_handle(), before) << name;
  }
}
#else
// The stand-in's file is written by hand: either slash, separators at the
// ends; of a value given twice the first stands.
TEST_F(Registry, StandInTakesEitherSlashAndKeepsTheFirstValue) {
  machine_.add("SOFTWARE/Sage/Sage50/", "instancia", "first");
  machine_.add("\\software\\Sage\\SAGE50", "INSTANCIA", "second");
  EXPECT_EQ(machine_.read_text("/SOFTWARE\\sage/sage50\\", "instancia").value, "first");
}
#endif

}  // namespace
