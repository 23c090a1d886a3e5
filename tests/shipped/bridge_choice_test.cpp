// Choosing the bridge library by path through the shipped libsolvic.so, with
// no bridge library on the loader path: the default search finds nothing, a
// chosen path is loaded at once, a failed choice keeps the one before, a
// choice is refused while the connection is held, and NULL goes back to the
// default search.
#include <dlfcn.h>
#include <gmock/gmock.h>

#include <string>

#include "loaded_library.h"
#include "solvic.h"

namespace {

using solvic::testing::LoadedLibrary;
using ::testing::HasSubstr;

#define CALL(library, name) (*(library).get<decltype(::name)>(#name))

TEST(BridgeLibraryByPath, FoundMissingIncompleteAndRefusedWhileHeld) {
  LoadedLibrary solvic(SOLVIC_LIBRARY_PATH);
  ASSERT_TRUE(solvic.loaded()) << dlerror();
  auto lastFailure = [&] { return CALL(solvic, solvicLastFailure)(); };
  auto lastText = [&] { return std::string(CALL(solvic, solvicLastFailureText)()); };
  auto use = [&](const char* path) { return CALL(solvic, solvicUseBridgeLibrary)(path); };
  auto check = [&] { return CALL(solvic, checkSolvicUsb)(); };

  // The default search: nothing on the loader path.
  EXPECT_FALSE(check());
  EXPECT_EQ(lastFailure(), SOLVIC_FAILURE_BRIDGE_LIBRARY);
  EXPECT_THAT(lastText(), HasSubstr("The bridge library could not be loaded: libSiUSBXp.so"));

  // A path where there is nothing.
  const std::string missing = std::string(SOLVIC_STANDIN_PATH) + ".missing";
  EXPECT_FALSE(use(missing.c_str()));
  EXPECT_EQ(lastFailure(), SOLVIC_FAILURE_BRIDGE_LIBRARY);
  EXPECT_THAT(lastText(), HasSubstr("The bridge library " + missing + " could not be used: "));
  EXPECT_THAT(lastText(), HasSubstr("No such file or directory"));

  // A library that lacks one of the functions.
  EXPECT_FALSE(use(SOLVIC_INCOMPLETE_STANDIN_PATH));
  EXPECT_EQ(lastFailure(), SOLVIC_FAILURE_BRIDGE_LIBRARY);
  EXPECT_THAT(lastText(), HasSubstr(SOLVIC_INCOMPLETE_STANDIN_PATH));
  EXPECT_THAT(lastText(), HasSubstr("SI_Read"));

  // Found: loaded at once and used from then on.
  ASSERT_TRUE(use(SOLVIC_STANDIN_PATH));
  EXPECT_EQ(lastFailure(), SOLVIC_FAILURE_NONE);
  {
    LoadedLibrary standin(SOLVIC_STANDIN_PATH);  // the instance the library bound
    ASSERT_TRUE(standin.loaded());
    auto attach = standin.get<void(const char*)>("solvicStandinAttach");
    ASSERT_NE(attach, nullptr);
    EXPECT_FALSE(check());
    EXPECT_EQ(lastFailure(), SOLVIC_FAILURE_NO_UNIT);
    attach("2025");
    EXPECT_TRUE(check());
  }

  // A failed choice leaves the earlier one in place.
  EXPECT_FALSE(use(missing.c_str()));
  EXPECT_TRUE(check());

  // Refused while held open, and the choice in use stays.
  ASSERT_TRUE(CALL(solvic, usbOpen)());
  EXPECT_FALSE(use(SOLVIC_INCOMPLETE_STANDIN_PATH));
  EXPECT_EQ(lastFailure(), SOLVIC_FAILURE_ARGUMENT);
  EXPECT_THAT(lastText(), HasSubstr("call usbClose() first"));
  EXPECT_TRUE(check());
  ASSERT_TRUE(CALL(solvic, usbClose)());
  EXPECT_TRUE(use(SOLVIC_STANDIN_PATH));

  // NULL: back to the default search, at the next need.
  EXPECT_TRUE(use(nullptr));
  EXPECT_EQ(lastFailure(), SOLVIC_FAILURE_NONE);
  // The loader's search also matches a library still resident in the process
  // by its name, and the stand-in may stay resident after its last close
  // (unique symbols keep a library loaded): only when it is gone does the
  // search find nothing again.
  if (void* resident = dlopen(SOLVIC_STANDIN_PATH, RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(resident);
  } else {
    EXPECT_FALSE(check());
    EXPECT_EQ(lastFailure(), SOLVIC_FAILURE_BRIDGE_LIBRARY);
  }
}

// Choosing a library lets the one chosen before go: after the second of two
// bare bridge libraries is chosen, the first is no longer in the process.
TEST(BridgeLibraryByPath, ChoosingAnotherLetsTheFirstGo) {
  LoadedLibrary solvic(SOLVIC_LIBRARY_PATH);
  ASSERT_TRUE(solvic.loaded()) << dlerror();
  auto use = [&](const char* path) { return CALL(solvic, solvicUseBridgeLibrary)(path); };
  auto resident = [](const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
  };

  ASSERT_TRUE(use(SOLVIC_BARE_BRIDGE_PATH));
  ASSERT_TRUE(resident(SOLVIC_BARE_BRIDGE_PATH));
  ASSERT_TRUE(use(SOLVIC_OTHER_BARE_BRIDGE_PATH));
  EXPECT_FALSE(resident(SOLVIC_BARE_BRIDGE_PATH));
  EXPECT_TRUE(resident(SOLVIC_OTHER_BARE_BRIDGE_PATH));
  // The bridge in use is the second: it counts no devices.
  EXPECT_FALSE(CALL(solvic, checkSolvicUsb)());
  EXPECT_EQ(CALL(solvic, solvicLastFailure)(), SOLVIC_FAILURE_NO_UNIT);

  EXPECT_TRUE(use(nullptr));
  EXPECT_FALSE(resident(SOLVIC_OTHER_BARE_BRIDGE_PATH));
}

}  // namespace
