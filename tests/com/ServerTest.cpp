// The wizard libraries loaded into this test program as into any host:
// registration, creation by class id, counting, failures, and what exists
// once per process.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>

#include "ComFixture.h"
#include "core/Ids.h"
#include "platform/ComCreate.h"
#include "platform/ComRegistration.h"
#include "platform/ComServer.h"
#include "platform/DateTime.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/WizardInterfaces.h"
#include "recorder/ITRecorder.h"

namespace fs = std::filesystem;

namespace comtests {
namespace {

using platform::CLASS_TKestrin;
using platform::CLASS_TSorvane;
using platform::ComPtr;
using platform::CreateComObject;
using platform::EOleSysError;
using platform::HRESULT;
using platform::VARIANT;

// DllCanUnloadNow of a library this process has loaded.
HRESULT CanUnloadNow(const fs::path& library) {
  // RTLD_NOLOAD returns a handle only if the library is already loaded, so this never loads it; an
  // unloaded library or a missing export yields E_UNEXPECTED rather than a status from the
  // library.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return platform::E_UNEXPECTED;
  const auto function =
      reinterpret_cast<platform::DllCanUnloadNowFunction>(dlsym(handle, "DllCanUnloadNow"));
  const HRESULT result = function ? function() : platform::E_UNEXPECTED;
  dlclose(handle);  // only drops the reference taken here
  return result;
}

// The status and message CreateComObject raises for a class.
template <class I = platform::IUnknown>
std::pair<HRESULT, std::string> CreationFailure(const platform::CLSID& classId) {
  // The created object, if any, is released at once; success gives S_OK with "no error", so
  // callers can compare the pair against an expected failure either way.
  try {
    CreateComObject<I>(classId);
  } catch (const EOleSysError& error) {
    return {error.ErrorCode(), error.what()};
  }
  return {platform::S_OK, "no error"};
}

// Writes only the InprocServer32 default value, with no threading model or name keys, so a class
// can point at any path, existing or not, without going through RegisterServerLibrary.
void WriteInprocServer(const platform::CLSID& classId, const std::string& library) {
  platform::Registry registry(platform::RootKey::ClassesRoot);
  ASSERT_TRUE(
      registry.OpenKey("CLSID\\" + platform::GuidToString(classId) + "\\InprocServer32", true));
  registry.WriteString("", library);
}

class ServerTest : public ComTest {};

TEST_F(ServerTest, RegisterCreateCallReleaseUnregister) {
  // Values of others in the store must come through untouched.
  {
    platform::Registry registry(platform::RootKey::LocalMachine);
    ASSERT_TRUE(registry.OpenKey("Software\\Ostrel Software\\Ostrel Harnet", true));
    registry.WriteString("Last Job", "None");
    // The job wizard's settings load stores the data file's path; a path
    // that names no database makes it fail before any window is shown.
    ASSERT_TRUE(registry.OpenKey("Software\\Ostrel Software\\Ostrel Harnet\\Data", true));
    registry.WriteString("Data File", (BinFolder() / "Data" / "Harnet.db").string());
    platform::Registry classes(platform::RootKey::ClassesRoot);
    ASSERT_TRUE(classes.OpenKey("CLSID\\{00000000-1111-2222-3333-444444444444}", true));
    classes.WriteString("", "Someone else's class");
  }
  // The snapshot is taken after the foreign values are written, so the final comparison shows
  // unregistering removes what registering added and keeps everything else.
  const std::string before = StoreText();
  const fs::path kestrin = BinFolder() / "Kestrin.so";
  const fs::path sorvane = BinFolder() / "Sorvane.so";

  platform::RegisterServerLibrary(kestrin);
  platform::RegisterServerLibrary(sorvane);
  const std::string registered = StoreText();
  // Registering an already registered library must give byte-identical store text.
  platform::RegisterServerLibrary(kestrin);
  EXPECT_EQ(StoreText(), registered) << "registering again changes nothing";

  EXPECT_EQ(platform::InprocServerOf(CLASS_TKestrin), kestrin.string());
  EXPECT_EQ(platform::InprocServerOf(CLASS_TSorvane), sorvane.string());
  // The store dump must hold the class's InprocServer32 key with the library path as its default
  // value and Apartment as its threading model.
  const std::string classKey = "[HKEY_CLASSES_ROOT\\CLSID\\" +
                               platform::GuidToString(CLASS_TKestrin) +
                               "\\InprocServer32]\n"
                               "@=\"" +
                               kestrin.string() + "\"\n\"ThreadingModel\"=\"Apartment\"\n";
  EXPECT_NE(registered.find(classKey), std::string::npos) << registered;
  EXPECT_NE(registered.find("@=\"TKestrin Object\""), std::string::npos);
  EXPECT_NE(registered.find("@=\"ITSorvane\""), std::string::npos);
  EXPECT_NE(registered.find("@=\"Sorvane Library\""), std::string::npos);

  std::vector<std::string> listed;
  // Only the two wizard classes are expected, in this order; the foreign class written above has
  // no InprocServer32 key and must not appear.
  for (const auto& entry : platform::RegisteredClasses())
    listed.push_back(entry.classId + " " + entry.library);
  EXPECT_EQ(listed, (std::vector<std::string>{
                        platform::GuidToString(CLASS_TKestrin) + " " + kestrin.string(),
                        platform::GuidToString(CLASS_TSorvane) + " " + sorvane.string()}));

  {
    // One IDOK is queued before each wizard, answering the single error prompt each is expected to
    // raise; the hook also records each prompt's text and flags.
    const auto recording = std::make_shared<RecordingUiHook>();
    const ScopedUiHook scope(recording);
    recording->Queue(platform::IDOK);
    auto wizard = CreateComObject<platform::ITKestrin>(CLASS_TKestrin);
    // While the wizard object lives, DllCanUnloadNow reports S_FALSE; Reset releases the last
    // reference, after which the same call gives S_OK.
    EXPECT_EQ(CanUnloadNow(kestrin), platform::S_FALSE) << "an object is alive";
    // -1 follows from the settings load failing on the data file path stored above; the matching
    // prompt is checked below.
    EXPECT_EQ(wizard->ShowWizard(VARIANT(), 0, 0, 0, "202612121530001234"), -1);
    wizard.Reset();
    EXPECT_EQ(CanUnloadNow(kestrin), platform::S_OK);

    recording->Queue(platform::IDOK);
    // The ITSorvane pointer here is a temporary released at the end of this statement, which is
    // why CanUnloadNow already reports S_OK on the next line.
    EXPECT_EQ(CreateComObject<platform::ITSorvane>(CLASS_TSorvane)
                  ->ShowWizard(VARIANT(), platform::VARIANT_TRUE, VARIANT(), VARIANT(), 0, 0,
                               VARIANT()),
              platform::S_OK);
    EXPECT_EQ(CanUnloadNow(sorvane), platform::S_OK);

    const auto prompts = recording->Prompts();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].text,
              "Retrieving the Kestrin parameters from the registry caused an error: No valid data "
              "file selected.");
    EXPECT_EQ(prompts[0].flags, platform::MB_OK | platform::MB_ICONERROR);
    // A shell-mode call without a file list is refused before any window.
    EXPECT_EQ(prompts[1].text,
              "Initializing the restoration wizard caused an error: Invalid file list");
  }

  // Both libraries are unregistered, so the store must return exactly to the text taken before
  // registration.
  platform::UnregisterServerLibrary(kestrin);
  platform::UnregisterServerLibrary(sorvane);
  EXPECT_EQ(StoreText(), before);
}

TEST_F(ServerTest, UnregisteringLeavesAStoreWithoutClassesAsItWas) {
  {
    platform::Registry registry(platform::RootKey::LocalMachine);
    ASSERT_TRUE(registry.OpenKey("Software\\Ostrel Software\\Ostrel Harnet\\Logging", true));
    registry.WriteInteger("Log Level", 3);
  }
  // This store holds values but no classes, so text equality requires registration's keys to be
  // removed entirely, including those registration had to create.
  const std::string before = StoreText();
  const fs::path kestrin = BinFolder() / "Kestrin.so";
  platform::RegisterServerLibrary(kestrin);
  EXPECT_NE(StoreText(), before);
  platform::UnregisterServerLibrary(kestrin);
  EXPECT_EQ(StoreText(), before);
}

TEST_F(ServerTest, ServerLockKeepsTheLibraryInUse) {
  const fs::path kestrin = BinFolder() / "Kestrin.so";
  platform::RegisterServerLibrary(kestrin);
  // NOLOAD succeeds only because registration left the library loaded; closing this handle drops
  // just the reference taken here, so the function pointer stays valid.
  void* handle = dlopen(kestrin.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_TRUE(handle);
  const auto getClassObject =
      reinterpret_cast<platform::DllGetClassObjectFunction>(dlsym(handle, "DllGetClassObject"));
  dlclose(handle);
  ASSERT_TRUE(getClassObject);

  void* found = nullptr;
  ASSERT_EQ(getClassObject(CLASS_TKestrin, platform::IID_IClassFactory, &found), platform::S_OK);
  // Attach takes over the reference DllGetClassObject returned without adding another, so the
  // factory is released once when it goes out of scope.
  const auto factory =
      ComPtr<platform::IClassFactory>::Attach(static_cast<platform::IClassFactory*>(found));
  // A server lock alone, with no object alive, must keep DllCanUnloadNow at S_FALSE until the
  // matching unlock.
  EXPECT_EQ(factory->LockServer(true), platform::S_OK);
  EXPECT_EQ(CanUnloadNow(kestrin), platform::S_FALSE);
  EXPECT_EQ(factory->LockServer(false), platform::S_OK);
  EXPECT_EQ(CanUnloadNow(kestrin), platform::S_OK);

  // The same entry point refuses a class this library does not serve and must leave the out
  // pointer null.
  EXPECT_EQ(getClassObject(CLASS_TSorvane, platform::IID_IClassFactory, &found),
            platform::CLASS_E_CLASSNOTAVAILABLE)
      << "Kestrin.so serves no restore wizard";
  EXPECT_EQ(found, nullptr);
  void* object = nullptr;
  // Passing a non-null outer object asks for aggregation, which the factory refuses.
  EXPECT_EQ(factory->CreateInstance(factory.get(), platform::IID_IUnknown, &object),
            platform::CLASS_E_NOAGGREGATION);
}

TEST_F(ServerTest, EachCreationFailureHasItsOwnStatusAndMessage) {
  const fs::path bin = BinFolder();
  // Four class ids differing only in the last byte, each written by hand to point at a different
  // missing, unloadable or mismatched library.
  const platform::CLSID moved{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
  const platform::CLSID notElf{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 9}};
  const platform::CLSID noExports{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 10}};
  const platform::CLSID foreign{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 11}};
  // A file with plain text content: it exists, so the failure comes from loading it rather than
  // from finding it.
  testsupport::WriteFile(temp_ / "Broken.so", "not a library");
  WriteInprocServer(moved, (temp_ / "Gone" / "Kestrin.so").string());
  WriteInprocServer(notElf, (temp_ / "Broken.so").string());
  WriteInprocServer(noExports, (bin / "NoExports.so").string());
  WriteInprocServer(foreign, (bin / "Kestrin.so").string());
  // Only Kestrin.so is registered properly, so CLASS_TSorvane has no library in the store and
  // gives the unregistered case.
  platform::RegisterServerLibrary(bin / "Kestrin.so");

  struct Case {
    const char* what;
    std::pair<HRESULT, std::string> failure;
    HRESULT status;
    std::string message;
  };
  const std::string unregistered = platform::GuidToString(CLASS_TSorvane);
  // Each failure is captured while the array is built, in order; messages are checked as prefixes
  // because the loader's own text is appended in the not-a-library case.
  const Case cases[] = {
      {"unregistered", CreationFailure(CLASS_TSorvane), platform::REGDB_E_CLASSNOTREG,
       "Class not registered: class " + unregistered + " has no library in the registry store"},
      {"moved away", CreationFailure(moved), platform::CO_E_DLLNOTFOUND,
       "The library " + (temp_ / "Gone" / "Kestrin.so").string() + " of class " +
           platform::GuidToString(moved) + " does not exist"},
      {"not a library", CreationFailure(notElf), platform::CO_E_ERRORINDLL,
       "The library " + (temp_ / "Broken.so").string() + " of class " +
           platform::GuidToString(notElf) + " cannot be loaded: "},
      {"without exports", CreationFailure(noExports), platform::CO_E_ERRORINDLL,
       "The library " + (bin / "NoExports.so").string() + " of class " +
           platform::GuidToString(noExports) + " does not export DllGetClassObject"},
      {"class of another library", CreationFailure(foreign), platform::CLASS_E_CLASSNOTAVAILABLE,
       "The library " + (bin / "Kestrin.so").string() + " does not serve class " +
           platform::GuidToString(foreign) + " (Class not available from this library)"},
      {"interface lacking", CreationFailure<platform::ITSorvane>(CLASS_TKestrin),
       platform::E_NOINTERFACE,
       "The object of class " + platform::GuidToString(CLASS_TKestrin) +
           " does not support the interface " + platform::GuidToString(platform::IID_ITSorvane) +
           " (No such interface supported)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // On a mismatch the status is also printed in hex, which is easier to compare with HRESULT
    // tables than the decimal value.
    EXPECT_EQ(c.failure.first, c.status) << platform::HResultHex(c.failure.first);
    EXPECT_EQ(c.failure.second.substr(0, c.message.size()), c.message);
  }
  // The loader's own text follows for a file it cannot load.
  EXPECT_GT(cases[2].failure.second.size(), cases[2].message.size());

  // A store that cannot be read: a folder where the file should be.
  fs::create_directory(temp_ / "store-folder");
  // The store location is redirected to a folder, so reading it fails, and creation must report
  // REGDB_E_READREGDB with the reader's reason after the fixed prefix.
  const testsupport::ScopedEnv unreadable("HARNET_REGISTRY", (temp_ / "store-folder").string());
  const auto failure = CreationFailure(CLASS_TKestrin);
  EXPECT_EQ(failure.first, platform::REGDB_E_READREGDB) << failure.second;
  EXPECT_TRUE(failure.second.starts_with("The registry store cannot be read for class " +
                                         platform::GuidToString(CLASS_TKestrin) + ": "))
      << failure.second;
}

// Both recording servers in this one program, each asked from inside.
class OneCopyTest : public ComTest {
 protected:
  // Each recording library is registered under one wizard class id, so creating CLASS_TKestrin and
  // CLASS_TSorvane as ITRecorder reaches the two recording servers loaded side by side.
  void SetUp() override {
    platform::RegisterServerLibrary(BinFolder() / "RecorderKestrin.so");
    platform::RegisterServerLibrary(BinFolder() / "RecorderSorvane.so");
    first_ = CreateComObject<recorder::ITRecorder>(CLASS_TKestrin);
    second_ = CreateComObject<recorder::ITRecorder>(CLASS_TSorvane);
  }

  ComPtr<recorder::ITRecorder> first_;
  ComPtr<recorder::ITRecorder> second_;
};

// Each of 200 rounds asks five ids from each library and five from the host: 200 × 15 = 3000; a
// set of the same size shows no id repeats across the three callers.
TEST_F(OneCopyTest, IdsMadeByTheHostAndInsideBothLibrariesNeverClash) {
  std::set<std::string> ids;
  size_t made = 0;
  for (int round = 0; round < 200; ++round) {
    for (auto* library : {first_.get(), second_.get()}) {
      VARIANT batch;
      ASSERT_EQ(library->MakeIds(5, &batch), platform::S_OK);
      // The loop follows the batch's own bounds, so it works for any low bound, and made counts
      // each element actually returned.
      for (int32_t i = batch.LowBound(); i <= batch.HighBound(); ++i, ++made)
        ids.insert(batch.Element(i).ToString());
    }
    for (int i = 0; i < 5; ++i, ++made) ids.insert(core::GenerateId());
  }
  EXPECT_EQ(made, 3000u);
  EXPECT_EQ(ids.size(), made);
}

TEST_F(OneCopyTest, TheHostsUiHookAnswersAPromptRaisedInsideALibrary) {
  const auto recording = std::make_shared<RecordingUiHook>();
  const ScopedUiHook scope(recording);
  // Answers are consumed in order, so the first prompt, raised inside the first library, gets IDNO
  // and the second, from the other library, gets IDYES from the same host hook.
  recording->Queue(platform::IDNO);
  recording->Queue(platform::IDYES);
  int32_t answer = 0;
  ASSERT_EQ(first_->Ask("Replace the file?", &answer), platform::S_OK);
  EXPECT_EQ(answer, platform::IDNO);
  ASSERT_EQ(second_->Ask("Keep going?", &answer), platform::S_OK);
  EXPECT_EQ(answer, platform::IDYES);
  const auto prompts = recording->Prompts();
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[0].text, "Replace the file?");
  EXPECT_EQ(prompts[1].text, "Keep going?");
}

TEST_F(OneCopyTest, TheProgramFolderAndFormatSettingsInsideALibraryAreTheHosts) {
  VARIANT folder;
  ASSERT_EQ(first_->ProgramFolder(&folder), platform::S_OK);
  EXPECT_EQ(folder.ToString(), platform::ProgramFolder().string());

  // The folder is set in the host, read through the second library, and reset with an empty path
  // before the comparison.
  platform::SetProgramFolder(temp_.path());
  ASSERT_EQ(second_->ProgramFolder(&folder), platform::S_OK);
  platform::SetProgramFolder({});
  EXPECT_EQ(folder.ToString(), temp_.path().string());

  // Pinned date and time formats make the expected text independent of the machine's locale, so
  // both libraries must be formatting with the host's settings.
  platform::FormatSettings pinned;
  pinned.ShortDateFormat = "yyyy-mm-dd";
  pinned.DateSeparator = '-';
  pinned.LongTimeFormat = "hh:nn:ss";
  const testsupport::ScopedFormat format(pinned);
  const platform::TDateTime moment = testsupport::At(2026, 12, 12, 17, 21, 0);
  for (auto* library : {first_.get(), second_.get()}) {
    VARIANT text;
    ASSERT_EQ(library->FormatDateTime(moment, &text), platform::S_OK);
    EXPECT_EQ(text.ToString(), "2026-12-12 17:21:00");
  }
}

TEST_F(OneCopyTest, AnExceptionInsideAServerMethodComesBackAsItsFailureResult) {
  // Fail throws inside the library; the server method turns the exception into E_FAIL, with an
  // empty message as well.
  EXPECT_EQ(first_->Fail("thrown inside the library"), platform::E_FAIL);
  EXPECT_EQ(second_->Fail(""), platform::E_FAIL);
  // The objects stay usable.
  int32_t answer = 0;
  // A null prompt gives E_POINTER, showing the object still answers calls after the earlier
  // exceptions.
  EXPECT_EQ(first_->Ask(nullptr, &answer), platform::E_POINTER);
}

}  // namespace
}  // namespace comtests
