/*
 * Gives a test its own folder on disk, moves files in and out of it, and checks the double's
 * scenario and log on the way. A TempFolder first waits for a mutex shared by the test processes,
 * then makes its folder, and removes it before releasing the mutex. Its members turn UTF-8 names
 * into full paths and hand them to the free functions, which report failure through their return
 * value. Scenario text must pass the double's parser before it is written, and the log comes back
 * through readFile and splitLines to be searched for broken rules.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "double/scenario_log.h"
#include "harness/e2e_harness.h"

namespace e2e {
namespace {

// Held by every TempFolder: one end-to-end test at a time across the test processes.
constexpr wchar_t kSerialTestsMutex[] = L"larkon-e2e-serial-tests";
// Five minutes. A single run may use the default 60 s of RunOptions::timeout, so a waiting process
// can sit behind several runs before it gives up.
constexpr DWORD kLockWaitMilliseconds = 300'000;

// Returns the mutex already owned, or an invalid handle after recording a test failure. Windows
// ties ownership to the calling thread, so the TempFolder that keeps the handle has to be
// destroyed on the thread that made it.
UniqueHandle lockSerialTests() {
  // Created without initial ownership: the mutex may already exist in another process, and the
  // wait below is what acquires it in both cases.
  UniqueHandle mutex(CreateMutexW(nullptr, FALSE, kSerialTestsMutex));
  if (!mutex.valid()) {
    ADD_FAILURE() << "cannot create the e2e test mutex, error " << GetLastError();
    return {};
  }
  const DWORD waited = WaitForSingleObject(mutex.get(), kLockWaitMilliseconds);
  // WAIT_ABANDONED: a test process died holding it; the lock is ours all the same.
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    ADD_FAILURE() << "another e2e test held the lock for too long";
    return {};
  }
  return mutex;
}

// CreateDirectoryW both tests a name and claims it, so no other process can slip in between. If
// process 4120 finds larkon-e2e-4120-1 left by an earlier process with the same id, it goes on to
// larkon-e2e-4120-2. Any error other than an existing name gives an empty path.
fs::path uniqueTemporaryFolder() {
  static std::atomic<unsigned> counter{0};
  wchar_t temporary[MAX_PATH + 1];
  const DWORD length = GetTempPathW(static_cast<DWORD>(std::size(temporary)), temporary);
  const fs::path base(std::wstring(temporary, length));
  for (;;) {
    const fs::path candidate = base / (L"larkon-e2e-" + std::to_wstring(GetCurrentProcessId()) +
                                       L"-" + std::to_wstring(++counter));
    if (CreateDirectoryW(candidate.c_str(), nullptr)) return candidate;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
}

bool isDotOrDotDot(const wchar_t* name) {
  return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0;
}

bool removeOne(const fs::path& path, DWORD attributes) {
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const auto remove = [&] {
    return folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
  };
  if (remove()) return true;
  // Only the read-only attribute is worth a second attempt; a file that is in use, for example,
  // would fail again.
  if (!(attributes & FILE_ATTRIBUTE_READONLY)) return false;
  SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  return remove();
}

}  // namespace

// Members are initialised in the order of their declaration, so lock_ has to stay declared before
// path_: the folder is made after the wait for the other tests is over.
TempFolder::TempFolder() : lock_(lockSerialTests()), path_(uniqueTemporaryFolder()) {
  if (path_.empty()) ADD_FAILURE() << "cannot create a temporary folder, error " << GetLastError();
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  if (testing::Test::HasFailure()) {
    std::printf("e2e: kept the test folder %s\n", utf8Path(path_).c_str());
  } else {
    removeTree(path_);
  }
  // Comes after the removal, so the next test does not start while this one is still deleting its
  // tree.
  if (lock_.valid()) ReleaseMutex(lock_.get());
}

fs::path TempFolder::operator/(std::string_view relativeUtf8) const {
  // By the rules of fs::path an absolute right-hand side would replace path_, so callers must pass
  // relative names. "a/b" ends up as "a\b" below the folder.
  return (path_ / pathFromUtf8(relativeUtf8)).make_preferred();
}

bool TempFolder::createFolder(std::string_view relativeUtf8) const {
  return createFolders(*this / relativeUtf8);
}

bool TempFolder::writeFile(std::string_view relativeUtf8, std::string_view bytes) const {
  return e2e::writeFile(*this / relativeUtf8, bytes);
}

std::optional<std::string> TempFolder::readFile(std::string_view relativeUtf8) const {
  return e2e::readFile(*this / relativeUtf8);
}

bool TempFolder::exists(std::string_view relativeUtf8) const {
  return pathExists(*this / relativeUtf8);
}

bool createFolders(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  // create_directories returns false for a folder that already exists, so its result is no use
  // here. Asking afterwards accepts an existing folder and rejects a file of that name.
  return fs::is_directory(path, error);
}

bool writeFile(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path() && !createFolders(path.parent_path())) return false;
  const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  DWORD written = 0;
  return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// An empty file gives an empty string; nullopt means that the file could not be opened.
std::optional<std::string> readFile(const fs::path& path) {
  // Shared for writing and deleting: the double and the fake rundll32 may still hold their files.
  const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0)
    bytes.append(buffer, read);
  return bytes;
}

bool pathExists(const fs::path& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool removeTree(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // A path that is already gone counts as removed.
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  bool all = true;
  // A link is removed itself, never followed.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW entry;
    // The search handle lives only in this block. It has to be closed before removeOne below,
    // because an open search keeps the folder itself from going away.
    const larkon::UniqueFindHandle search(FindFirstFileExW(
        (path / L"*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0));
    if (search.valid()) {
      do {
        // The recursive call stands to the left of && so that it still runs after an earlier entry
        // has failed.
        if (!isDotOrDotDot(entry.cFileName)) all = removeTree(path / entry.cFileName) && all;
      } while (FindNextFileW(search.get(), &entry));
    }
  }
  return removeOne(path, attributes) && all;
}

bool waitForFile(const fs::path& path, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The file is looked for before the deadline is checked, so even a zero timeout looks once.
  // Existence says nothing about content: the writer may not have finished yet.
  while (!pathExists(path)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

bool writeScenario(const fs::path& path, std::string_view text) {
  const webview2_double::ParsedScenario parsed = webview2_double::parseScenario(text);
  if (!parsed.scenario) {
    ADD_FAILURE() << "the scenario is not valid: " << parsed.error;
    return false;
  }
  if (!writeFile(path, text)) {
    ADD_FAILURE() << "cannot write the scenario " << utf8Path(path);
    return false;
  }
  return true;
}

EnvironmentChanges doubleVariables(const fs::path& scenario, const fs::path& log) {
  return {{L"LARKON_DOUBLE_SCENARIO", scenario.native()}, {L"LARKON_DOUBLE_LOG", log.native()}};
}

std::vector<std::string> readLogLines(const fs::path& log) {
  const std::optional<std::string> text = readFile(log);
  return text ? splitLines(*text) : std::vector<std::string>();
}

void expectNoBrokenRules(const std::vector<std::string>& log) {
  for (const std::string& line : log) {
    for (const char* marker : {"UNEXPECTED", "VIOLATION", "LEAK", "REFUSED", "SCENARIO-ERROR"}) {
      // rfind with position 0 matches only at the start of the line, so a marker word later in a
      // line, such as in a path, does no harm. "bad-iid" below counts anywhere in the line. EXPECT
      // rather than ASSERT lets one pass report every broken rule.
      EXPECT_EQ(line.rfind(marker, 0), std::string::npos) << line;
    }
    EXPECT_EQ(line.find("bad-iid"), std::string::npos) << line;
  }
}

}  // namespace e2e
