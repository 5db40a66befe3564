/* Loading libcurl on demand: a complete library gives every call and they
 * work; a missing or incomplete one is refused with a reason that names the
 * cause, and is unloaded again. */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>

#include "curl_library.h"

namespace {

TEST(CurlLibrary, TheSystemLibcurlGivesEveryCallAndTheyWork) {
  std::string reason;
  const CurlLibrary *curl = CurlLibraryLoad("libcurl.so.4", &reason);
  ASSERT_NE(curl, nullptr) << reason;
  /* Every slot filled: the table is nothing but pointers after the handle. */
  const auto *slots = reinterpret_cast<void *const *>(curl);
  for (size_t i = 0; i < sizeof(CurlLibrary) / sizeof(void *); ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
  CURLU *parsed = curl->url();
  ASSERT_NE(parsed, nullptr);
  char *host = nullptr;
  ASSERT_EQ(curl->url_set(parsed, CURLUPART_URL, "https://example.test:8443/a.tak", 0), CURLUE_OK);
  ASSERT_EQ(curl->url_get(parsed, CURLUPART_HOST, &host, 0), CURLUE_OK);
  EXPECT_STREQ(host, "example.test");
  curl->free(host);
  curl->url_cleanup(parsed);
  CurlLibraryUnload(curl);
}

TEST(CurlLibrary, RefusesWhatCannotServe) {
  struct Case {
    const char *soname;
    const char *reasonHas;
  };
  const Case cases[] = {
      {"libvardek-no-such-library.so.9", "could not be loaded"},
      {"libm.so.6", "lacks curl_global_init"}, /* loads, but is not libcurl */
  };
  for (const Case &c : cases) {
    std::string reason;
    EXPECT_EQ(CurlLibraryLoad(c.soname, &reason), nullptr) << c.soname;
    EXPECT_NE(reason.find(c.reasonHas), std::string::npos) << c.soname << ": " << reason;
  }
}

TEST(CurlLibrary, TheSharedLibraryIsLoadedOnceAndInitialized) {
  std::string reason;
  const CurlLibrary *first = CurlLibraryShared(&reason);
  ASSERT_NE(first, nullptr) << reason;
  EXPECT_EQ(CurlLibraryShared(nullptr), first);
  CURL *easy = first->easy_init(); /* needs the global set-up */
  ASSERT_NE(easy, nullptr);
  first->easy_cleanup(easy);
}

}  // namespace
